#pragma once

#include "Clip.h"
#include "DatabaseFieldNames.h"
#include "WaveformExportController.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace wftest
{
/** Writes a 16-bit WAV whose channel c is a square wave of amplitude
    amplitudes[c] (one period every 100 samples). */
void writeWav (const juce::File& file, const std::vector<float>& amplitudes, juce::int64 numSamples,
               double sampleRate = 48000.0);

/** A sound record for a file, with its duration. */
MarlSound soundFor (const juce::File& file, double durationSeconds, int channels = 1);

/** Runs the message loop until the predicate holds or the time is up. */
bool pumpUntil (std::function<bool()> predicate, int timeoutMs = 5000);

/** The display tests' window: the panel (1048 x 200) above the transport
    (1048 x 40) in the content component, in a window without title bar at
    (40, 40), shown; the message loop then runs 200 ms so the window is up. */
void showPanelInWindow (juce::DocumentWindow& window, juce::Component& content, juce::Component& panel, juce::Component& transport);

/** The rows [top, bottom) of an image column whose pixels are of the colour. */
std::pair<int, int> extentOfColour (const juce::Image& image, int x, juce::Colour colour);

/** An export controller that records calls and lets the test report. */
class FakeExportController : public WaveformExportController
{
public:
    void addListener (Listener* l) override
    {
        if (! hasListener (l))
            listeners.push_back (l);
        ++addCalls;
    }
    void removeListener (Listener* l) override { listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end()); }
    bool hasListener (Listener* l) const override { return std::find (listeners.begin(), listeners.end(), l) != listeners.end(); }

    void startExport (const juce::String& source, int quality, bool allowPurchase) override
    {
        started.add (source + " " + juce::String (quality) + (allowPurchase ? " purchase" : ""));
        if (onStart)
            onStart();
    }

    void cancelExport() override
    {
        ++cancelCalls;
        if (inProgress)
        {
            inProgress = false;
            auto copy = listeners;
            for (auto it = copy.rbegin(); it != copy.rend(); ++it)
                (*it)->exportCanceled();
        }
    }

    bool isExportInProgress() const override { return inProgress; }
    juce::File getCurrentExportFile() const override { return exportFile; }
    int exportQuality (const juce::String& target) const override { return target == "Drag & Drop" ? 7 : 0; }
    juce::String getLocation (const juce::String& source) const override
    {
        return source == "Waveform" ? "Drag & Drop" : source;
    }
    DragActivationSize dragActivationSize() const override { return size; }

    template <typename Fn>
    void report (Fn&& fn)
    {
        auto copy = listeners;
        for (auto* l : copy)
            fn (*l);
    }

    std::vector<Listener*> listeners;
    juce::StringArray started;
    int addCalls = 0, cancelCalls = 0;
    bool inProgress = false;
    juce::File exportFile;
    DragActivationSize size = normal;
    std::function<void()> onStart;
};

/** The application controller's side, recorded. */
class FakeHost : public WaveformHost
{
public:
    void setExportEnabled (bool e) override
    {
        enabled = e;
        ++enableCalls;
    }
    bool isExportEnabled() const override { return enabled; }
    bool perform (int id) override
    {
        commands.add (id);
        return true;
    }

    bool enabled = false;
    int enableCalls = 0;
    juce::Array<int> commands;
};
} // namespace wftest

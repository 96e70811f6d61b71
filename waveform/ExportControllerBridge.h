#pragma once

#include "ExportController.h"
#include "WaveformExportController.h"

#include <vector>

/** The application's export controller as the waveform sees it: forwards
    the drag-out's calls to it, and its listener calls and change messages to
    the waveform's listeners. It is the controller's listener only while one
    of its own is registered, so each press joins and leaves as the overlay
    does. Message thread only. */
class ExportControllerBridge : public WaveformExportController,
                               private ExportController::Listener,
                               private juce::ChangeListener
{
public:
    explicit ExportControllerBridge (ExportController& controller);
    ~ExportControllerBridge() override;

    void addListener (WaveformExportController::Listener* listener) override;
    void removeListener (WaveformExportController::Listener* listener) override;
    bool hasListener (WaveformExportController::Listener* listener) const override;

    void startExport (const juce::String& source, int quality, bool allowPurchase) override;
    void cancelExport() override;
    bool isExportInProgress() const override;
    juce::File getCurrentExportFile() const override;
    int exportQuality (const juce::String& target) const override;
    juce::String getLocation (const juce::String& source) const override;
    DragActivationSize dragActivationSize() const override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void willStartExport (const juce::String& location) override;
    void exportStarted (bool cloud) override;
    void exportProgressUpdated (float overall, float stage) override;
    void exportFailedWithError (ExportController::ErrorType type, int code) override;
    void exportCompleted (juce::StringArray files) override;
    void soundWillBeExported (bool highQuality) override;
    void soundPurchased (MarlSound sound, int creditCost, int creditsRemaining) override;
    void exportCanceled() override;
    void exportEnabled (bool enabled) override;

    template <typename Fn>
    void forward (Fn&& fn)
    {
        // Over a copy: a listener may leave during its call.
        const auto copy = listeners;
        for (auto* l : copy)
            if (hasListener (l))
                fn (*l);
    }

    ExportController& controller;
    std::vector<WaveformExportController::Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportControllerBridge)
};

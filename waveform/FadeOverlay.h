#pragma once

#include "OptionListener.h"
#include "TimeRuler.h"
#include "UpdatesFromSelectedClip.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Clip;
class MarlSoundLoader;
class ReversibleAudioTransportSource;
class TransportComponent;
class WaveformComponent;

/** The anchor marker: a 1-pixel line where playback last started. */
class AnchorCursor : public juce::Component
{
public:
    AnchorCursor() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override;
};

/** A crop handle: the line on a selection edge with its icon outside. */
class CropHandle : public juce::Component
{
public:
    enum Orientation : juce::int32
    {
        start = 0,
        end = 1
    };
    explicit CropHandle (Orientation orientation);
    void paint (juce::Graphics& g) override;
    void resized() override;

    const Orientation orientation;

private:
    std::unique_ptr<juce::Drawable> icon;
};

/** A fade flag: the line where a fade ends (in) or starts (out) with its flag. */
class FadeHandle : public juce::Component
{
public:
    enum Orientation : juce::int32
    {
        fadeIn = 0,
        fadeOut = 1
    };
    explicit FadeHandle (Orientation orientation);
    void paint (juce::Graphics& g) override;
    void resized() override;

    const Orientation orientation;

private:
    std::unique_ptr<juce::Drawable> icon;
};

/** The editing layer over the waveform: a drag makes a selection, the crop
    handles move its edges, the fade flags drag the fades, the wheel zooms
    and pans, and a click sets the anchor and plays. Every edit goes into the
    selected clip's trees; the audio engine is touched only to read and move
    the play position. Handles and markers take no mouse events: every hit
    test is done here. Message thread only. */
class FadeOverlay : public juce::Component,
                    public juce::ChangeListener,
                    public juce::ValueTree::Listener,
                    public UpdatesFromSelectedClip,
                    public juce::MultiTimer,
                    public OptionListener
{
public:
    enum Category
    {
        none = 0,
        fadeInFlag = 1,
        fadeOutFlag = 2,
        selectionStartCrop = 3,
        selectionEndCrop = 4,
        newSelection = 6
    };

    FadeOverlay (MarlSoundLoader& loader, TransportComponent* transportControls,
                 ReversibleAudioTransportSource* transportSource, WaveformComponent& waveform);
    ~FadeOverlay() override;

    void setClipSelected (Clip* clip) override;
    void setClipEmpty() override;
    void setCursorPosition (double seconds);

    int categorizeMouseEvent (juce::Point<float> p) const;
    void setRangeValid (double start, double end);
    void constrainFadeTimes();
    void clearSelection();
    void updateHandleVisibility (bool forceCropHandles);
    void updateFadeRegions();
    void updateUI();
    void placePlayhead();
    juce::ValueTree getClipTree() const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback (int timerId) override;
    void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) override;

    PlayheadCursor playhead;
    AnchorCursor anchor;
    CropHandle startCrop { CropHandle::start };
    CropHandle endCrop { CropHandle::end };
    FadeHandle fadeInHandle { FadeHandle::fadeIn };
    FadeHandle fadeOutHandle { FadeHandle::fadeOut };

    juce::Rectangle<int> fadeInRegion, fadeOutRegion;
    int dragMode = 0;
    double dragStartValue = 0.0;
    bool newSelectionPending = false;
    bool mouseInFlagZone = false;

private:
    bool hasValidClip() const;
    bool selectionIsValid() const;
    double duration() const;
    double fadeIn() const;
    double fadeOut() const;
    void setFadeIn (double seconds);
    void setFadeOut (double seconds);
    double dragTimeOffset (const juce::MouseEvent& e) const;
    double playPosition() const;
    double rate() const;

    MarlSoundLoader& loader;
    TransportComponent* transport;
    ReversibleAudioTransportSource* transportSource;
    WaveformComponent& waveform;
    Clip* clip = nullptr;
    juce::ValueTree listenedClip, listenedFadeIn, listenedFadeOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FadeOverlay)
};

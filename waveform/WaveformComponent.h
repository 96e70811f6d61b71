#pragma once

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "FadeOverlay.h"
#include "MarlSoundLoaderListener.h"
#include "RectangleContainer.h"
#include "SettableHelpInfoClient.h"
#include "ThumbnailComponent.h"
#include "TimeRuler.h"
#include "UpdatesFromSelectedClip.h"
#include "WaveformDragDropOverlay.h"
#include "WaveformExportController.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Clip;
class MarlSoundLoader;
class ReversibleAudioTransportSource;
class TransportComponent;

/** The waveform panel of the audition area: the channel waveforms with the
    ruler under them, the selection/crop/fade layer, the drag-out handle, the
    amplitude zoom and the channel labels; or, when a load ends without
    waveforms, a message panel (with RELINK and REMAP for a missing local
    file).

    It owns the time/pixel mapping that every layer shares (24-pixel margins
    on both sides) and the visible range, which follows the selected clip's
    view range. It follows the sound loader's notifications; it loads and
    plays nothing itself. Message thread only. */
class WaveformComponent : public juce::Component,
                          public UpdatesFromSelectedClip,
                          public juce::Slider::Listener,
                          public MarlSoundLoaderListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeListener,
                          public juce::Button::Listener,
                          public SettableHelpInfoClient
{
public:
    /** The panel shown instead of the waveforms when a load ends without them. */
    class MessagePanel : public juce::Component
    {
    public:
        MessagePanel();
        void paint (juce::Graphics& g) override;

        juce::String title, message;
        juce::AttributedString details;
    };

    WaveformComponent (MarlSoundLoader& loader, ReversibleAudioTransportSource* transportSource,
                       TransportComponent* transportControls, WaveformExportController* exportController,
                       juce::Component* mainWindow, WaveformHost* host);
    ~WaveformComponent() override;

    int timeToPixel (double seconds) const;
    double pixelToTime (double x) const;
    void setVisibleRange (juce::Range<double> range);
    void setChannels (const juce::Array<bool>& enableds, const juce::StringArray& names);

    void setClipSelected (Clip* clip) override;
    void setClipEmpty() override;

    void soundLoadingHasStarted (MarlBroadcaster* loader) override;
    void soundLoaderProgress (MarlBroadcaster* loader, double fraction) override;
    void soundHasLoadedEnough (MarlBroadcaster* loader) override;
    void soundLoaderFinished (MarlBroadcaster* loader, CompletionStatus status) override;
    /** The loader deletes its clip right after this: let go of it. */
    void soundHasBeenCleared (MarlBroadcaster* loader) override;

    void updateSound();
    bool updateRange();
    void updateComponentVisibility();

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    juce::MouseCursor getMouseCursor() override { return juce::MouseCursor::LeftRightResizeCursor; }
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The two lines of the message panel, as the look reads them. */
    const juce::String& getMissingFileTitle() const noexcept { return messageTitle; }
    const juce::String& getMissingFileDetail() const noexcept { return messageText; }

    MarlSoundLoader& soundLoader;
    Clip* selectedClip = nullptr;
    bool isLoading = false;
    bool fileExists = false;
    bool fileOffline = false;
    bool thumbnailsPending = false;
    bool sourceFilesTried = false; ///< this load's local files were handed to the thumbnails
    bool overlayHasClip = false;
    bool rangeSet = false;
    bool clipValidWhenEnough = false;
    WaveformExportController* exportController;

    FadeOverlay fadeOverlay;
    WaveformDragDropOverlay dragDropOverlay;
    RectangleContainer bottomLine;
    TimeRuler timeRuler;
    juce::AudioThumbnailCache thumbnailCache { 2048 };
    ThumbnailComponent thumbnails { thumbnailCache };
    juce::StringArray channelNames;
    juce::OwnedArray<ColouredLabel> channelLabels;
    juce::Range<double> visibleRange;
    ZoomSliderComponent zoomSlider;
    juce::String messageTitle { "This File Is Offline" };
    juce::String messageText { "You may have moved the file or disconnected an external hard drive." };
    juce::AttributedString messageDetails;
    ColouredButton relinkButton { "RELINK" };
    ColouredButton remapButton { "REMAP" };
    std::unique_ptr<MessagePanel> messagePanel;

private:
    bool clipIsValid() const;
    double soundDuration() const;
    void handOverlayTheLoaderClip();
    void releaseClip();
    void postVisibilityUpdate();

    WaveformHost* host;
    juce::ValueTree listenedClip;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};

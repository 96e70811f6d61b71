#pragma once

#include "ColouredButton.h"
#include "LoopingAudioSource.h"
#include "OptionListener.h"
#include "ReversibleAudioTransportSource.h"
#include "UpdatesFromSelectedClip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class Clip;

/** The audition buttons under the waveform: play/stop, reverse, loop and
    the clip-selector switch. Starts and stops the transport from the clip's
    selection and reverse flag, keeps the looping source in step with the
    loop region and fades, and stops a single pass once the audio thread has
    flagged the end of its region (polled every 30 ms).

    The controller assigns `transportSource` and `loopingSource` for every
    loaded sound. Message thread only. */
class TransportComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::Timer,
                           public juce::ValueTree::Listener,
                           public UpdatesFromSelectedClip,
                           public OptionListener
{
public:
    TransportComponent();
    ~TransportComponent() override;

    void play();
    void provideMessage (const juce::String& message);
    void setAnchorTime (double seconds);
    void toggleReverse();
    void updateUI();
    void updateAudioSourcesFromClipSelection();

    void resized() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void setClipSelected (Clip* clip) override;
    void setClipEmpty() override;
    void buttonClicked (juce::Button* button) override;
    void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) override;

    juce::ChangeBroadcaster anchorChanged;
    juce::ChangeBroadcaster playbackEnded;

    /** Whether an audio output is open. While it says no, play() leaves the
        transport stopped (the play button keeps showing Play): nothing would
        be heard and the playhead would not move. Unset: always open. */
    std::function<bool()> outputIsOpen;
    juce::ChangeBroadcaster playbackStarted;

    ColouredButton playButton;
    ColouredButton loopButton;
    ColouredButton reverseButton;
    ColouredButton clipSelectorsButton;

    ReversibleAudioTransportSource* transportSource = nullptr; ///< not owned
    LoopingAudioSource* loopingSource = nullptr;               ///< not owned
    std::optional<double> anchorTime;
    Clip* selectedClip = nullptr; ///< not owned
    bool loopEnabled = false;

private:
    bool hasValidClip() const;
    double soundDuration() const;
    double sampleRate() const;
    void stopTransport();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportComponent)
};

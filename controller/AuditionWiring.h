#pragma once

#include "ListenerRegistrations.h"
#include "MarlSoundLoaderListener.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

class Clip;
class MarlComponent;

/** The audition as the application connects it: the sound loader's notices
    (the playback chain, the clip, the channels, the picture), the audio
    device callback, the clip's speed and direction, the channel picker, the
    end of playback and a new version of the loaded sound's record (the Send
    is SendWiring's).

    The controller makes it and connects it where the sound loader is
    wired; it goes before the controller's members. Message thread, except the audio device callbacks
    (audio thread, under the controller's audioLock). */
class AuditionWiring : public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioIODeviceCallback,
                       public MarlSoundLoaderListener
{
public:
    explicit AuditionWiring (MarlComponent& owner);
    ~AuditionWiring() override;

    /** Makes the registrations: the sound loader, the audio device, the
        transport's end of playback, the catalogue's records and the channel
        picker. */
    void connect();

    /** The clip of the loaded sound; null while none is ready. */
    Clip* getClip() const noexcept { return selectedClip; }
    /** A load started and has not finished yet. */
    bool isLoadPending() const noexcept { return loadPending; }
    /** The playback chain could open none of the loaded sound's files. */
    bool hasNoSources() const noexcept { return noSources; }

    // MarlSoundLoaderListener
    void soundLoadingHasStarted (MarlBroadcaster* loader) override;
    void soundHasLoadedEnough (MarlBroadcaster* loader) override;
    void soundLoaderFinished (MarlBroadcaster* loader, CompletionStatus status) override;
    void soundHasBeenCleared (MarlBroadcaster* loader) override;

    // juce::AudioIODeviceCallback (audio thread, except the start and stop calls)
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    /** The local sound's own file, complete from the start of its load;
        empty when it has none (the artwork job then waits for the loader's
        finished copy). */
    juce::String artworkSourcePath();
    void updateClip();
    void followClip (Clip* clip);

    MarlComponent& owner;
    Clip* selectedClip = nullptr;
    bool clipUpdated = false;
    /** The last load's clip has channels to play. */
    bool channelsUpdated = false;
    bool loadPending = true;
    bool noSources = false;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (AuditionWiring)
};

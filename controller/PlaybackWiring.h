#pragma once

#include "ListenerRegistrations.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

class Clip;
class MarlComponent;

/** The audition's playback as the application connects it: the audio
    device callback playing the chain through the controller's player under
    its audioLock, the level meter's bars while it plays, the clip's speed
    and direction reaching the chain, the transport's end of playback, and
    whether the transport may play (an open output). The loading of sounds
    is AuditionWiring's, which tells it the clip to follow.

    The controller makes it beside the audition and connects it where the
    sound loader is wired; it goes before the playback chain. Message thread,
    except the audio device callbacks (audio thread). */
class PlaybackWiring : public juce::AudioIODeviceCallback,
                       public juce::ValueTree::Listener,
                       private juce::ChangeListener
{
public:
    explicit PlaybackWiring (MarlComponent& owner);
    ~PlaybackWiring() override;

    /** Makes the registrations: the player's source, the audio device, the
        transport's end of playback and its output check. */
    void connect();
    /** The clip whose speed and direction the chain follows; null for none. */
    void followClip (Clip* clip);

    // juce::AudioIODeviceCallback (audio thread, except the start and stop calls)
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    MarlComponent& owner;
    Clip* followed = nullptr;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (PlaybackWiring)
};

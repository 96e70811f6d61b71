/*
 * Connects the playback chain to the audio device and keeps its speed and direction in step with
 * the followed clip. connect() pairs each hook-up with its undoing in registrations, which the
 * destructor clears. Property changes of the clip's state then set speed and direction, while the
 * device callback pulls audio through the owner's player. That callback and the removal of the
 * source share audioLock.
 */
#include "PlaybackWiring.h"

#include "MarlComponent.h"

#include "LookAndFeelCache.h"
#include "MarlLevelMeterLookAndFeel.h"

PlaybackWiring::PlaybackWiring (MarlComponent& o) : owner (o) {}

PlaybackWiring::~PlaybackWiring()
{
    // Leaves the clip's listener list first, as the state would otherwise keep a pointer to a
    // destroyed listener.
    followClip (nullptr);
    registrations.clear();
}

void PlaybackWiring::connect()
{
    auto& o = owner;
    // The audio thread stops calling before the chain it plays goes.
    registrations.add (
        [&o] {
            o.audio.transport->levelMeterSource = &o.levelMeterSource;
            o.audioSourcePlayer.setSource (o.audio.transport.get());
        },
        [&o] {
            {
                // The device callback holds this lock for a whole block, so the source is never
                // taken away in the middle of one.
                const juce::ScopedLock lock (o.audioLock);
                o.audioSourcePlayer.setSource (nullptr);
            }
            o.audio.transport->levelMeterSource = nullptr;
        });
    if (o.deviceManager != nullptr)
        registrations.add ([this, &o] { o.deviceManager->addAudioCallback (this); },
                           [this, &o] { o.deviceManager->removeAudioCallback (this); });
    registrations.changes (o.transportComponent.playbackEnded, this);
    // No open device (no ALSA output, no JACK server): playing is not shown
    // while nothing plays.
    o.transportComponent.outputIsOpen = [&o] { return o.deviceManager == nullptr || o.deviceManager->getCurrentAudioDevice() != nullptr; };
    o.resultsComponent.listenToPlaybackStarted (o.transportComponent.playbackStarted);
}

void PlaybackWiring::followClip (Clip* clip)
{
    // The old clip is dereferenced here, so it must still exist when another clip or null is
    // passed. Only later changes are heard: values already in the new clip's state are not
    // applied.
    if (followed != nullptr)
        followed->state.removeListener (this);
    followed = clip;
    if (followed != nullptr)
        followed->state.addListener (this);
}

void PlaybackWiring::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The transport's end of playback: the playhead rests at the end of
    // what was played.
    owner.playbackReachedEnd();
}

void PlaybackWiring::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    auto& audio = owner.audio;
    if (property.toString() == "base_transposition")
    {
        const double semitones = tree.getProperty (property);
        // Twelve semitones double the speed: 12 gives 2.0, 0 gives 1.0 and -12 gives 0.5. Without
        // a reader the speed stays as it was.
        if (audio.readerSource != nullptr)
            audio.transport->setSpeed (std::pow (2.0, semitones / 12.0));
    }
    else if (property.toString() == "reverse")
    {
        const bool reverse = tree.getProperty (property);
        // Reader and looping source may each be absent; the transport is told in either case.
        if (audio.readerSource != nullptr)
            audio.readerSource->setReverse (reverse);
        if (audio.loopingSource != nullptr)
            audio.loopingSource->setReverse (reverse);
        audio.transport->setReverse (reverse);
    }
}

//==============================================================================
// Audio

void PlaybackWiring::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                       int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext& context)
{
    auto& o = owner;
    const juce::ScopedLock lock (o.audioLock);
    o.audioSourcePlayer.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    if (o.lookAndFeelCache != nullptr)
        if (auto* look = dynamic_cast<MarlLevelMeterLookAndFeel*> (o.lookAndFeelCache->findLookAndFeel (LookAndFeelCache::levelMeter)))
        {
            // Read after the block was rendered, and written only when the playing state has
            // changed.
            const bool playing = o.audio.transport->isPlaying();
            if (look->barsVisible.load() != playing)
                look->barsVisible = playing;
        }
}

void PlaybackWiring::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    owner.audioSourcePlayer.audioDeviceAboutToStart (device);
}

void PlaybackWiring::audioDeviceStopped()
{
    owner.audioSourcePlayer.audioDeviceStopped();
}

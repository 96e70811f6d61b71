#include "AuditionWiring.h"

#include "AuditionEvents.h"
#include "MarlComponent.h"
#include "PlaybackWiring.h"

#include "DatabaseFieldNames.h"
#include "StatusWiring.h"
#include "MarlLogger.h"
#include "Options.h"

AuditionWiring::AuditionWiring (MarlComponent& o) : owner (o) {}

AuditionWiring::~AuditionWiring()
{
    registrations.clear();
}

void AuditionWiring::connect()
{
    auto& o = owner;
    registrations.marl (o.soundLoader, static_cast<MarlSoundLoaderListener*> (this));
    registrations.changes (o.database.getMetadataBroadcaster(), this);
    registrations.changes (o.channelPicker.changeBroadcaster, this);
}

void AuditionWiring::followClip (Clip* clip)
{
    selectedClip = clip;
    if (owner.playbackWiring != nullptr)
        owner.playbackWiring->followClip (clip);
}

//==============================================================================
// Notices

void AuditionWiring::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& o = owner;
    if (source == &o.channelPicker.changeBroadcaster)
    {
        o.channelEnableds = o.channelPicker.getChannelEnableds();
        o.audio.setChannelEnableds (o.channelEnableds);
        if (o.waveformComponent != nullptr)
            o.waveformComponent->setChannels (o.channelEnableds, o.getChannelNames());
        o.auditionMeter.channelsChanged (o.getLevelMeterChannelCount());
        o.resized();
        if (selectedClip != nullptr)
            selectedClip->setChannelEnableds (o.channelEnableds);
    }
    else if (source == &o.database.getMetadataBroadcaster())
    {
        if (o.soundLoader.getHasSound())
        {
            const auto found = o.database.findDocument (o.soundLoader.getLoadedUUID(), {});
            if (found.getMetadataTree().getNumProperties() > 0)
                o.soundLoader.getCurrentSound().setMetadataTree (found.getMetadataTree());
        }
        o.channelPicker.setChannels (o.channelEnableds, o.getChannelNames());
        o.updateUI();
    }
}

//==============================================================================
// Sound loading

void AuditionWiring::soundLoadingHasStarted (MarlBroadcaster*)
{
    auto& o = owner;
    loadPending = true;
    clipUpdated = false;
    channelsUpdated = false;

    if (o.soundLoader.getHasSound() && o.logEvent != nullptr)
        o.logEvent ("Previewed Sound",
                    AuditionEvents::properties (o.soundLoader.getCurrentSound(), o.searchSessionTracker, AuditionEvents::nowSeconds()), 0);

    // The previous sound's picture goes at once, posted before this sound's
    // job starts so that it can never wipe this sound's picture.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&o)] {
        if (safe == nullptr)
            return;
        safe->metaDataComponent.artworkPath.clear();
        safe->metaDataComponent.updateImage();
        safe->resized();
        safe->updateUI();
    });
    // A local sound's picture comes from its own file, which is complete
    // from the start (the preview copy is still being made).
    const bool local = o.soundLoader.getHasSound() && ! o.soundLoader.getCurrentSound().isCloudSound();
    o.artwork.loadStarted (local, artworkSourcePath(), [safe = juce::Component::SafePointer<MarlComponent> (&o)] {
        if (safe == nullptr)
            return;
        safe->metaDataComponent.artworkPath = safe->artwork.getPictureFile().getFullPathName();
        safe->metaDataComponent.updateImage();
    });
}

juce::String AuditionWiring::artworkSourcePath()
{
    auto& loader = owner.soundLoader;
    if (! loader.getHasSound() || ! loader.getSourceFile().existsAsFile())
        return {};
    return loader.getSourceFile().getFullPathName();
}

void AuditionWiring::soundHasLoadedEnough (MarlBroadcaster*)
{
    if (clipUpdated)
        return;
    clipUpdated = true;
    updateClip();
}

void AuditionWiring::soundLoaderFinished (MarlBroadcaster*, CompletionStatus status)
{
    // Without a file of its own, the artwork job reads the loader's copy
    // once that is complete.
    if (status == completed && artworkSourcePath().isEmpty())
        owner.artwork.pathKnown (owner.getLoadedFilePath());
    loadPending = false;
    if (status != completed)
    {
        // The waveform shows the failure; the log keeps its status.
        MarlLogger::getInstance().logError ("MarlComponent::soundLoaderFinished:", " Error: " + juce::String ((int) status));
        return;
    }
    if (! clipUpdated)
    {
        clipUpdated = true;
        updateClip();
    }
}

void AuditionWiring::soundHasBeenCleared (MarlBroadcaster*)
{
    auto& o = owner;
    o.artwork.end();
    followClip (nullptr);
    {
        const juce::ScopedLock lock (o.audioLock);
        o.audio.transport->stop();
    }
    if (o.waveformComponent != nullptr)
        o.waveformComponent->setClipEmpty();
    o.transportComponent.setClipEmpty();
    o.transportComponent.transportSource = nullptr;
    o.transportComponent.loopingSource = nullptr;
    o.transportComponent.updateUI();
    o.clipParameterEditor->setClipEmpty();
    if (o.statusWiring != nullptr)
        o.statusWiring->soundCleared();
    o.metaDataComponent.clearSound();
    o.channelEnableds.clear();
    o.channelPicker.setChannels ({}, {});
    o.updateUI();
    o.resized();
}

void AuditionWiring::updateClip()
{
    auto& o = owner;
    auto& transport = o.transportComponent;
    followClip (nullptr);
    selectedClip = o.soundLoader.getClip();

    // The transport lets go of the previous sound's sources before the
    // engine replaces them, and takes the new ones for every load.
    transport.transportSource = nullptr;
    transport.loopingSource = nullptr;
    transport.updateUI();
    // The files are opened before the lock: the audio thread holds it for
    // every block it plays and must not wait on the disk.
    auto opened = MarlAudio::openFiles (o.soundLoader.getCurrentSound(), o.soundLoader.getExpectedLengthInSamples());
    {
        const juce::ScopedLock lock (o.audioLock);
        noSources = ! o.audio.install (std::move (opened));
    }
    o.noAudioLabel.setVisible (noSources);
    if (noSources)
        o.noAudioLabel.toFront (false);
    if (selectedClip == nullptr)
        return;

    if (! noSources)
    {
        transport.setClipSelected (selectedClip);
        transport.setAnchorTime (0.0);
    }
    transport.transportSource = o.audio.transport.get();
    transport.loopingSource = o.audio.loopingSource.get();
    transport.updateUI();

    if (o.statusWiring != nullptr)
        o.statusWiring->clipReady (*selectedClip);
    followClip (selectedClip);
    o.clipParameterEditor->setClipSelected (selectedClip);

    channelsUpdated = o.updateChannels();
    // The meter shows its scale from the first playable sound on, and the
    // previous sound's held levels fall.
    if (noSources)
        o.auditionMeter.channelsChanged (o.getLevelMeterChannelCount());
    else
        o.auditionMeter.soundLoaded (o.getLevelMeterChannelCount());
    o.resized();

    if (Options::autoplayEnabled() && ! o.soundLoader.getSkipAutoplay() && ! noSources)
        transport.play();
}

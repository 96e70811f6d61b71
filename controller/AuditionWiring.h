#pragma once

#include "ListenerRegistrations.h"
#include "MarlSoundLoaderListener.h"

#include <juce_events/juce_events.h>

class Clip;
class MarlComponent;

/** The audition's loading as the application connects it: the sound
    loader's notices (the playback chain, the clip, the channels, the
    picture), the channel picker and a new version of the loaded sound's
    record. The playing is PlaybackWiring's, which follows the clip this
    class hands it; the Send is SendWiring's.

    The controller makes it and connects it where the sound loader is
    wired; it goes before the controller's members. Message thread only. */
class AuditionWiring : public juce::ChangeListener,
                       public MarlSoundLoaderListener
{
public:
    explicit AuditionWiring (MarlComponent& owner);
    ~AuditionWiring() override;

    /** Makes the registrations: the sound loader, the catalogue's records
        and the channel picker. */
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

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** The local sound's own file, complete from the start of its load;
        empty when it has none (the artwork job then waits for the loader's
        finished copy). */
    juce::String artworkSourcePath();
    void updateClip();
    /** The clip of the load, which playback follows too. */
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

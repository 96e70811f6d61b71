#pragma once

#include "MarlListener.h"

/** How the sound loader reports; every call arrives on the message thread. */
class MarlSoundLoaderListener : public MarlListener
{
public:
    /** 0 complete; every other value is a failure. */
    enum CompletionStatus
    {
        incomplete = -1,
        completed = 0,
        couldNotOpen = 1,
        failed = 2
    };

    ~MarlSoundLoaderListener() override = default;

    virtual void soundLoadingHasStarted (MarlBroadcaster* /*loader*/) {}
    virtual void soundLoaderProgress (MarlBroadcaster* /*loader*/, double /*progress*/) {}
    /** The clip exists and playback may start. */
    virtual void soundHasLoadedEnough (MarlBroadcaster* /*loader*/) {}
    virtual void soundLoaderFinished (MarlBroadcaster* /*loader*/, CompletionStatus /*status*/) {}
    virtual void soundHasBeenCleared (MarlBroadcaster* /*loader*/) {}
    /** Declared for updates of the sound's information; not sent by the loader. */
    virtual void soundInfoHasBeenUpdated (MarlBroadcaster* /*loader*/) {}
};

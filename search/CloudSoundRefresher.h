#pragma once

#include <TimerDeleteThreadPool.h>
#include <sound/MarlSound.h>

#include <functional>

/** What the local source needs of the web API: the full, current record of
    cloud sounds that the catalogue holds. The web API client provides it
    (ApiClientRefresher); tests give their own. Message thread only. */
class CloudSoundRefresher
{
public:
    virtual ~CloudSoundRefresher() = default;

    /** Asks for the full information of those sounds; `reply` gets the
        refreshed records later on the message thread (none when the request
        failed), or at once with none when no request could be made, in
        which case the result is null. The web API's pool owns the job. */
    virtual TimerDeleteThreadJobBase* refreshSounds (const juce::Array<MarlSound>& sounds,
                                                     std::function<void (juce::Array<MarlSound> refreshed)> reply) = 0;

    /** Takes a request out of the web API's pool without interrupting it. */
    virtual void withdraw (TimerDeleteThreadJobBase* job) = 0;
};

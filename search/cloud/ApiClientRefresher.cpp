/*
 * Passes a refresh on to the web API client and hands the caller only the refreshed sounds,
 * dropping the two numbers and the status. The job it returns is what withdraw later takes out of
 * the client's request pool.
 */
#include "ApiClientRefresher.h"

#include <HoltApiClient.h>

TimerDeleteThreadJobBase* ApiClientRefresher::refreshSounds (const juce::Array<MarlSound>& sounds,
                                                             std::function<void (juce::Array<MarlSound>)> reply)
{
    auto copies = sounds;
    // Without a request the client answers at once, with no sounds.
    return client.getFullMultiSoundInfo (copies, false,
                                         [reply] (juce::Array<MarlSound> refreshed, int, int, HoltApiClient::ResponseStatus) { reply (std::move (refreshed)); });
}

void ApiClientRefresher::withdraw (TimerDeleteThreadJobBase* job)
{
    if (job != nullptr)
        client.requestPool.withdrawJob (job);
}

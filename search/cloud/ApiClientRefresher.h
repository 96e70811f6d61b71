#pragma once

#include "CloudSoundRefresher.h"

class HoltApiClient;

/** The local source's refresh of cloud sounds through the web API client
    (the information of several sounds in one request). */
class ApiClientRefresher : public CloudSoundRefresher
{
public:
    /** The client is not owned and outlives this object. */
    explicit ApiClientRefresher (HoltApiClient& apiClient) : client (apiClient) {}

    TimerDeleteThreadJobBase* refreshSounds (const juce::Array<MarlSound>& sounds,
                                             std::function<void (juce::Array<MarlSound> refreshed)> reply) override;
    void withdraw (TimerDeleteThreadJobBase* job) override;

private:
    HoltApiClient& client;
};

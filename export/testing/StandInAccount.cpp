#include "StandInAccount.h"

#include "HoltApiClient.h"
#include "MarlAuth.h"

namespace standin
{
void signInAs (holtapi::Server& api, const juce::String& accountName)
{
    // The stand-in's lock is let go before the account's is taken: the two
    // are never held together.
    juce::String text, apiKey;
    {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        const auto* account = api.state().accountNamed (accountName);
        jassert (account != nullptr);
        text = juce::JSON::toString (account->identify).replace ("{base}", api.baseUrl());
        apiKey = account->apiKey;
    }
    const Auth::IdentifyInfo info (juce::JSON::parse (text));
    auto* auth = MarlAuth::getInstance();
    const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
    auth->identifyInfo = info;
    auth->user = info.user;
    auth->team = info.team;
    auth->libraries = info.libraries;
    auth->apiKey = apiKey;
    auth->status = Auth::SignedIn;
}

MarlSound cloudSound (holtapi::Server& api, const juce::String& id)
{
    juce::var object;
    {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        // The trip through text also yields an object of its own, which shares nothing with the
        // server's state once the lock is released.
        object = juce::JSON::parse (juce::JSON::toString (api.state().sounds[api.state().soundIndex.at (id)]).replace ("{base}", api.baseUrl()));
    }
    MarlSound sound;
    HoltApiClient::parseJsonToMarlSound (object, sound);
    return sound;
}
} // namespace standin

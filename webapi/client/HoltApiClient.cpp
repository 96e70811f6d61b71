/*
 * Provides the request plumbing the client's JSON operations share, and the two sign-in calls.
 * startJob serialises a body, builds an ApiRequestJob and adds it to requestPool, while the
 * sign-in calls build their jobs directly with settings of their own. A job reports a plain int
 * outcome; when it is not Success, it is cast to ResponseStatus and passed on with an empty
 * result.
 */
#include "HoltApiClient.h"

#include "ApiConstants.h"
#include "MarlAuth.h"
#include "MarlLogger.h"
#include "Options.h"

using namespace HOLT::APIClient;

HoltApiClient::HoltApiClient() = default;
HoltApiClient::~HoltApiClient() = default;

juce::String HoltApiClient::validateResponse (juce::String& text, bool removeEscapedNulls)
{
    return HOLT::APIClient::validateResponse (text, removeEscapedNulls);
}

juce::String HoltApiClient::withoutKey (const juce::var& body)
{
    // A juce::var shares its object when copied, so blanking the key without a clone would also
    // blank it in the body about to be sent.
    auto copy = body.clone();
    if (auto* o = copy.getDynamicObject())
        for (const char* key : { "ApiKey", "apiKey" })
            if (o->hasProperty (key))
                o->setProperty (key, juce::String());
    return juce::JSON::toString (copy, true);
}

ApiRequestJob* HoltApiClient::startJob (const juce::String& path, const juce::var& body, const juce::String& logTag, bool allowEmpty,
                                        std::function<void (juce::var, int)> handler)
{
    const auto text = juce::JSON::toString (body, true);
    if (logTag.isNotEmpty() && Options::isCategoryEnabled (MarlLogger::ApiClient))
        MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, logTag + withoutKey (body));
    // Null means that no job was queued and the handler will never run, so the caller has to
    // report the failure itself.
    if (text.isEmpty())
        return nullptr;
    auto* job = new ApiRequestJob (juce::URL (Constants::defaultApiUrl + path), text, std::move (handler), allowEmpty, true, false);
    requestPool.addTimerDeleteJob (job);
    return job;
}

void HoltApiClient::getAuthorizeUrl (std::function<void (juce::String, ResponseStatus)> callback)
{
    auto* job = new ApiRequestJob (
        juce::URL (Constants::defaultApiUrl + Constants::AuthUrlPath), {},
        [callback] (juce::var value, int outcome) {
            // A reply that is not a string still counts as Success, with an empty address.
            if (outcome != Success)
                callback ({}, (ResponseStatus) outcome);
            else
                callback (value.isString() ? value.toString() : juce::String(), Success);
        },
        true, false, true);
    requestPool.addTimerDeleteJob (job);
}

void HoltApiClient::identifyUser (std::function<void (Auth::IdentifyInfo, ResponseStatus)> callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("ApiKey", MarlAuth::currentApiKey());
    // The var holds the counted reference that frees the object later.
    const juce::var bodyValue (body);
    MarlLogger::getInstance().logVerbose ("HoltApiClient::createIdentifyRequestJson:", withoutKey (bodyValue));

    auto* job = new ApiRequestJob (
        juce::URL (Constants::defaultApiUrl + Constants::IdentifyPath), juce::JSON::toString (bodyValue, true),
        [callback] (juce::var value, int outcome) {
            if (outcome != Success)
                callback (Auth::IdentifyInfo(), (ResponseStatus) outcome);
            else
                callback (Auth::IdentifyInfo (value), Success);
        },
        true, true, false);
    requestPool.addTimerDeleteJob (job);
}

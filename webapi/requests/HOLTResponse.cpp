/*
 * Decides what a parsed reply means for the caller. The constructor runs handleResponse, which has
 * parseJsonFromVar copy the envelope keys into the fields and then judges by emptiness first, the
 * status text second and the numeric code last. Failures go through logError, which prints those
 * same fields and so relies on them being filled beforehand.
 */
#include "HOLTResponse.h"

#include "ApiConstants.h"
#include "MarlLogger.h"
#include "Options.h"

namespace HOLT::APIClient
{
HOLTResponse::HOLTResponse (juce::var reply, bool allowEmptyReply, int replyHttpCode, juce::String address)
    : statusMap { { "success", Success },
                  { "schmeckle_applied", CreditsApplied },
                  { "no_schmeckle_available", NotEnoughCredits },
                  { "no_schmeckle_required", NoCreditsRequired } },
      httpCode (replyHttpCode),
      allowEmpty (allowEmptyReply),
      url (std::move (address))
{
    // Runs in the constructor body because it reads statusMap, allowEmpty, httpCode and url, which
    // must be set by then.
    status = handleResponse (reply);
}

juce::var HOLTResponse::parseJsonFromVar (juce::var reply)
{
    if (reply.isVoid())
        return {};

    data = reply;
    // A reply that is not an object, such as an array, has no envelope: its code is 0 and its
    // texts are empty, so handleResponse takes it as Success.
    code = reply.isObject() ? (int) reply.getProperty (Constants::CodeProperty, 0) : 0;
    type = reply.getProperty (Constants::TypeProperty, {}).toString();
    message = reply.getProperty (Constants::MessageProperty, {}).toString();
    parameter = reply.getProperty (Constants::ParameterProperty, {}).toString();
    statusString = reply.getProperty (Constants::StatusProperty, {}).toString();
    return data;
}

ResponseStatus HOLTResponse::statusForCode (int envelopeCode)
{
    switch (envelopeCode)
    {
        case 0: return Success;
        case 1:
        case 7:
        case 8:
        case 12: return PermissionDenied;
        case 2:
        case 3: return InvalidRequest;
        case 13: return ServerError;
        case 18: return HttpError;
        default: return UnknownError;
    }
}

ResponseStatus HOLTResponse::handleResponse (juce::var reply)
{
    status = UnknownError;
    data = parseJsonFromVar (reply);

    // Catches a reply that is the text "null", not a void value. It counts as empty even when
    // allowEmpty is set.
    if (data.toString() == "null")
    {
        status = EmptyResponse;
        logError();
        return status;
    }

    if (data.isVoid())
    {
        if (! allowEmpty)
        {
            status = EmptyResponse;
            logError();
            return status;
        }
        status = Success;
    }
    else if (statusString.isNotEmpty())
    {
        // The status text outranks the code: with "success" and code 13 the outcome is Success.
        // Keys match case-sensitively, and an unlisted text gives UnknownError without a look at
        // the code.
        const auto found = statusMap.find (statusString);
        if (found == statusMap.end())
        {
            status = UnknownError;
            logError();
            return status;
        }
        status = found->second;
    }
    else
    {
        status = statusForCode (code);
    }

    // The credit answers lie from -3 to -1 and are not failures. CreditsApplied (-1), for example,
    // passes this test and gets only the debug line below, whereas ServerError (11) is logged as
    // an error.
    if (status > Success || status < NoCreditsRequired)
    {
        logError();
        return status;
    }

    if (status < Success)
    {
        MarlLogger::getInstance().logDebug ("HoltApiClient::handleResponse:", url + ": status=" + getStatusMessage (status));
        return status;
    }

    // The whole reply as text only when the category is on: building it
    // costs as much as reading the reply.
    if (Options::isCategoryEnabled (MarlLogger::ApiClient))
        MarlLogger::getInstance().logCategory (MarlLogger::ApiClient,
                                               "handleResponse: " + url + ": " + juce::JSON::toString (data, true));
    return status;
}

void HOLTResponse::logError()
{
    auto& log = MarlLogger::getInstance();
    log.logError ("HOLT API Error: " + type + "; " + message + "; " + parameter + " httpCode: " + juce::String (httpCode)
                      + " url: " + url,
                  {});
    log.logError ("HOLT API Response: { " + juce::JSON::toString (data, false) + " }", {});
}
} // namespace HOLT::APIClient

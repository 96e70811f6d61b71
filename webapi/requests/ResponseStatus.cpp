/*
 * Holds the helpers that requests share: the text for an outcome, an address for log lines and the
 * repair of reply text. They keep no state, and the repair itself is done by TextValidation.
 */
#include "ResponseStatus.h"

#include <sound/TextValidation.h>

namespace HOLT::APIClient
{
juce::String getStatusMessage (int status)
{
    switch (status)
    {
        case NoCreditsRequired: return "No credits required for this sound";
        case NotEnoughCredits: return "Not enough credits available";
        case CreditsApplied: return "Credits applied successfully";
        case Success: return "Success";
        case EmptyResponse: return "Server returned an empty response";
        case ConnectionFailed: return "Could not connect to the server";
        case HttpError: return "Server returned an HTTP error";
        case Cancelled: return "Request was cancelled";
        case CancelledByUser: return "Request was cancelled by the user";
        case PermissionDenied: return "You do not have permission to access this sound";
        case MalformedRequest: return "The request was malformed";
        case MalformedResponse: return "The server response was malformed";
        case InvalidResponseData: return "The server response data was invalid";
        case InvalidRequest: return "The request was invalid";
        case ServerError: return "A non-recoverable server error occurred";
        case UnknownError: return "An unknown error occurred";
        // The parameter is a plain int, so values without an enumerator, such as 13 or -4, can
        // arrive and end here.
        default: return "An unrecognized error occurred";
    }
}

juce::String addressWithoutKey (const juce::URL& url)
{
    // Starts from the address without its parameters and adds back all but apiKey, whatever its
    // upper or lower case. Names and values are parallel arrays, so one index serves both.
    auto result = juce::URL (url.toString (false));
    const auto& names = url.getParameterNames();
    const auto& values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
        if (! names[i].equalsIgnoreCase ("apiKey"))
            result = result.withParameter (names[i], values[i]);

    // A key can also sit in a query written straight into the address.
    auto text = result.toString (true);
    const auto query = text.fromFirstOccurrenceOf ("?", false, false);
    if (query.isEmpty())
        return text;
    // Filters the query as text: "a=1&apiKey=k&b=2" splits into three parts and is joined again as
    // "a=1&b=2". If nothing is kept, the "?" goes as well.
    juce::StringArray kept;
    for (const auto& part : juce::StringArray::fromTokens (query, "&", ""))
        if (! part.upToFirstOccurrenceOf ("=", false, false).equalsIgnoreCase ("apiKey"))
            kept.add (part);
    text = text.upToFirstOccurrenceOf ("?", false, false);
    return kept.isEmpty() ? text : text + "?" + kept.joinIntoString ("&");
}

juce::String validateResponse (juce::String& text, bool removeEscapedNulls)
{
    text = TextValidation::replaceInvalidUtf8 (text, removeEscapedNulls);
    return text;
}

// readBody calls this overload, so its second attempt works on the bytes as received rather than
// on text already converted. Unlike the overload above, it leaves its argument unchanged.
std::string validateResponse (const std::string& bytes, bool removeEscapedNulls)
{
    return TextValidation::replaceInvalidUtf8 (bytes, removeEscapedNulls);
}
} // namespace HOLT::APIClient

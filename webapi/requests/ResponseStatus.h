#pragma once

#include <juce_core/juce_core.h>

namespace HOLT::APIClient
{
/** The outcome of a web API request, as every request hands it to its
    caller. Negative values are the credit answers of a purchase. */
enum ResponseStatus
{
    NoCreditsRequired = -3,
    NotEnoughCredits = -2,
    CreditsApplied = -1,
    Success = 0,
    EmptyResponse = 1,
    ConnectionFailed = 2,
    HttpError = 3,
    Cancelled = 4,
    CancelledByUser = 5,
    PermissionDenied = 6,
    MalformedRequest = 7,
    MalformedResponse = 8,
    InvalidResponseData = 9,
    InvalidRequest = 10,
    ServerError = 11,
    UnknownError = 12
};

/** The fixed text of an outcome; "An unrecognized error occurred" for any
    value outside the enumeration. The one source of these texts. */
juce::String getStatusMessage (int status);

/** The address text of a request with every query parameter that carries
    the user's API key left out, for log lines and reply records. */
juce::String addressWithoutKey (const juce::URL& url);

/** Cleans a reply text before a second parse attempt: invalid UTF-8
    sequences become "?", and with removeEscapedNulls the escaped nulls
    "\u0000" and "\0" are removed. Cleans text in place and returns it. */
juce::String validateResponse (juce::String& text, bool removeEscapedNulls);

/** The same on raw bytes, for replies not yet turned into text. */
std::string validateResponse (const std::string& bytes, bool removeEscapedNulls);
} // namespace HOLT::APIClient

/*
 * Runs one web API request on a pool thread and turns the reply into a juce::var with an outcome.
 * runJob builds the request from url and body, opens the stream, collects a 2xx body in pieces and
 * lets readBody judge it; any other HTTP status ends as HttpError. Each way out of runJob calls
 * finishUp once and then returns jobHasFinished, so the callback's outcome is settled there and
 * nowhere else.
 */
#include "ApiRequestJob.h"

#include "ApiConstants.h"
#include "BoundedJson.h"
#include "HOLTResponse.h"
#include "MarlLogger.h"
#include <sound/TextValidation.h>

using namespace HOLT::APIClient;

ApiRequestJob::ApiRequestJob (juce::URL address,
                              juce::String requestBody,
                              std::function<void (juce::var, int)> cb,
                              bool allowEmpty,
                              bool post,
                              bool bodyAsString)
    : UrlThreadJob<juce::var> (std::move (address), std::move (cb)),
      body (std::move (requestBody)),
      usePost (post),
      returnBodyAsString (bodyAsString)
{
    // Set in the body because the member belongs to the base class, which a derived initialiser
    // list cannot reach.
    allowEmptyResponse = allowEmpty;
}

juce::String ApiRequestJob::requestHeader()
{
    return Constants::requestHeader.get();
}

namespace
{
bool isDigitsOnly (const juce::String& text)
{
    // The emptiness test is needed: containsOnly is true for an empty string, which would then be
    // read as the number 0.
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace

// Tries the readings from strict to lenient and returns at the first that fits. allowEmpty only
// decides whether an empty text is warned about; it does not change the outcome.
std::pair<juce::var, int> ApiRequestJob::readBody (const std::string& bytes, bool bodyAsString, bool allowEmpty)
{
    const auto text = TextValidation::fromUtf8 (bytes.data(), bytes.size());
    if (text.isEmpty() && ! allowEmpty)
        MarlLogger::getInstance().logWarning ("ApiRequestJob:runJob:", "Received empty response from HOLT API.");

    // The reply is read with a bound on its nesting: the parser recurses once
    // per level, and a reply of a few ten thousand "[" would overflow this
    // pool thread's stack.
    juce::var parsed;
    if (BoundedJson::parse (text, parsed).wasOk() && (parsed.isObject() || parsed.isArray() || text.trim().isEmpty()))
        return { parsed, Success };

    // A bare number is neither object nor array, so it falls through to here: "42" becomes the
    // 64-bit integer 42, while "-5" or "4.2" does not match.
    if (isDigitsOnly (text))
        return { juce::var (text.getLargeIntValue()), Success };

    // Even with bodyAsString, an object, an array or a plain number has already been returned as a
    // parsed value; only other text, such as true, arrives here as a string.
    if (bodyAsString && text.isNotEmpty())
        return { juce::var (text), Success };

    // The last attempt starts again from the raw bytes, with invalid UTF-8 replaced and escaped
    // nulls removed.
    auto cleaned = juce::String (validateResponse (bytes, true));
    if (BoundedJson::parse (cleaned, parsed).wasOk() && (parsed.isObject() || parsed.isArray()))
        return { parsed, Success };
    if (const auto depth = BoundedJson::checkDepth (cleaned); depth.failed())
        MarlLogger::getInstance().logWarning ("ApiRequestJob:runJob:", depth.getErrorMessage());

    MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, "Malformed Response: " + cleaned);
    return { juce::var(), MalformedResponse };
}

juce::ThreadPoolJob::JobStatus ApiRequestJob::runJob()
{
    if (stopRequested())
    {
        finishUp ({}, Cancelled);
        return jobHasFinished;
    }

    HttpConnection::Request request;
    if (usePost)
    {
        request.post = true;
        request.body = body.toStdString();
        request.url = url.toString (false);
    }
    else
    {
        // For a GET the body is query text: "?a=1" is appended to the address and parsed again by
        // juce::URL, so the log line below sees those parameters too.
        url = juce::URL (url.toString (true) + body);
        request.url = url.toString (true);
    }
    request.headers = requestHeader();

    MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, addressWithoutKey (url));

    const bool connected = openStream (request);

    // Tested before connected, because cancelling a connection also makes it fail and would
    // otherwise be reported as ConnectionFailed.
    if (stopRequested())
    {
        finishUp ({}, Cancelled);
        return jobHasFinished;
    }

    if (! connected)
    {
        MarlLogger::getInstance().logError ("ApiRequestJob:runJob:", "Failed to connect to HOLT API");
        finishUp ({}, ConnectionFailed);
        return jobHasFinished;
    }

    const int code = stream->getStatusCode();
    if (code >= 200 && code <= 299)
    {
        std::string bytes;
        char chunk[4096];
        while (! stopRequested())
        {
            // A result of 0 can mean the end of the body, a cancel or a broken connection; the two
            // checks after the loop tell them apart before anything is parsed.
            const int n = stream->read (chunk, (int) sizeof (chunk));
            if (n <= 0)
                break;
            bytes.append (chunk, (size_t) n);
        }

        if (stopRequested())
        {
            finishUp ({}, Cancelled);
            return jobHasFinished;
        }

        if (stream->isError())
        {
            // The connection broke in the middle of the body.
            MarlLogger::getInstance().logError ("ApiRequestJob:runJob:", "Failed to connect to HOLT API");
            finishUp ({}, ConnectionFailed);
            return jobHasFinished;
        }

        auto [value, jobOutcome] = readBody (bytes, returnBodyAsString, allowEmptyResponse);
        if (stopRequested())
            finishUp ({}, Cancelled);
        else
            finishUp (value, jobOutcome);
        return jobHasFinished;
    }

    // The outcome is HttpError whatever the body holds. An object or array is still passed on so
    // that the callback can look into it; other content, such as an HTML page, becomes a void
    // value.
    const auto bytes = stream->readRemaining();
    juce::var parsed;
    const auto text = TextValidation::fromUtf8 (bytes.data(), bytes.size());
    if (! BoundedJson::parse (text, parsed).wasOk() || ! (parsed.isObject() || parsed.isArray()))
        parsed = juce::var();
    finishUp (parsed, HttpError);
    return jobHasFinished;
}

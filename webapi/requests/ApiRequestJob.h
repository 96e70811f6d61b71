#pragma once

#include "UrlThreadJob.h"

/** One JSON request to the web API: a POST with a JSON body, or a GET whose
    body is its query text ("" or "?a=1&b=2"). Delivers the parsed reply
    and its outcome on the message thread. */
class ApiRequestJob : public UrlThreadJob<juce::var>
{
public:
    ApiRequestJob (juce::URL url,
                   juce::String body,
                   std::function<void (juce::var, int)> callback,
                   bool allowEmptyResponse,
                   bool usePost,
                   bool returnBodyAsString);

    JobStatus runJob() override;

    juce::String body;
    bool usePost = false;
    bool returnBodyAsString = false;

    /** The request header block of every request: content type JSON and the
        user agent. */
    static juce::String requestHeader();

    /** Reads a 2xx body into a value and a job outcome, as a request judges
        it (exposed for tests). */
    static std::pair<juce::var, int> readBody (const std::string& bytes, bool returnBodyAsString, bool allowEmpty);
};

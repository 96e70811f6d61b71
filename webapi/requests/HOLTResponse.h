#pragma once

#include "ResponseStatus.h"

#include <map>

namespace HOLT::APIClient
{
/** The judgement of one web API reply: reads the envelope keys ("status",
    "code", "type", "message", "parameter") of a reply value, decides the
    outcome and logs what it found. Built, read and dropped on the thread
    that received the reply; shares nothing. */
class HOLTResponse
{
public:
    HOLTResponse (juce::var reply, bool allowEmpty, int httpCode, juce::String url);

    ResponseStatus handleResponse (juce::var reply);
    juce::var parseJsonFromVar (juce::var reply);
    void logError();

    std::map<juce::String, ResponseStatus> statusMap;
    int code = 0;
    ResponseStatus status = Success;
    int httpCode = 0;
    bool allowEmpty = false;
    juce::String url;
    juce::String type, message, parameter;
    juce::String statusString;
    juce::var data;

    /** The outcome of an envelope "code" (used when "status" is absent). */
    static ResponseStatus statusForCode (int code);
};
} // namespace HOLT::APIClient

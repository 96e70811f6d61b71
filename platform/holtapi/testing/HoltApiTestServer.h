#pragma once

#include "HoltApiServer.h"

namespace holtapi
{
/** The stand-in started once in the test process on a free loopback port,
    with test control on. The first get() points HARKWELL_API_URL at it, so
    call it before anything reads the web API's base address. */
class TestServer
{
public:
    static TestServer& get();

    Server& server() { return instance; }
    State& state() { return instance.state(); }
    juce::String baseUrl() const { return instance.baseUrl(); }

    /** The API key of a seed account ("active", "credits0", ...). */
    static juce::String keyFor (const juce::String& accountName) { return apiKeyFor (accountName); }

    /** Replaces the next reply(ies) of a path. */
    void overrideNext (const std::string& path, Override reply);
    /** Lets every held reply go. */
    void releaseHeld();
    /** How many replies are held now (an applied one has been made). */
    int heldReplies();

    /** Requests received so far (keys redacted), oldest first. */
    std::vector<LoggedRequest> requests();
    void clearRequests();

private:
    TestServer();
    Server instance;
};
} // namespace holtapi

#pragma once

#include <juce_events/juce_events.h>

#include <map>
#include <string>
#include <vector>

/** Receives URLs handed to the running application for a scheme. */
class URIListener
{
public:
    virtual ~URIListener() = default;
    virtual void handleUri (std::string scheme, std::string uri) = 0;
};

/** The registrations: scheme (as registered) to listeners, in order. */
class URIBroadcaster
{
public:
    virtual ~URIBroadcaster() = default;

protected:
    std::map<std::string, std::vector<URIListener*>> listeners;
};

/** Routes URLs handed to the running application (the browser's sign-in
    callback, through the shell's hand-over from a second instance) to the
    objects registered for their scheme. Message thread only. */
class URIHandler : public URIBroadcaster, private juce::DeletedAtShutdown
{
public:
    ~URIHandler() override;

    /** Adds the listener under the scheme as spelled, unless an entry whose
        scheme equals it ignoring case already lists it. */
    void addURIListener (const std::string& scheme, URIListener* listener);

    /** Unregisters the listener everywhere (for listeners that die first). */
    void removeURIListener (URIListener* listener);

    /** Hands the URL to every listener of every entry whose scheme equals
        the URL's scheme ignoring case; false when none matched. The scheme
        is the leading run of letters, digits, "+", "-" and "." directly
        followed by "://". */
    bool dispatchUri (const juce::String& url);

    /** The scheme of a URL as dispatchUri reads it; empty without one. */
    static juce::String schemeOf (const juce::String& url);

    JUCE_DECLARE_SINGLETON (URIHandler, false)
};

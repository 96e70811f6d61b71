#pragma once

#include "Mongo.h"

#include <juce_events/juce_events.h>

#include <memory>

/** Finds the distinct catalogue words ("searchableTokens") that begin with
    a prefix, for the search field's completions. Owned by the database
    object, which sets `databaseName`, `prefix` and the connection before
    each start (only while the thread is not running) and reads `results`
    after `changeBroadcaster` has spoken. Uses a client of its own, never
    one of the connection pool. */
class AutocompleteThread : public juce::Thread
{
public:
    AutocompleteThread() : juce::Thread ("MarlAutocompleteThread") {}
    ~AutocompleteThread() override { stopThread (4000); }

    void run() override;

    /** Points the thread's own client at the server with that connection
        string; a client already made for the same string is kept. Call only
        while the thread is not running. */
    void setConnection (const juce::String& connectionString);

    /** The pattern of a prefix: "^" and the prefix with its regular
        expression characters escaped. */
    static juce::String patternFor (const juce::String& prefix);

    juce::ChangeBroadcaster changeBroadcaster;
    juce::String databaseName;
    juce::String prefix;
    /** The completions of the last successful run, ascending by code point. */
    juce::StringArray results;

private:
    std::unique_ptr<mongocxx::client> client;
    juce::String clientConnection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutocompleteThread)
};

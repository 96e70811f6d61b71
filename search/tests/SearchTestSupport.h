/*
 * Stands in for both neighbours of the search manager: a source that keeps each request's callback
 * until the test answers it, and a listener that copies what it is told. Answers run directly
 * inside the test's call, so the test alone decides their order.
 */
#pragma once

#include "MarlSearchManager.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <functional>

namespace harkwell::test
{
/** Runs the message loop until `done` holds or `timeoutMs` has passed. */
template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Short slices let the condition be tested again about every 5 ms; one that already holds
        // runs no messages.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A source whose answers the test gives by hand. */
struct FakeSource : MarlSearchSource
{
    explicit FakeSource (juce::String id, bool isEnabled = true)
    {
        sourceId = std::move (id);
        enabled = isEnabled;
    }

    void getNextBlock (int blockSize, BlockCallback callback) override
    {
        ++requests;
        lastBlockSize = blockSize;
        // A newer request replaces an unanswered one.
        pending = std::move (callback);
    }

    // The pending callback stays, so a test can still deliver an answer after its query was
    // replaced.
    void cancelSearch() override { ++cancels; }

    /** Answers the last request. */
    void answer (int status, juce::Array<MarlSound> sounds)
    {
        auto cb = std::move (pending);
        // Cleared before the call, so a request made from inside the callback is kept.
        pending = nullptr;
        ASSERT_TRUE (cb != nullptr);
        cb (status, std::move (sounds));
    }

    BlockCallback pending;
    int requests = 0;
    int cancels = 0;
    int lastBlockSize = 0;
};

/** Records what the manager tells its listeners. */
struct RecordingListener : MarlSearchListener
{
    void startingNewSearch (const Search::Query& q) override
    {
        ++starts;
        lastQuery = q;
    }
    void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager*) override
    {
        ++readies;
        lastResults.clearQuick();
        lastResults.addArray (results);
    }

    int starts = 0;
    int readies = 0;
    Search::Query lastQuery;
    juce::Array<MarlSound> lastResults;
};

inline MarlSound soundWithId (const juce::String& id)
{
    MarlSound s;
    // An empty id leaves the property unset.
    if (id.isNotEmpty())
        s.setProperty ("marlUUID", id);
    s.setProperty ("filename", id + ".wav");
    return s;
}
} // namespace harkwell::test

#pragma once

#include "SearchQuery.h"

#include <sound/MarlSound.h>

class MarlSearchManager;

/** Told by the search manager about each new query and each answer. Message
    thread only. */
class MarlSearchListener
{
public:
    virtual ~MarlSearchListener() = default;
    /** Before the first block of a new query is asked for. */
    virtual void startingNewSearch (const Search::Query& query) { juce::ignoreUnused (query); }
    /** After each answer, with the whole merged list itself (the manager's
        `results`: read it under its lock, copy only what is kept). */
    virtual void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager* manager)
    {
        juce::ignoreUnused (results, manager);
    }
};

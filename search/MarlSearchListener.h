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
    /** After each answer, with a copy of the whole merged list. */
    virtual void searchResultsReady (juce::Array<MarlSound, juce::CriticalSection> results, MarlSearchManager* manager)
    {
        juce::ignoreUnused (results, manager);
    }
};

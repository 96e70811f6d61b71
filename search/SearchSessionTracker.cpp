/*
 * Follows searches through two listener calls. startingNewSearch opens, continues or ends a
 * session and arms awaitingResults through recordSearch; searchResultsReady waits until there are
 * enough results, clears the flag and logs one event with the session's data. The flag ties the
 * two together: results that arrive in further blocks of the same search find it cleared and log
 * nothing.
 */
#include "SearchSessionTracker.h"

#include "MarlSearchManager.h"

#include <DatabaseFieldNames.h>

#include <map>

void SearchSessionTracker::startingNewSearch (const Search::Query& query)
{
    // The pointers refer to the caller's query and are used within this call; recordSearch copies
    // the values out.
    std::vector<const Search::Filter*> collections;
    for (const auto& f : query.filters)
        if (f.type == Search::Filter::Collection)
            collections.push_back (&f);
    const auto text = query.queryText();

    if (searchId.isNotEmpty())
    {
        // The same text again, for example with another sort or filter, keeps the searchId and
        // raises the count: two such searches in a row log 1 and then 2.
        if (text.isNotEmpty() && text == searchPhrase)
        {
            ++numSearchQueries;
            recordSearch (collections);
        }
        else if (text.isNotEmpty())
        {
            openSession (text);
            recordSearch (collections);
        }
        else if (! collections.empty())
        {
            // Collection filters without text continue the open session, whose searchPhrase stays
            // as it was.
            ++numSearchQueries;
            recordSearch (collections);
        }
        else
        {
            // With the id cleared, results that still arrive are not logged, even if
            // awaitingResults is set.
            searchId.clear();
            searchPhrase.clear();
            numSearchQueries = 1;
            collectionFilterIds.clear();
            searchTimestampEpochS = 0;
        }
        return;
    }

    if (text.isNotEmpty() || ! collections.empty())
    {
        openSession (text);
        recordSearch (collections);
    }
}

void SearchSessionTracker::openSession (const juce::String& text)
{
    searchPhrase = text;
    searchId = juce::Uuid().toString();
    numSearchQueries = 1;
}

void SearchSessionTracker::recordSearch (const std::vector<const Search::Filter*>& collectionFilters)
{
    // The list is replaced, not extended, so the event names just the collections of the latest
    // search.
    collectionFilterIds.clear();
    for (const auto* f : collectionFilters)
        for (const auto& v : f->values)
            collectionFilterIds.add (juce::var (v));
    awaitingResults = true;
}

void SearchSessionTracker::searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager* manager)
{
    // With 24 results or fewer, an enabled source that is not finished may still add some, so the
    // event waits and awaitingResults stays set for a later call. From 25 on it is logged at once,
    // since findMostFrequentValue reads no further than that.
    const int n = results.size();
    if (manager != nullptr && n <= 24)
        for (const auto* source : manager->sources)
            if (source->enabled && ! source->finished)
                return;

    if (! awaitingResults || searchId.isEmpty())
        return;
    // Cleared before the event is built and also when no sink is set, so a search is handled once
    // either way.
    awaitingResults = false;

    const auto topLibraryId = findMostFrequentValue (results, metadata::libraryId);
    const auto topLibrary = findMostFrequentValue (results, metadata::library);
    const auto topCategory = findMostFrequentValue (results, metadata::category);
    const auto topSubCategory = findMostFrequentValue (results, metadata::subcategory);
    const auto topSource = findMostFrequentValue (results, metadata::sourceId);
    searchTimestampEpochS = juce::Time::currentTimeMillis() / 1000;

    juce::StringPairArray parameters;
    parameters.set ("topLibraryId", topLibraryId);
    parameters.set ("topLibrary", topLibrary);
    parameters.set ("topCategory", topCategory);
    parameters.set ("topSubCategory", topSubCategory);
    parameters.set ("topSource", topSource);
    parameters.set ("searchPhrase", searchPhrase);
    // This is the number of results at this moment; sources may still deliver more once 25 are in.
    parameters.set ("Value", juce::String (n));
    parameters.set ("numSearchResults", juce::String (n));
    parameters.set ("numSearchQueries", juce::String (numSearchQueries));
    parameters.set ("searchId", searchId);
    parameters.set ("searchTimestampEpochS", juce::String (searchTimestampEpochS));
    parameters.set ("SearchCollectionFilters", juce::JSON::toString (juce::var (collectionFilterIds), false));
    parameters.set ("SearchLibraryFilters", "[]");
    parameters.set ("SearchCategoryFilters", "[]");

    if (logEvent != nullptr)
        logEvent ("Searched Sounds", parameters, 0);
}

juce::String SearchSessionTracker::findMostFrequentValue (const juce::Array<MarlSound, juce::CriticalSection>& results,
                                                          const juce::Identifier& field)
{
    // The lock is held for the whole count, because getReference hands out references into an
    // array that others may change.
    const juce::ScopedLock sl (results.getLock());
    std::map<juce::String, int> counts;
    juce::String best;
    int bestCount = 0;
    for (int i = 0; i < juce::jmin (25, results.size()); ++i)
    {
        const auto value = results.getReference (i).getProperty (field).toString();
        const int c = ++counts[value];
        // The strict comparison lets the value that reaches a count first win a tie: a, b, b, a
        // gives b, which gets to 2 before a does.
        if (c > bestCount)
        {
            best = value;
            bestCount = c;
        }
    }
    return best;
}

#pragma once

#include "MarlSearchListener.h"

#include <functional>

/** Groups searches into search sessions and logs one "Searched Sounds"
    event per recorded search once enough results are in. A session opens
    with a query text (or collection filters alone), continues while the
    same text is searched again, is replaced when the text changes and ends
    when text and collection filters are cleared. Message thread only. */
class SearchSessionTracker : public MarlSearchListener
{
public:
    /** Where events go: name, parameters in order, event type. The
        controller hands it the analytics object (this library does not
        link the analytics module); without one no event is logged. */
    using EventSink = std::function<void (const juce::String& name, const juce::StringPairArray& parameters, int type)>;

    explicit SearchSessionTracker (EventSink sink = {}) : logEvent (std::move (sink)) {}

    void startingNewSearch (const Search::Query& query) override;
    void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager* manager) override;

    /** The most frequent text of a field among the first 25 results (a
        missing field counts as ""); "" for no results. */
    static juce::String findMostFrequentValue (const juce::Array<MarlSound, juce::CriticalSection>& results, const juce::Identifier& field);

    juce::String searchId;
    juce::String searchPhrase;
    int numSearchQueries = 1;
    juce::Array<juce::var> collectionFilterIds;
    juce::int64 searchTimestampEpochS = 0;
    bool awaitingResults = true;

    EventSink logEvent;

private:
    void openSession (const juce::String& text);
    void recordSearch (const std::vector<const Search::Filter*>& collectionFilters);
};

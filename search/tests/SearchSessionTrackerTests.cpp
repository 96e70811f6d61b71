/*
 * Feeds a search tracker by hand with new searches and their results, then checks the usage events
 * that come out. The fixture swaps the tracker's logEvent for a function that appends to a vector,
 * so each test reads the events by position. A query must be given before its results, because the
 * results are logged against the search last started.
 */
#include "SearchSessionTracker.h"
#include "SearchFieldParser.h"
#include "SearchTestSupport.h"

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
struct Event
{
    juce::String name;
    juce::StringPairArray parameters;
    int type;
};

class SearchSessionTrackerTest : public ::testing::Test
{
protected:
    SearchSessionTrackerTest()
    {
        tracker.logEvent = [this] (const juce::String& name, const juce::StringPairArray& p, int type) { events.push_back ({ name, p, type }); };
    }

    static Search::Query query (const char* text, juce::StringArray collectionIds = {})
    {
        Search::Query q;
        q.terms = SearchFieldParser::parseTerms (text);
        // An empty list adds no filter at all, so the query then looks like one made from text
        // alone.
        if (! collectionIds.isEmpty())
            q.addFilter ({ Search::Filter::Collection, "collectionId", collectionIds, "localDatabaseSource", "C" });
        return q;
    }

    // The ids run from "0" to n - 1, so they differ within a list but repeat between lists.
    static juce::Array<MarlSound, juce::CriticalSection> sounds (int n, const char* library = "L")
    {
        juce::Array<MarlSound, juce::CriticalSection> list;
        for (int i = 0; i < n; ++i)
        {
            auto s = soundWithId (juce::String (i));
            s.setProperty ("library", library);
            list.add (s);
        }
        return list;
    }

    // A missing event makes at() throw and fails the test; a missing key reads as an empty string.
    juce::String param (size_t event, const char* key) const { return events.at (event).parameters[key]; }

    SearchSessionTracker tracker;
    std::vector<Event> events;
};
} // namespace

TEST_F (SearchSessionTrackerTest, SessionsOpenContinueAndEnd)
{
    tracker.startingNewSearch (query ("dog"));
    const auto firstId = tracker.searchId;
    EXPECT_TRUE (firstId.isNotEmpty());
    // Without a manager there are no sources to wait for, so even three results are logged at
    // once.
    tracker.searchResultsReady (sounds (3), nullptr);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].name, "Searched Sounds");
    EXPECT_EQ (events[0].type, 0);
    EXPECT_EQ (param (0, "numSearchQueries"), "1");
    EXPECT_EQ (param (0, "searchPhrase"), "dog");
    EXPECT_EQ (param (0, "Value"), "3");
    EXPECT_EQ (param (0, "SearchCollectionFilters"), "[]");
    EXPECT_EQ (param (0, "SearchLibraryFilters"), "[]");
    EXPECT_EQ (param (0, "SearchCategoryFilters"), "[]");
    EXPECT_EQ (events[0].parameters.getAllKeys().joinIntoString (","),
               "topLibraryId,topLibrary,topCategory,topSubCategory,topSource,searchPhrase,Value,numSearchResults,"
               "numSearchQueries,searchId,searchTimestampEpochS,SearchCollectionFilters,SearchLibraryFilters,SearchCategoryFilters");

    // Each recorded search gives at most one event.
    tracker.searchResultsReady (sounds (5), nullptr);
    EXPECT_EQ (events.size(), 1u);

    // The same text again (another sort or collection): the same session.
    tracker.startingNewSearch (query ("dog", { "c1" }));
    tracker.searchResultsReady (sounds (1), nullptr);
    EXPECT_EQ (param (1, "searchId"), firstId);
    EXPECT_EQ (param (1, "numSearchQueries"), "2");

    // Other text gets a new id and the count starts again at 1. No results follow, so this search
    // leaves no event.
    tracker.startingNewSearch (query ("cat"));
    EXPECT_NE (tracker.searchId, firstId);
    EXPECT_EQ (tracker.numSearchQueries, 1);

    // Cleared text without collections ends the session and logs nothing.
    tracker.startingNewSearch (query (""));
    tracker.searchResultsReady (sounds (1), nullptr);
    EXPECT_TRUE (tracker.searchId.isEmpty());
    EXPECT_EQ (tracker.searchTimestampEpochS, 0);
    // The two events are those of the "dog" searches.
    EXPECT_EQ (events.size(), 2u);
}

TEST_F (SearchSessionTrackerTest, CollectionsAloneOpenASessionWithTheirIds)
{
    tracker.startingNewSearch (query ("", { "a", "b" }));
    // An empty result is logged too, with a count of 0.
    tracker.searchResultsReady ({}, nullptr);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (param (0, "searchPhrase"), "");
    EXPECT_EQ (param (0, "numSearchResults"), "0");
    // The expected text comes from the same JSON writer, so its spacing does not matter here; the
    // next check makes sure the ids are written as quoted strings.
    EXPECT_EQ (param (0, "SearchCollectionFilters"), juce::JSON::toString (juce::var (juce::Array<juce::var> { "a", "b" }), false));
    EXPECT_TRUE (param (0, "SearchCollectionFilters").contains ("\"a\""));
}

TEST_F (SearchSessionTrackerTest, WaitsForEnoughResultsWhileSourcesAreUnfinished)
{
    MarlSearchManager manager;
    auto* source = manager.sources.add (new FakeSource ("localDatabaseSource"));
    tracker.startingNewSearch (query ("dog"));
    tracker.searchResultsReady (sounds (10), &manager);
    // Ten results are too few while a source may still deliver more; the 40 below are enough.
    EXPECT_TRUE (events.empty());
    tracker.searchResultsReady (sounds (40), &manager);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (param (0, "numSearchResults"), "40");

    tracker.startingNewSearch (query ("dog"));
    // A finished source has nothing more to give, so three results no longer wait.
    source->finished = true;
    tracker.searchResultsReady (sounds (3), &manager);
    EXPECT_EQ (param (1, "Value"), "3");
}

TEST_F (SearchSessionTrackerTest, MostFrequentValueAmongTheFirst25)
{
    juce::Array<MarlSound, juce::CriticalSection> list;
    auto add = [&list] (int n, const char* library) {
        for (int i = 0; i < n; ++i)
        {
            MarlSound s;
            if (library != nullptr)
                s.setProperty ("library", library);
            list.add (s);
        }
    };
    // The first 25 rows hold 10 "A", 12 "B" and 3 without a library, so "B" wins. Counting all 45
    // rows would give "A" with 30.
    add (10, "A");
    add (12, "B");
    add (3, nullptr);
    add (20, "A");
    EXPECT_EQ (SearchSessionTracker::findMostFrequentValue (list, "library"), "B");
    EXPECT_EQ (SearchSessionTracker::findMostFrequentValue ({}, "library"), "");
}

/*
 * Follows the text of the search field from typing to a started search. queryWithCurrentTerm joins
 * the typed terms with the filters and sort already in the manager, starts the search and records
 * the text in the database's history; the fixture watches this through a recording listener. The
 * other tests need no fixture, as they call static helpers for keywords, the word before the
 * caret, and removing parts of a query from the filter bar.
 */
#include "SearchFieldParser.h"
#include "SearchFieldQueries.h"
#include "SearchTestSupport.h"

#include <MarlDatabase.h>
#include <MarlDatabaseTestAccess.h>
#include <Remapper.h>

#include <gtest/gtest.h>

using namespace harkwell::test;
using Keyword = SearchFieldQueries::Keyword;

namespace
{
class SearchFieldQueriesTest : public ::testing::Test
{
protected:
    SearchFieldQueriesTest()
    {
        juce::MessageManager::getInstance();
        manager.remapper = &remapper;
        manager.addListener (&listener);
    }
    // The updater thread is stopped first, since the members it may use are destroyed right after
    // this body.
    ~SearchFieldQueriesTest() override { remapper.updater.stopThread (2000); }

    // The order of the members counts: queries is built with the manager and the database, so it
    // comes last and is destroyed first.
    Remapper remapper;
    MarlSearchManager manager;
    RecordingListener listener;
    MarlDatabase database; // no server: the history is kept but not stored
    SearchFieldQueries queries { manager, database };
};
} // namespace

TEST_F (SearchFieldQueriesTest, NothingHappensBeforeTheDatabaseIsReady)
{
    MarlDatabaseTestAccess::initState (database) = MarlDatabase::initStateUpdatingDatabase;
    // Returning false goes with doing nothing at all: no search is started and the text does not
    // enter the history.
    EXPECT_FALSE (queries.queryWithCurrentTerm ("dog"));
    EXPECT_EQ (listener.starts, 0);
    EXPECT_TRUE (database.getSearchHistory().isEmpty());
}

TEST_F (SearchFieldQueriesTest, TypedTermsJoinTheStoredFiltersAndSort)
{
    MarlDatabaseTestAccess::initState (database) = MarlDatabase::initStateCompleted;
    Search::Query stored;
    stored.terms = SearchFieldParser::parseTerms ("old");
    stored.addFilter ({ Search::Filter::Collection, "collectionId", { "c1" }, Search::SourceId::All, "C" });
    stored.addFilter ({ Search::Filter::Import, "maintenanceTransaction", { "t1" }, Search::SourceId::Local, "Import" });
    stored.sort = { "name_normalized", false, "s1" };
    manager.resetSearchQuery (stored);

    // The text is trimmed and replaces "old". Of the two stored filters only the collection
    // survives, the import filter is dropped, and the sort stays.
    EXPECT_TRUE (queries.queryWithCurrentTerm ("  a -(b,c) "));
    // One start, although resetSearchQuery was called before: setting a query does not count as
    // starting it.
    EXPECT_EQ (listener.starts, 1);
    EXPECT_EQ (listener.lastQuery.queryText(), "a -(b,c)");
    ASSERT_EQ (manager.query.filters.size(), 1u);
    EXPECT_EQ (manager.query.filters[0].type, Search::Filter::Collection);
    EXPECT_EQ (manager.query.sort.id, "s1");

    // The repeated "a -(b,c)" moves to the front, so "b" is the oldest entry when "f" arrives and
    // falls out of the five. The empty text is not recorded.
    for (auto text : { "b", "a -(b,c)", "c", "d", "e", "f", "" })
        queries.queryWithCurrentTerm (text);
    EXPECT_EQ (database.getSearchHistory().joinIntoString ("|"), "f|e|d|c|a -(b,c)");
    // An empty field searches with filters and sort only.
    EXPECT_TRUE (manager.query.terms.empty());
    // One start from the first call and seven from the loop, the empty text included.
    EXPECT_EQ (listener.starts, 8);
}

TEST (SearchFieldQueries, KeywordsAreWholeExactTexts)
{
    EXPECT_EQ (SearchFieldQueries::findKeyword ("qvd:fullset"), Keyword::fullSet);
    EXPECT_EQ (SearchFieldQueries::findKeyword ("qvd:sweepdb"), Keyword::sweepDatabase);
    EXPECT_EQ (SearchFieldQueries::findKeyword ("qvd:togglesuggestionbox"), Keyword::toggleSuggestions);
    EXPECT_EQ (SearchFieldQueries::findKeyword ("qvd:buildMiniPlotsForEvery"), Keyword::buildMiniPlots);
    // A trailing space or capitals make it ordinary text, so it is searched for like any other
    // word.
    EXPECT_EQ (SearchFieldQueries::findKeyword ("qvd:lab "), Keyword::none);
    EXPECT_EQ (SearchFieldQueries::findKeyword ("QVD:LAB"), Keyword::none);
    // Some keywords use up the text, while others do their work and let the search go on.
    EXPECT_FALSE (SearchFieldQueries::searchesAfterwards (Keyword::lab));
    EXPECT_TRUE (SearchFieldQueries::searchesAfterwards (Keyword::sweepDatabase));
    EXPECT_TRUE (SearchFieldQueries::searchesAfterwards (Keyword::none));
}

TEST (SearchFieldQueries, WordBeingTyped)
{
    struct Row
    {
        const char* text;
        int caret;
        const char* word;
        int start; // where the word stands in the text
    };
    // The word runs from the last separator up to the caret, in lower case, and what follows the
    // caret is ignored: in "dog whip rain" with the caret at 6 it is "wh", from 4 to 6. Spaces,
    // quotes, parentheses, minus signs and stars all separate. Right after a separator the word is
    // empty and starts at the caret.
    const Row rows[] = {
        { "wh", 2, "wh", 0 },
        { "dog Wh", 6, "wh", 4 },
        { "dog -\"whi", 9, "whi", 6 },
        { "(a, whoo", 8, "whoo", 4 },
        { "dog whip rain", 6, "wh", 4 },
        { "dog ", 4, "", 4 },
        { "", 0, "", 0 },
        { "x", 99, "x", 0 },
        { "say\"do", 6, "do", 4 },
        { "a --*do", 7, "do", 5 },
        { "\"door slam\"", 8, "sl", 6 },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (SearchFieldQueries::wordBeingTyped (row.text, row.caret), juce::String (row.word)) << row.text;
        const auto range = SearchFieldQueries::wordBeingTypedRange (row.text, row.caret);
        EXPECT_EQ (range.getStart(), row.start) << row.text;
        // A caret beyond the text is pulled back to its end, so "x" with caret 99 ends at 1.
        EXPECT_EQ (range.getEnd(), juce::jmin (row.caret, (int) strlen (row.text))) << row.text;
    }
}

TEST (SearchFieldQueries, FilterBarRemovals)
{
    Search::Query q;
    q.terms = SearchFieldParser::parseTerms ("dog (a, b)");
    q.addFilter ({ Search::Filter::Collection, "collectionId", { "c1" }, Search::SourceId::All, "C" });
    q.sort = { "name_normalized", true, "sort-id" };

    // The alternative is named by its group's id and its text.
    const auto groupId = q.terms[1].id;
    const auto withoutFirst = SearchFieldQueries::withoutAlternative (q, groupId, "a");
    EXPECT_EQ (withoutFirst.queryText(), "dog b");
    // The group had copied its text from "a", so the remaining alternative has to take over the
    // text too. With one left, the parentheses go as well.
    EXPECT_EQ (withoutFirst.terms[1].text, "b");

    // One list may mix the ids of terms, filters and the sort. The group still shows both
    // alternatives, because the call above returned a changed copy and left q alone.
    const auto removed = SearchFieldQueries::withoutIds (q, { q.terms[0].id, q.filters[0].id, "sort-id" });
    EXPECT_EQ (removed.queryText(), "(a,b)");
    EXPECT_TRUE (removed.filters.empty());
    EXPECT_TRUE (removed.sort.field.isEmpty());
}

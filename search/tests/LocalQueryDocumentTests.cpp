/*
 * Checks the filter document built from a search query without needing a database server: the
 * patterns, the scopes, the thesaurus, the searches log and the choice of sort. Typed text goes
 * through the search field's parser first, so parser and builder are tested together. Documents
 * are compared as JSON text, which makes the order of fields and conditions count.
 */
#include "CorrectnessTable.h"

#include <LocalSource.h>
#include <MarlDatabase.h>
#include <TemporaryFolder.h>

#include <gtest/gtest.h>

using namespace harkwell::test;
using Search::Term;

TEST (LocalQueryDocument, CorrectnessTable)
{
    for (const auto& row : correctnessTable())
    {
        const auto query = queryOf (row);
        const auto result = LocalQueryDocument::build (query, LocalQueryDocument::SystemAndUser, "u1", row.settings);
        EXPECT_EQ (bsoncxx::to_json (result.filter), bsoncxx::to_json (expectedDocument (row))) << "typed: " << row.typed;
        EXPECT_EQ (result.hasTextCondition, row.textCondition) << "typed: " << row.typed;
        // The history entry is made from the parsed terms, not from the typed text, so it shows
        // the tidied form, such as "(dog,cat)" for "dog, cat".
        EXPECT_EQ (query.queryText(), juce::String::fromUTF8 (row.history)) << "typed: " << row.typed;
    }
}

TEST (LocalQueryDocument, ScopesAndTheEmptyDocument)
{
    const auto off = thesaurusOff();
    Search::Query none;
    EXPECT_EQ (bsoncxx::to_json (LocalQueryDocument::build (none, LocalQueryDocument::System, "u1", off).filter),
               R"({ "$and" : [ { "userId" : "system" } ] })");
    EXPECT_EQ (bsoncxx::to_json (LocalQueryDocument::build (none, LocalQueryDocument::User, "u1", off).filter),
               R"({ "$and" : [ { "userId" : "u1" } ] })");
    // 7 is none of the known scopes: it adds no condition, and with no terms either the document
    // stays empty, without even an $and.
    EXPECT_EQ (bsoncxx::to_json (LocalQueryDocument::build (none, 7, "u1", off).filter), "{ }");
}

TEST (LocalQueryDocument, ThesaurusWidening)
{
    auto patternOf = [] (const char* typed) {
        Search::Query q;
        q.terms = SearchFieldParser::parseTerms (typed);
        // The unknown scope 9 leaves only the condition of the terms to compare, and the default
        // settings keep the thesaurus on.
        return bsoncxx::to_json (LocalQueryDocument::build (q, 9, "u1", {}).filter);
    };
    auto only = [] (bsoncxx::document::value condition) { return bsoncxx::to_json (make_document (kvp ("$and", bsoncxx::builder::basic::make_array (condition)))); };
    // A word already typed in the group is not added again; each looked-up
    // alternative adds its own list ("sub" maps to its last list).
    EXPECT_EQ (patternOf ("(boom, sub)"), only (R ("(?i)(boom|sub| subsonic | lfe | low | deep )")));
    // Every alternative of a negated group is negated and none is widened.
    EXPECT_EQ (patternOf ("-(dog, wolf)"), only (R ("(?i)^(?!.*dog|.*wolf).*$")));
    // Prefixes and suffixes are not looked up.
    EXPECT_EQ (patternOf ("dog*"), only (R ("(?i)( dog)")));
}

TEST (LocalQueryDocument, SearchesLogEntriesUseCrLf)
{
    TemporaryFolder folder;
    const auto log = folder.getChildFile ("searches.log");
    Search::Query q;
    q.terms = SearchFieldParser::parseTerms ("dog");
    const auto doc = LocalQueryDocument::build (q, LocalQueryDocument::SystemAndUser, "u1", thesaurusOff());
    LocalQueryDocument::appendToSearchesLog (log, doc.filter.view());
    // The second entry shows that the log is appended to, and that an empty document is written as
    // "{ }".
    LocalQueryDocument::appendToSearchesLog (log, bsoncxx::document::value().view());

    const auto text = log.loadFileAsString();
    // The log uses the legacy JSON form, in which a pattern is a plain "$regex" field that can be
    // read and copied.
    const auto entry = juce::String (bsoncxx::to_legacy_json (doc.filter.view())) + "\r\n\r\n--------------------\r\n\r\n";
    EXPECT_EQ (text, entry + "{ }\r\n\r\n--------------------\r\n\r\n");
    EXPECT_TRUE (text.contains ("\"$regex\" : \"(?i)(dog)\""));

    // A log that cannot be opened is skipped without complaint.
    LocalQueryDocument::appendToSearchesLog (folder.getChildFile ("missing/dir/searches.log"), doc.filter.view());
}

TEST (LocalQueryDocument, SearchesLogStartsEmptyWithEachDatabaseObject)
{
    // Brings the message manager into being before the database object is made.
    juce::MessageManager::getInstance();
    const auto log = LocalQueryDocument::searchesLogFile();
    // Older text must be there first, or the missing file below would not prove that the
    // constructor removed it.
    ASSERT_TRUE (log.replaceWithText ("older entries"));
    {
        MarlDatabase db;
        EXPECT_FALSE (log.exists());
        Search::Query q;
        q.terms = SearchFieldParser::parseTerms ("dog");
        LocalQueryDocument::buildAndLog (q, LocalQueryDocument::SystemAndUser, "u1");
        EXPECT_TRUE (log.loadFileAsString().contains ("(?i)"));
    }
}

TEST (LocalQueryDocument, TextScoreSortOnlyForABuiltTextCondition)
{
    // The last argument says whether a score is wanted; it matters only if the build reported a
    // text condition and no sort field was chosen.
    auto sortFor = [] (const char* typed, Search::Sort sort, bool score) {
        Search::Query q;
        q.terms = SearchFieldParser::parseTerms (typed);
        q.sort = sort;
        const auto doc = LocalQueryDocument::build (q, LocalQueryDocument::SystemAndUser, "u1", thesaurusOff());
        return bsoncxx::to_json (LocalSource::chooseSort (q.sort, doc.hasTextCondition, score));
    };
    EXPECT_EQ (sortFor ("\"dog\"", {}, true), R"({ "score" : { "$meta" : "textScore" } })");
    EXPECT_EQ (sortFor ("\"dog\"", {}, false), "{ }");
    // A chosen field wins over the score.
    EXPECT_EQ (sortFor ("\"dog\"", { "name_normalized", false, "s" }, true), R"({ "name_normalized" : -1 })");
    EXPECT_EQ (sortFor ("dog", { "name_normalized", true, "s" }, true), R"({ "name_normalized" : 1 })");
    // Typing "$text" builds no text condition, so the server is not asked for a score.
    EXPECT_EQ (sortFor ("$text", {}, true), "{ }");
    // A negated phrase is built as a $nin, so there is no text score to sort by.
    EXPECT_EQ (sortFor ("-\"dog\"", {}, true), "{ }");
}

/*
 * Checks the building blocks of a search without a database: how a query is turned back into text,
 * how a typed token gives its match operator, and how thesaurus lists, regex patterns and $text
 * strings come about. The helpers word and group build terms by hand in the shape that the parser
 * produces, where even a single word has one sub-term. Most tests are tables of rows, each holding
 * an input and the exact text expected.
 */
#include "SearchQuery.h"
#include "Thesaurus.h"
#include "RegExBuilder.h"

#include <gtest/gtest.h>

using Search::Query;
using Search::Term;

namespace
{
Term word (const juce::String& text, int booleanOp = Term::And, int matchOp = Term::Contains)
{
    Term t (text, { booleanOp, matchOp });
    // Copied before anything is added to t, so the sub-term has the same text and operators but no
    // sub-terms of its own.
    auto self = t;
    t.subTerms.push_back (self);
    return t;
}

Term group (std::vector<Term> alternatives, int booleanOp = Term::And)
{
    // The group takes its text and match operator from the first alternative, so the list must not
    // be empty. The boolean operator comes from the argument instead, and the alternatives keep
    // their own.
    Term t (alternatives.front().text, alternatives.front().operators);
    t.operators.first = booleanOp;
    for (auto& a : alternatives)
        t.subTerms.push_back (a);
    return t;
}
} // namespace

TEST (QueryModel, QueryTextRendersTermsWithTheirOperators)
{
    struct Row
    {
        std::vector<Term> terms;
        const char* expected;
    };
    // The rows settle how the signs combine. A Not group gets one minus before its parentheses,
    // not one for each alternative. An Equals term is put in quotes, but text that already has
    // them, such as "q", does not get a second pair. A lone Or term is written without a sign.
    const Row rows[] = {
        { {}, "" },
        { { word ("dog"), word ("cat", Term::Not) }, "dog -cat" },
        { { group ({ Term ("a", { Term::Not, 0 }), Term ("b", { Term::Not, 0 }) }, Term::Not) }, "-(a,b)" },
        { { group ({ Term ("big dog", { Term::And, Term::Equals }), Term ("cat", { Term::Or, Term::StartsWith }) }) }, "(\"big dog\",cat*)" },
        { { word ("\"q\"", Term::And, Term::Equals) }, "\"q\"" },
        { { word ("", Term::And, Term::Equals) }, "\"\"" },
        { { word ("ing", Term::And, Term::EndsWith), word ("x", Term::Or) }, "*ing x" },
    };
    for (const auto& row : rows)
    {
        Query q;
        q.terms = row.terms;
        EXPECT_EQ (q.queryText(), juce::String (row.expected));
    }
}

TEST (QueryModel, ParseSearchOperatorFromToken)
{
    struct Row
    {
        const char* token;
        const char* text;
        Term::MatchOperator op;
    };
    // Wildcards at the front win over those at the end: "*dog*" becomes EndsWith and keeps its
    // last star as text. At the end the token has to close with a star, so "dog?*" is StartsWith
    // while "dog*?" stays Contains and unchanged. Inside quotes a star is plain text.
    const Row rows[] = {
        { " \"dog\" ", "dog", Term::Equals },
        { "'=cat=", "cat", Term::Equals },
        { "**?ing", "ing", Term::EndsWith },
        { "dog?*", "dog", Term::StartsWith },
        { "*dog*", "dog*", Term::EndsWith },
        { "dog*?", "dog*?", Term::Contains },
        { "\"dog*\"", "dog*", Term::Equals },
        { "", "", Term::Contains },
        { "   ", "", Term::Contains },
    };
    for (const auto& row : rows)
    {
        // The parser shortens the token in place, so each row needs its own string, and the text
        // can only be checked after the call.
        juce::String token (row.token);
        EXPECT_EQ (Query::parseSearchOperatorFromToken (token), row.op) << row.token;
        EXPECT_EQ (token, juce::String (row.text)) << row.token;
    }
}

TEST (QueryModel, FiltersSortAndCopies)
{
    Query q;
    q.addFilter ({ Search::Filter::Collection, "collectionId", { "a" }, "x", "A" });
    q.addFilter ({ Search::Filter::Import, "maintenanceTransaction", { "t" }, "x", "Import" });
    q.addFilter ({ Search::Filter::Collection, "collectionId", { "b" }, "x", "B" });
    // Two filters of the same type need different ids, since filters are also removed by id.
    EXPECT_NE (q.filters[0].id, q.filters[2].id);
    q.removeFiltersWithType (Search::Filter::Collection);
    ASSERT_EQ (q.filters.size(), 1u);
    EXPECT_EQ (q.filters[0].type, Search::Filter::Import);

    q.terms.push_back (word ("dog"));
    auto copy = q.withSort ({ "name_normalized", false, "s1" });
    EXPECT_EQ (q.sort.field, "name_normalized");
    EXPECT_EQ (copy.sort.id, "s1");
    // Changes a sub-term of the copy to prove that the nested terms are copied too and not shared
    // with q.
    copy.terms[0].subTerms[0].text = "changed";
    EXPECT_EQ (q.terms[0].subTerms[0].text, "dog");
}

TEST (Thesaurus, ListsAndLookups)
{
    Thesaurus t;
    EXPECT_EQ (t.getNumLists(), 94);
    EXPECT_EQ (t.getNumWords(), 305);
    EXPECT_EQ (t.listPositionOf ("explo"), 0);
    EXPECT_EQ (t.listPositionOf ("boom"), 6);
    EXPECT_EQ (t.listPositionOf ("slide"), 84);
    EXPECT_EQ (t.listPositionOf ("impact"), 68);
    EXPECT_TRUE (t.contains ("fs"));
    EXPECT_TRUE (t.contains ("tv"));
    // The lookup is case-sensitive: "boom" is in a list, "Boom" is not.
    EXPECT_FALSE (t.contains ("Boom"));
    // The list includes the word that was asked for.
    EXPECT_EQ (t.wordsFor ("boom"), juce::StringArray ({ "boom", "sub", "subsonic" }));
    // Positions count from 0, so with 94 lists the last one is 93. Positions outside that range
    // give an empty list.
    EXPECT_TRUE (t.wordsOfList (94).isEmpty());
    EXPECT_TRUE (t.wordsOfList (-1).isEmpty());
}

TEST (RegExBuilder, PatternsOfOneTerm)
{
    struct Row
    {
        const char* text;
        int op;
        bool boundaries;
        const char* expected;
    };
    // Without word boundaries a whole word is marked by spaces, which relies on the searchable
    // text having a space before and after its words. With them the pattern uses \b instead. Regex
    // characters in the typed text are escaped, while the hyphen and slash stay as they are.
    const Row rows[] = {
        { "a.b", Term::Contains, false, R"~(a\.b)~" },
        { "c++", Term::Contains, false, R"~(c\+\+)~" },
        { "(x)", Term::Contains, false, R"~(\(x\))~" },
        { "a-b/c", Term::Contains, false, "a-b/c" },
        { R"~(\*?|{}[]^$#)~", Term::Contains, false, R"~(\\\*\?\|\{\}\[\]\^\$\#)~" },
        { "dog", Term::Equals, false, " dog " },
        { "dog", Term::Equals, true, R"~(\bdog\b)~" },
        { "dog", Term::StartsWith, false, " dog" },
        { "dog", Term::StartsWith, true, R"~(\bdog)~" },
        { "dog", Term::EndsWith, false, "dog " },
        { "dog", Term::EndsWith, true, R"~(dog\b)~" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (RegExBuilder::buildSearchStringForTerm (Term (row.text, { Term::And, row.op }), row.boundaries), juce::String (row.expected))
            << row.text;
}

TEST (RegExBuilder, TextSearchOfQueries)
{
    auto text = [] (std::vector<Term> terms) {
        Query q;
        q.terms = std::move (terms);
        return RegExBuilder::buildTextSearchForQuery (q);
    };
    // The operators are given as numbers here: 0 And, 1 Not, 2 Or, and 1 Equals for the match. In
    // $text bare words are alternatives, so a group on its own needs no quotes.
    EXPECT_EQ (text ({ group ({ Term ("boom", { 0, 1 }), Term ("sub", { 2, 1 }), Term ("subsonic", { 2, 1 }) }) }), "boom sub subsonic");
    // Quoting makes a word required; without quotes either word would do. The minus excludes.
    EXPECT_EQ (text ({ word ("dog", 0, 1), word ("cat", 1, 1) }), "\"dog\" -\"cat\"");
    EXPECT_EQ (text ({ word ("dog", 0, 1), group ({ Term ("bark", { 0, 1 }), Term ("growl", { 2, 1 }) }) }), "\"dog\" \"bark\" growl");
    EXPECT_EQ (text ({ word ("dog", Term::Not, 1) }), "dog");
    // A phrase on its own keeps its quotes so that both words must follow each other.
    EXPECT_EQ (text ({ word ("big dog", 0, 1) }), "\"big dog\"");
}

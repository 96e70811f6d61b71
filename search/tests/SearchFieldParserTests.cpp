/*
 * Pins down how typed text becomes terms, and how recent searches are kept. Each term list is
 * written out by describe as one line of text, so that a table row can show the operators, text
 * and sub-terms together. The later tests cover ids, the merging of typed text into an existing
 * query, and the order and length of the history.
 */
#include "SearchFieldParser.h"

#include <gtest/gtest.h>

using Search::Term;

namespace
{
juce::String describe (const Term& t)
{
    // Both arrays are indexed with the operator values, so their order has to follow the values in
    // Term.
    static const char* booleans[] = { "And", "Not", "Or" };
    static const char* matches[] = { "Contains", "Equals", "StartsWith", "EndsWith" };
    return juce::String (booleans[t.operators.first]) + "/" + matches[t.operators.second] + ":" + t.text;
}

/** Each term as "op/op:text[sub; sub]". */
juce::String describe (const std::vector<Term>& terms)
{
    juce::StringArray out;
    for (const auto& t : terms)
    {
        juce::StringArray subs;
        for (const auto& s : t.subTerms)
        {
            // Terms are only two levels deep: an alternative never has alternatives of its own.
            EXPECT_TRUE (s.subTerms.empty());
            subs.add (describe (s));
        }
        out.add (describe (t) + "[" + subs.joinIntoString ("; ") + "]");
    }
    return out.joinIntoString (" | ");
}
} // namespace

TEST (SearchFieldParser, TextToTerms)
{
    struct Row
    {
        const char* text;
        const char* terms;
    };
    // Spaces separate terms and commas join alternatives: "dog cat" gives two terms, "dog, cat"
    // one term with two sub-terms. A group repeats the text and operators of its first
    // alternative, so after a leading comma its text is empty. A minus before the parentheses
    // passes to all alternatives. Parentheses without a comma, as in "((a b))", make no group, and
    // quotes keep commas and parentheses as text.
    const Row rows[] = {
        { "", "" },
        { "   ", "" },
        { "dog cat", "And/Contains:dog[And/Contains:dog] | And/Contains:cat[And/Contains:cat]" },
        { "-cat", "Not/Contains:cat[Not/Contains:cat]" },
        { "-!x", "Not/Contains:x[Not/Contains:x]" },
        { "dog, cat", "And/Contains:dog[And/Contains:dog; And/Contains:cat]" },
        { "dog (cat, bird) rain",
          "And/Contains:dog[And/Contains:dog] | And/Contains:cat[And/Contains:cat; And/Contains:bird] | And/Contains:rain[And/Contains:rain]" },
        { "a -(b,c)", "And/Contains:a[And/Contains:a] | Not/Contains:b[Not/Contains:b; Not/Contains:c]" },
        { "\"big dog\"", "And/Equals:big dog[And/Equals:big dog]" },
        { "\"a(b\"", "And/Equals:a(b[And/Equals:a(b]" },
        { ", a, b", "And/Contains:[And/Contains:a; And/Contains:b]" },
        { "((a b))", "And/Contains:a[And/Contains:a] | And/Contains:b[And/Contains:b]" },
        { "dog* **?ing", "And/StartsWith:dog[And/StartsWith:dog] | And/EndsWith:ing[And/EndsWith:ing]" },
        { "-\"dog\" x", "Not/Equals:dog[Not/Equals:dog] | And/Contains:x[And/Contains:x]" },
        { "(\"a,b\", c*)", "And/Equals:a,b[And/Equals:a,b; And/StartsWith:c]" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (describe (SearchFieldParser::parseTerms (row.text)), juce::String (row.terms)) << row.text;
}

TEST (SearchFieldParser, TermsKeepTheirInvariants)
{
    const auto terms = SearchFieldParser::parseTerms ("dog (cat, bird)");
    ASSERT_EQ (terms.size(), 2u);
    // A single word's sub-term is a copy of itself, id included.
    EXPECT_EQ (terms[0].subTerms[0].id, terms[0].id);
    EXPECT_NE (terms[1].subTerms[0].id, terms[1].subTerms[1].id);

    Search::Query base;
    base.addFilter ({ Search::Filter::Collection, "collectionId", { "c1" }, "localDatabaseSource", "C" });
    base.sort = { "name_normalized", true, "s" };
    // These terms must disappear, as the typed text replaces them, while the filter and sort of
    // base are carried over.
    base.terms = SearchFieldParser::parseTerms ("old");
    const auto q = SearchFieldParser::queryFromText (base, "a -(b,c)");
    EXPECT_EQ (q.queryText(), "a -(b,c)");
    EXPECT_EQ (q.filters.size(), 1u);
    EXPECT_EQ (q.sort.field, "name_normalized");
}

TEST (SearchHistory, NewestFirstWithoutRepeatsAndAtMostFive)
{
    juce::StringArray history;
    // After the second "a" the list is a|b, since a repeat moves to the front. At "e" it is
    // e|d|c|a|b, which is full, so "f" pushes out "b".
    for (auto text : { "a", "b", "a", "c", "d", "e", "f" })
        history = SearchHistoryList::withEntry (history, text);
    EXPECT_EQ (history.joinIntoString ("|"), "f|e|d|c|a");
    EXPECT_EQ (SearchHistoryList::withEntry (history, "").joinIntoString ("|"), "f|e|d|c|a");
    EXPECT_EQ (SearchHistoryList::withEntry (history, "f").joinIntoString ("|"), "f|e|d|c|a");
    // Case counts, so "A" is a new entry and the oldest one, "a", drops out.
    EXPECT_EQ (SearchHistoryList::withEntry (history, "A").joinIntoString ("|"), "A|f|e|d|c");
}

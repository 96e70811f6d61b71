/*
 * Turns query terms into strings for two kinds of search. Patterns are built from a term's own
 * text and match operator, with the text escaped before the boundaries are added, so typed special
 * characters match literally while an added "\b" keeps its meaning. The full-text string is built
 * from the raw sub-term texts and ignores match operators.
 */
#include "RegExBuilder.h"

using Search::Term;

juce::String RegExBuilder::escape (const juce::String& text)
{
    return Search::escapeRegexCharacters (text);
}

juce::String RegExBuilder::buildSearchStringForTerm (const Term& term, bool useWordBoundaries)
{
    const auto e = escape (term.text);
    // For the text dog, StartsWith gives "\bdog" with word boundaries and " dog" without.
    const juce::String b = useWordBoundaries ? "\\b" : " ";
    switch (term.matchOperator())
    {
        case Term::Equals: return b + e + b;
        case Term::StartsWith: return b + e;
        case Term::EndsWith: return e + b;
        case Term::Contains:
        default: return e;
    }
}

juce::String RegExBuilder::buildTextSearchForQuery (const Search::Query& query)
{
    juce::StringArray pieces;
    if (query.terms.size() == 1)
    {
        const auto& subTerms = query.terms.front().subTerms;
        // A phrase on its own is quoted, or the index would match either word.
        if (subTerms.size() == 1 && subTerms.front().text.containsChar (' '))
            return "\"" + subTerms.front().text + "\"";
        for (const auto& sub : subTerms)
            pieces.add (sub.text);
        return pieces.joinIntoString (" ");
    }

    // The typed words dog and -cat come out as "dog" -"cat", each in its own quotes.
    for (const auto& term : query.terms)
        for (const auto& sub : term.subTerms)
        {
            switch (sub.booleanOperator())
            {
                case Term::And: pieces.add ("\"" + sub.text + "\""); break;
                case Term::Not: pieces.add ("-\"" + sub.text + "\""); break;
                case Term::Or:
                default: pieces.add (sub.text); break;
            }
        }
    return pieces.joinIntoString (" ");
}

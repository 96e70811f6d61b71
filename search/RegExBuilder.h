#pragma once

#include "SearchQuery.h"

/** The strings that a local query sends to the catalogue: escaped regular
    expression patterns for the `searchable` field and the search text of
    the full-text index. Stateless; any thread. */
struct RegExBuilder
{
    /** The text with a backslash before every regular-expression special
        character (\ * + ? | { } [ ] ( ) ^ $ . #). */
    static juce::String escape (const juce::String& text);

    /** The pattern of the term's own text: escaped, with blanks (or "\b"
        when asked for word boundaries) on the sides its match operator
        names (both for Equals, before for StartsWith, after for EndsWith). */
    static juce::String buildSearchStringForTerm (const Search::Term& term, bool useWordBoundaries);

    /** The $search text of the query's sub-terms. One term: its sub-terms'
        texts separated by blanks, a lone phrase in double quotes. More
        terms: And and Not sub-terms quoted, Not with a leading "-", Or
        sub-terms bare. */
    static juce::String buildTextSearchForQuery (const Search::Query& query);
};

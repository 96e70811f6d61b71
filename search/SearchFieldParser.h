#pragma once

#include "SearchQuery.h"

/** The search field's text as query terms: words split at blanks, "-" for
    exclusion, quotes for exact words, "*" for prefixes and suffixes, and
    parenthesised or comma-separated or-groups (no nesting). Pure functions. */
namespace SearchFieldParser
{
/** The terms typed in `text` (trimmed first), in typed order. */
std::vector<Search::Term> parseTerms (const juce::String& text);

/** A copy of `base` whose terms are replaced by those of `text`; its filters
    and sort stay. */
Search::Query queryFromText (Search::Query base, const juce::String& text);

/** Splits at every `separator` that is not inside a pair of double quotes;
    empty pieces are kept. */
juce::StringArray splitOutsideQuotes (const juce::String& text, juce::juce_wchar separator);
} // namespace SearchFieldParser

/** The search history's rule: at most 5 entries, newest first, no repeats. */
namespace SearchHistoryList
{
constexpr int maximumEntries = 5;

/** The history after a search whose text is `entry`: unchanged for an empty
    text, otherwise the text in front and its older copies removed. */
juce::StringArray withEntry (juce::StringArray history, const juce::String& entry);
} // namespace SearchHistoryList

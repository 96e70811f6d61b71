/*
 * Connects the search field to the manager and the database. A typed search puts its terms on a
 * copy of the manager's current query, resets the manager with it, asks for a block and then
 * stores the text in the history. The removal functions also edit a copy, so nothing changes until
 * the caller uses the result. Completion cuts out the word before the caret and posts it to the
 * database.
 */
#include "SearchFieldQueries.h"

#include "SearchFieldParser.h"

#include <MarlDatabase.h>

SearchFieldQueries::SearchFieldQueries (MarlSearchManager& m, MarlDatabase& db) : manager (m), database (db) {}

// The comparison is case-sensitive, so "QVD:LAB" gives none and is searched like ordinary text.
SearchFieldQueries::Keyword SearchFieldQueries::findKeyword (const juce::String& text)
{
    if (text == "qvd:fullset")
        return Keyword::fullSet;
    if (text == "qvd:lab")
        return Keyword::lab;
    if (text == "qvd:sweepdb")
        return Keyword::sweepDatabase;
    if (text == "qvd:togglesuggestionbox")
        return Keyword::toggleSuggestions;
    if (text == "qvd:buildMiniPlotsForEvery")
        return Keyword::buildMiniPlots;
    return Keyword::none;
}

bool SearchFieldQueries::searchesAfterwards (Keyword keyword)
{
    return keyword == Keyword::none || keyword == Keyword::sweepDatabase || keyword == Keyword::toggleSuggestions;
}

bool SearchFieldQueries::queryWithCurrentTerm (const juce::String& fieldText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (database.getInitState() != MarlDatabase::initStateCompleted)
        return false;

    auto query = SearchFieldParser::queryFromText (manager.query, fieldText);
    // The last-import filter ends with the next typed search.
    query.removeFiltersWithType (Search::Filter::Import);

    // The history gets the text rebuilt from the parsed terms, not the raw field text, so inputs
    // that differ only in extra blanks share one entry.
    const auto text = query.queryText();
    // The reset comes before the block request because it hands the sources their copies of the
    // new query.
    manager.resetSearchQuery (query);
    manager.getNextBlock();

    // Stored once the query is on its way: the write is a round trip to the
    // catalogue that the search need not wait for.
    if (text.isNotEmpty())
    {
        database.setSearchHistory (SearchHistoryList::withEntry (database.getSearchHistory(), text));
        database.writeSearchHistory();
    }
    return true;
}

juce::Range<int> SearchFieldQueries::wordBeingTypedRange (const juce::String& fieldText, int caretPosition)
{
    // A caret outside the text is clamped to its ends, so the range stays valid for substring.
    const int end = juce::jlimit (0, fieldText.length(), caretPosition);
    const auto before = fieldText.substring (0, end);
    // Without a separator the search gives -1 and the word starts at 0. For "dog -ca" with the
    // caret at 7, the blank at 3 gives 4, the loop below skips the "-", and the range is 5 to 7,
    // "ca".
    int start = before.lastIndexOfAnyOf (" ,()\"") + 1;
    // The check against end stops the skipping at the caret, so a lone "-" gives an empty range.
    while (start < end && juce::String ("-!'*").containsChar (before[start]))
        ++start;
    return { start, end };
}

juce::String SearchFieldQueries::wordBeingTyped (const juce::String& fieldText, int caretPosition)
{
    const auto range = wordBeingTypedRange (fieldText, caretPosition);
    return fieldText.substring (range.getStart(), range.getEnd()).toLowerCase();
}

void SearchFieldQueries::postAutocomplete (const juce::String& fieldText, int caretPosition)
{
    database.requestAutocomplete (wordBeingTyped (fieldText, caretPosition));
}

Search::Query SearchFieldQueries::withoutIds (Search::Query query, const juce::StringArray& ids)
{
    // Each id removes at most one thing: a match among the terms ends its turn before the filters
    // and the sort are looked at.
    for (const auto& id : ids)
    {
        auto term = std::find_if (query.terms.begin(), query.terms.end(), [&id] (const Search::Term& t) { return t.id == id; });
        if (term != query.terms.end())
        {
            query.terms.erase (term);
            continue;
        }
        auto filter = std::find_if (query.filters.begin(), query.filters.end(), [&id] (const Search::Filter& f) { return f.id == id; });
        if (filter != query.filters.end())
        {
            query.filters.erase (filter);
            continue;
        }
        if (id == query.sort.id)
            query.sort = {};
    }
    return query;
}

Search::Query SearchFieldQueries::withoutAlternative (Search::Query query, const juce::String& termId, const juce::String& alternativeText)
{
    for (auto& term : query.terms)
    {
        if (term.id != termId)
            continue;
        auto& subs = term.subTerms;
        auto sub = std::find_if (subs.begin(), subs.end(), [&alternativeText] (const Search::Term& s) { return s.text == alternativeText; });
        if (sub == subs.end())
            continue;
        const bool wasFirst = sub == subs.begin();
        subs.erase (sub);
        // The term mirrors its first alternative, so it must follow when that one goes: (a,b)
        // without a takes the text b. The boolean operator comes along too, which keeps a group
        // parsed as excluded excluded.
        if (wasFirst && ! subs.empty())
        {
            term.text = subs.front().text;
            term.operators = subs.front().operators;
        }
        break;
    }
    return query;
}

#pragma once

#include "MarlSearchManager.h"

class MarlDatabase;

/** The search field's side of the controller: the typed text becomes the
    terms of the manager's query (its filters and sort stay), the history is
    kept, hidden maintenance words are recognised, the word being typed is
    posted for completion, and the filter bar's removals edit the query.
    The controller owns one and calls it on the message thread. */
class SearchFieldQueries
{
public:
    /** Neither is owned; both outlive this object. */
    SearchFieldQueries (MarlSearchManager& manager, MarlDatabase& database);

    /** The whole-text maintenance words (exact, untrimmed). */
    enum class Keyword
    {
        none,
        fullSet,           // "qvd:fullset": flip the show-all-metadata flag; no search
        lab,               // "qvd:lab": nothing; no search
        sweepDatabase,     // "qvd:sweepdb": delete sounds without a path; then search
        toggleSuggestions, // "qvd:togglesuggestionbox": flip autocomplete; then search
        buildMiniPlots     // "qvd:buildMiniPlotsForEvery": waveform previews; no search
    };
    static Keyword findKeyword (const juce::String& text);
    /** Whether the keyword's action is followed by a search. */
    static bool searchesAfterwards (Keyword keyword);

    /** Builds the query from the text on top of the manager's filters and
        sort (without the last-import filter), updates and stores the
        history, resets the manager and asks for the first block. Returns
        false, doing nothing, while the database is not ready: the caller
        then hides its spinner. */
    bool queryWithCurrentTerm (const juce::String& fieldText);

    /** Posts the word under the caret (the text from the last blank, comma,
        quote or parenthesis before the caret, without a leading "-" or
        quote) for completion. */
    void postAutocomplete (const juce::String& fieldText, int caretPosition);
    static juce::String wordBeingTyped (const juce::String& fieldText, int caretPosition);
    /** Where that word stands in the text (before its lower-casing): from
        its first character to the caret. */
    static juce::Range<int> wordBeingTypedRange (const juce::String& fieldText, int caretPosition);

    /** The query without the first term, else filter, with each id; an id
        that is the sort's resets the sort. */
    static Search::Query withoutIds (Search::Query query, const juce::StringArray& ids);
    /** The query without the first alternative of that text in the first
        term with that id that has one; the term takes its new first
        alternative's text and operators when the first one went. */
    static Search::Query withoutAlternative (Search::Query query, const juce::String& termId, const juce::String& alternativeText);

private:
    MarlSearchManager& manager;
    MarlDatabase& database;
};

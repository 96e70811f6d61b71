#pragma once

#include "ListenerRegistrations.h"
#include "SearchFieldHost.h"
#include "SearchQuery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CollectionsComponent;
class FilterTag;
class MarlDatabase;
class MarlSearchManager;
class ResultsComponent;
class SearchField;
class SearchFieldQueries;
class WaveformPreviewBuilder;

/** The search field as the running application connects it: Return runs a
    hidden maintenance word or the search (spinner, deselection, focus to the
    results), the clear button follows the text and empties it, each query
    rebuilds the filter bubbles, and removing a bubble, an alternative or all
    filters edits the query, writes its text back into the field and searches
    again. The controller owns one, made after the panels it names; it
    listens to the field's text box itself. Message thread only. */
class SearchFieldWiring : private juce::TextEditor::Listener
{
public:
    /** The panels and objects it connects; none is owned, all outlive it. */
    struct Parts
    {
        SearchField& field;
        juce::Button& clearButton;
        MarlSearchManager& manager;
        MarlDatabase& database;
        SearchFieldQueries& queries;
        ResultsComponent& results;
        CollectionsComponent& collections;
    };

    SearchFieldWiring (Parts parts, SearchFieldHost& host);
    ~SearchFieldWiring() override;

    /** The field's text changed: the clear button is enabled exactly while
        there is text. */
    void textChanged();
    /** Return in the field: a hidden word's action, then (unless the word
        ends there) the search. */
    void returnPressed();
    /** Builds and runs the query from the field's text on top of the stored
        filters and sort, then stops playback when the settings ask for it
        and rebuilds the filter bubbles. False, doing nothing, while the
        catalogue is not ready. */
    bool queryWithCurrentTerm();
    /** Puts the text into the field (the clear button follows) and runs it. */
    void triggerSearch (const juce::String& text);
    /** The clear button: empties the field and runs the empty search. */
    void clearSearch();
    /** Runs a query the program made (an import's results under their
        "Import" filter) as it stands and shows its filter bubbles; the
        field keeps its text, and the next typed search drops the filter. */
    void runQuery (const Search::Query& query);
    /** The first results of a search arrived: the spinner goes. */
    void resultsArrived();

    /** The filter bar's and the empty-results view's removals. */
    void tagRemoved (std::shared_ptr<FilterTag> tag);
    void orTermRemoved (const juce::String& termId, const juce::String& alternativeText);
    void clearFilters();

    /** The builder of the last "qvd:buildMiniPlotsForEvery" (null before). */
    WaveformPreviewBuilder* getPreviewBuilder() const noexcept { return previewBuilder.get(); }

private:
    /** Installs the query, writes its text into the field and searches
        again from the field. */
    void searchAgainWith (const Search::Query& query);
    void buildPreviews();

    void textEditorTextChanged (juce::TextEditor&) override { textChanged(); }
    void textEditorReturnKeyPressed (juce::TextEditor&) override { returnPressed(); }

    Parts parts;
    SearchFieldHost& host;
    std::unique_ptr<WaveformPreviewBuilder> previewBuilder;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchFieldWiring)
};

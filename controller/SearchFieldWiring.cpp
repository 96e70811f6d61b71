/*
 * Connects the search box, the clear button, the filter bubbles and the collections panel to the
 * search manager. Typed text goes through queryWithCurrentTerm, which builds on the query the
 * manager already stores. Removing a bubble, an alternative or all filters edits a copy of that
 * query, and searchAgainWith installs the copy, writes its text into the box and searches from
 * there. runQuery skips the box and runs a ready-made query. The constructor puts callbacks into
 * the panels and the destructor replaces them, so the panels must still exist when this object
 * goes.
 */
#include "SearchFieldWiring.h"

#include "CollectionsComponent.h"
#include "FilterTagsComponent.h"
#include "MarlDatabase.h"
#include "MarlSearchManager.h"
#include "Options.h"
#include "ResultsComponent.h"
#include "SearchField.h"
#include "SearchFieldQueries.h"
#include "WaveformPreviewBuilder.h"

SearchFieldWiring::SearchFieldWiring (Parts p, SearchFieldHost& h) : parts (p), host (h)
{
    auto& tags = parts.results.filterTags;
    tags.tagWasRemoved = [this] (std::shared_ptr<FilterTag> tag) { tagRemoved (std::move (tag)); };
    tags.orTermWasRemoved = [this] (juce::String termId, juce::String text) { orTermRemoved (termId, text); };
    parts.results.onClearFilters = [this] { clearFilters(); };
    parts.clearButton.onClick = [this] { clearSearch(); };
    registrations.listen (parts.field.searchBox, static_cast<juce::TextEditor::Listener*> (this));
    // No text event has come yet, so the button's first state is set by hand.
    textChanged();
}

SearchFieldWiring::~SearchFieldWiring()
{
    registrations.clear();
    auto& tags = parts.results.filterTags;
    // Empty functions rather than null ones: calling a null std::function throws, while these do
    // nothing if a bubble is removed later.
    tags.tagWasRemoved = [] (std::shared_ptr<FilterTag>) {};
    tags.orTermWasRemoved = [] (juce::String, juce::String) {};
    parts.results.onClearFilters = [] {};
    // Null is enough here, because juce::Button tests onClick before calling it.
    parts.clearButton.onClick = nullptr;
}

void SearchFieldWiring::textChanged()
{
    parts.clearButton.setEnabled (parts.field.searchBox.getText().isNotEmpty());
}

void SearchFieldWiring::returnPressed()
{
    JUCE_ASSERT_MESSAGE_THREAD
    using Keyword = SearchFieldQueries::Keyword;
    const auto keyword = SearchFieldQueries::findKeyword (parts.field.searchBox.getText());
    switch (keyword)
    {
        case Keyword::fullSet: host.toggleShowAllFields(); break;
        case Keyword::sweepDatabase: parts.database.deleteSoundsWithoutPath(); break;
        case Keyword::toggleSuggestions:
        {
            // Read before the write, so the message names the new state: if it was on, false is
            // stored and the text says "Autocomplete Disabled."
            const bool wasOn = Options::autocompleteEnabled();
            Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, ! wasOn);
            MessageDialog::Options options;
            options.title = "Autocomplete";
            options.message = juce::String (wasOn ? "Autocomplete Disabled." : "Autocomplete Enabled.") + " Please restart.";
            host.showMessage (options.withConfirmButton ("Got it"));
            break;
        }
        case Keyword::buildMiniPlots: buildPreviews(); break;
        case Keyword::lab:
        case Keyword::none: break;
    }
    // A hidden word ends here unless searchesAfterwards names it; in that case its action has run
    // and the box's text is searched as well.
    if (keyword != Keyword::none && ! SearchFieldQueries::searchesAfterwards (keyword))
        return;

    // Shown before the query starts, so that results arriving during the call can still hide it.
    // Set afterwards, it would stay on.
    parts.field.busySpinner.setVisible (true);
    parts.results.table.deselectAllRows();
    parts.results.table.repaint();
    // Without a catalogue no search runs, so no results would take the
    // spinner away.
    if (! queryWithCurrentTerm())
        resultsArrived();
    textChanged();
    host.moveFocusFromSearchField();
    host.layOut();
}

bool SearchFieldWiring::queryWithCurrentTerm()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! parts.queries.queryWithCurrentTerm (parts.field.searchBox.getText()))
        return false;
    if (Options::stopPlaybackOnSearch())
        host.stopPlaybackForSearch();
    // Built from the manager's query after it has been updated, so the bubbles match the search
    // that runs and not the previous one.
    parts.results.filterTags.updateFilterTagsFromQuery (parts.manager.query, &parts.database);
    return true;
}

void SearchFieldWiring::triggerSearch (const juce::String& text)
{
    parts.field.searchBox.replaceText (text);
    queryWithCurrentTerm();
    host.layOut();
}

void SearchFieldWiring::clearSearch()
{
    parts.field.searchBox.replaceText ({});
    queryWithCurrentTerm();
    textChanged();
}

void SearchFieldWiring::runQuery (const Search::Query& query)
{
    // The text box is left alone, so the query runs exactly as given.
    JUCE_ASSERT_MESSAGE_THREAD
    parts.manager.resetSearchQuery (query);
    parts.manager.getNextBlock();
    parts.results.filterTags.updateFilterTagsFromQuery (parts.manager.query, &parts.database);
    host.layOut();
}

void SearchFieldWiring::resultsArrived()
{
    parts.field.busySpinner.setVisible (false);
}

void SearchFieldWiring::searchAgainWith (const Search::Query& query)
{
    // The order matters. The filters and sort must be stored first because queryWithCurrentTerm
    // builds on them, and the box must then receive the new text because the terms are read from
    // it. With the old text left in place, a removed term would come straight back.
    parts.manager.resetSearchQuery (query);
    parts.field.searchBox.replaceText (parts.manager.query.queryText());
    queryWithCurrentTerm();
    host.layOut();
}

void SearchFieldWiring::tagRemoved (std::shared_ptr<FilterTag> tag)
{
    if (tag == nullptr)
        return;
    // An edited copy; the manager's query does not change until searchAgainWith installs it.
    const auto query = SearchFieldQueries::withoutIds (parts.manager.query, tag->ids);
    switch (tag->type)
    {
        case FilterTags::sort:
            // The table forgets its sort column and stores the empty sort.
            parts.results.resetSort();
            break;
        case FilterTags::collections:
            // The panel's scope decides the collection filters: back to all.
            parts.collections.searchAllCollections();
            parts.collections.updateSearchFiltersForCurrentSelections();
            // The edited copy is not used for this kind of tag: the panel's update takes the place
            // of searchAgainWith.
            return;
        case FilterTags::searchTerm:
        case FilterTags::filter: break;
    }
    searchAgainWith (query);
}

void SearchFieldWiring::orTermRemoved (const juce::String& termId, const juce::String& alternativeText)
{
    searchAgainWith (SearchFieldQueries::withoutAlternative (parts.manager.query, termId, alternativeText));
}

void SearchFieldWiring::clearFilters()
{
    auto query = parts.manager.query;
    // Decided before the filters are cleared, since afterwards the size is 0. A lone collection
    // filter gives true; a collection filter beside an import filter gives false, and the panel's
    // selection is then left alone.
    const bool onlyACollection = query.filters.size() == 1 && query.filters.front().type == Search::Filter::Collection;
    query.filters.clear();
    query.terms.clear();
    searchAgainWith (query);
    if (onlyACollection)
    {
        parts.collections.searchAllCollections();
        parts.collections.updateSearchFiltersForCurrentSelections();
    }
}

void SearchFieldWiring::buildPreviews()
{
    juce::Array<MarlSound> sounds;
    {
        // The list is shared with the search, so it is copied under its lock, and the builder then
        // works on its own sounds without holding up new results.
        const juce::ScopedLock sl (parts.manager.results.getLock());
        for (const auto& sound : parts.manager.results)
            sounds.add (MarlSound (sound));
    }
    auto& database = parts.database;
    // The callback captures the database, which outlives this object, and not this object itself.
    // The assignment destroys the builder of an earlier request.
    previewBuilder = std::make_unique<WaveformPreviewBuilder> (sounds, [&database] (MarlSound* sound, int field, const juce::String& text, bool clean) {
        if (sound != nullptr)
            database.updateMetadataField (*sound, field, text, clean);
    });
    previewBuilder->start();
}

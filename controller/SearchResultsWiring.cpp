#include "SearchResultsWiring.h"

#include "MarlComponent.h"

SearchResultsWiring::SearchResultsWiring (MarlComponent& o) : owner (o)
{
    // The results table hears each answer first, the session tracker last.
    auto& search = owner.searchManager;
    registrations.listen (search, static_cast<MarlSearchListener*> (&owner.resultsComponent));
    registrations.listen (search, static_cast<MarlSearchListener*> (this));
    registrations.listen (search, static_cast<MarlSearchListener*> (&owner.searchSessionTracker));
    // A new selection shows in the inspector; a new target reaches the results.
    owner.resultsComponent.onSelectionChanged = [&o] { o.updateMetadataComponent(); };
    owner.resultsComponent.onTargetChanged = [&o] { o.targetChanged(); };
}

SearchResultsWiring::~SearchResultsWiring()
{
    registrations.clear();
}

void SearchResultsWiring::startingNewSearch (const Search::Query&)
{
    // The inspector shows nothing of the previous search's sounds; the
    // results that arrive show the selection again.
    owner.metaDataComponent.clearSound();
}

void SearchResultsWiring::searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager*)
{
    // The results stay in the search manager's list, which the results
    // table reads; a copy here would cost time in proportion to every row
    // found so far, at every block.
    juce::ignoreUnused (results);
    auto& o = owner;
    if (! o.startup.hasFlag (StartupSequence::databaseLoadedBit))
        return;
    o.statusBar.updateUI();
    o.updateMetadataComponent();
    if (o.searchFieldWiring != nullptr)
        o.searchFieldWiring->resultsArrived();
    o.startup.resultsArrived();
    // What else the answer changed on screen (the inspector, the field's
    // spinner) is painted now, not at the window's next frame tick. The
    // results table, told first, has already drawn its first rows itself
    // (ResultsComponent::displayCurrentResults).
    if (auto* peer = o.getPeer())
        peer->performAnyPendingRepaintsNow();
}

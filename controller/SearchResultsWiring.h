#pragma once

#include "ListenerRegistrations.h"
#include "MarlSearchListener.h"

class MarlComponent;

/** The search's notices as the controller's panels follow them: a new
    search clears the inspector; each answer (once the catalogue is loaded)
    refreshes the status bar and the inspector, hides the field's spinner,
    marks the first results during start-up and paints what it changed at
    once. The results stay in the search manager's list, which the results
    table reads.

    It also registers the search manager's other two listeners, the results
    table before it and the session tracker after it, and hands the results
    table's selection to the inspector and its target to the controller.
    The controller makes it where the search manager's listeners are wired.
    Message thread only. */
class SearchResultsWiring : public MarlSearchListener
{
public:
    explicit SearchResultsWiring (MarlComponent& owner);
    ~SearchResultsWiring() override;

    void startingNewSearch (const Search::Query& query) override;
    void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager* manager) override;

private:
    MarlComponent& owner;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (SearchResultsWiring)
};

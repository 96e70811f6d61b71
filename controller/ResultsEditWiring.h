#pragma once

#include <juce_events/juce_events.h>

class MetaDataComponent;
class ResultsComponent;

/** Keeps the results table and the inspector in step after edits: an edit
    in the table's inline editor repaints both and rebuilds the inspector's
    entries, an edit in the inspector repaints the table, and the path
    remapper's rewrite of result paths reloads the current row. The
    controller owns one; it listens from construction to the two panels and,
    once the search sources are set up, to the remapper. Message thread. */
class ResultsEditWiring : private juce::ChangeListener
{
public:
    /** Neither is owned; both outlive this object. */
    ResultsEditWiring (ResultsComponent& results, MetaDataComponent& inspector);
    ~ResultsEditWiring() override;

    /** Starts listening to the path remapper's updater (once). */
    void listenToRemapper();
    bool isListeningToRemapper() const noexcept { return remapperUpdater != nullptr; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    ResultsComponent& results;
    MetaDataComponent& inspector;
    juce::ChangeBroadcaster* remapperUpdater = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultsEditWiring)
};

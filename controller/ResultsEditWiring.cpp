/*
 * Redraws the results table and the inspector when metadata or remapped paths change. One callback
 * serves three broadcasters and tells them apart by address.
 */
#include "ResultsEditWiring.h"

#include "MetaDataComponent.h"
#include "Remapper.h"
#include "ResultsComponent.h"

ResultsEditWiring::ResultsEditWiring (ResultsComponent& r, MetaDataComponent& i) : results (r), inspector (i)
{
    results.metadataEditBroadcaster.addChangeListener (this);
    inspector.editBroadcaster.addChangeListener (this);
}

ResultsEditWiring::~ResultsEditWiring()
{
    results.metadataEditBroadcaster.removeChangeListener (this);
    inspector.editBroadcaster.removeChangeListener (this);
    // The remapper may already be gone here, so it is looked up again without creating it; the
    // stored pointer is only compared, never dereferenced.
    if (remapperUpdater != nullptr)
        if (auto* remapper = Remapper::getInstanceWithoutCreating())
            remapper->updater.removeChangeListener (this);
}

void ResultsEditWiring::listenToRemapper()
{
    // Repeated calls have no effect after the first.
    if (remapperUpdater != nullptr)
        return;
    auto& updater = Remapper::getInstance()->updater;
    updater.addChangeListener (this);
    remapperUpdater = &updater;
}

void ResultsEditWiring::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &inspector.editBroadcaster)
    {
        // The edit came from the inspector, so only the results need drawing.
        results.repaint();
        return;
    }
    if (source == &results.metadataEditBroadcaster)
    {
        results.repaint();
        inspector.repaint();
        inspector.updateEntries();
        return;
    }
    if (source != nullptr && source == remapperUpdater)
    {
        // The walk rewrote paths and missing marks of rows that may be on
        // screen already: they are drawn again, besides the selected row's
        // reload.
        results.reloadRow();
        results.table.repaint();
    }
}

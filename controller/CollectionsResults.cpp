/*
 * Answers the results table's questions about collections by asking the panel or its tree,
 * wrapping the trees it gets in CollectionInfo.
 */
#include "CollectionsResults.h"

#include "CollectionsComponent.h"

CollectionInfo CollectionsResults::getCurrentTarget()
{
    if (auto* item = panel.tree.getCurrentTargetItem())
        return CollectionInfo (item->getCollectionTree());
    // Without a target the caller gets a CollectionInfo over an invalid ValueTree, so it has to
    // check what it received.
    return CollectionInfo (juce::ValueTree());
}

juce::Array<CollectionInfo> CollectionsResults::getSelectedCollections()
{
    juce::Array<CollectionInfo> selected;
    // Null entries are skipped, and with nothing selected the array is empty.
    for (auto* item : panel.tree.getSelectedTreeItems())
        if (item != nullptr)
            selected.add (CollectionInfo (item->getCollectionTree()));
    return selected;
}

CollectionInfo CollectionsResults::getCollectionInfo (const juce::String& id)
{
    return CollectionInfo (panel.tree.getCollectionInfo (id));
}

CollectionInfo CollectionsResults::getRootCollection()
{
    return panel.getRootCollection();
}

void CollectionsResults::selectAndRevealCollection (const juce::String& id)
{
    panel.tree.selectAndRevealCollection (id);
}

CollectionInfo CollectionsResults::addNewCollection (const juce::String& name, const juce::String& parentId)
{
    // The first of the three flags is false here, while the createCollection command passes true
    // for it.
    return panel.addNewCollection (name, parentId, {}, -1, false, true, true);
}

void CollectionsResults::searchAllCollections()
{
    panel.searchAllCollections();
}

void CollectionsResults::updateSearchFiltersForCurrentSelections()
{
    panel.updateSearchFiltersForCurrentSelections();
}

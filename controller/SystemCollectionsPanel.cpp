/*
 * Keeps the system section and its direct children as a tree in memory and writes additions and
 * removals through to the catalogue. Lookups go through getCollectionNode, which calls load, so
 * the first use reads the catalogue and a failed read is tried again at the next one. Edits change
 * the tree first, then refresh the parent's child ids, then save.
 */
#include "SystemCollectionsPanel.h"

#include "CollectionConstants.h"
#include "MarlLogger.h"

SystemCollectionsPanel::SystemCollectionsPanel (ScanCatalogue& c) : catalogue (c)
{
    root.setCollectionId (CollectionInfoConstants::sectionIdRoot);
}

bool SystemCollectionsPanel::load()
{
    if (loaded)
        return true;

    const auto systemCollections = catalogue.getSystemCollectionsThreadSafe();
    if (! systemCollections.has_value())
        return false;

    CollectionInfo system;
    for (auto& c : *systemCollections)
        if (c.collectionId() == CollectionInfoConstants::sectionIdSystem)
            system = c;

    // No section is stored yet: one is made and saved, so later additions have a parent to go
    // under.
    if (system.collectionId().isEmpty())
    {
        system.setCollectionId (CollectionInfoConstants::sectionIdSystem);
        system.setUserId (CollectionInfoFields::systemCollectionUserId);
        system.setName ("System Collections");
        catalogue.saveUserCollection (system, false, false);
    }
    else if (! system.childIds().isEmpty())
    {
        // A value tree can have only one parent, so each child is added as a copy.
        if (const auto children = catalogue.getCollectionsByIdsThreadSafe (system.childIds()))
            for (const auto& child : *children)
                system.getTree().appendChild (child.getTree().createCopy(), nullptr);
    }

    // The old section goes first, so a reload does not leave two. A failed read returns before
    // this point and keeps the tree as it was.
    root.getTree().removeAllChildren (nullptr);
    root.getTree().appendChild (system.getTree(), nullptr);
    loaded = true;
    return true;
}

juce::ValueTree SystemCollectionsPanel::getCollectionNode (const juce::String& collectionId)
{
    load();
    // An empty id means the root here, whereas addNewCollection turns an empty parent id into the
    // system section before it asks.
    if (collectionId.isEmpty() || collectionId == CollectionInfoConstants::sectionIdRoot)
        return root.getTree();
    return CollectionInfo::findChildTreeById (root.getTree(), collectionId);
}

CollectionInfo SystemCollectionsPanel::getRootCollection()
{
    load();
    return root;
}

CollectionInfo SystemCollectionsPanel::addNewCollection (const juce::String& name, const juce::String& parentId,
                                                         const juce::File& folder, int index, bool, bool, bool)
{
    auto parentNode = getCollectionNode (parentId.isEmpty() ? CollectionInfoConstants::sectionIdSystem : parentId);
    if (! parentNode.isValid())
    {
        MarlLogger::getInstance().logError ("SystemCollectionsPanel::addNewCollection:", "No collection " + parentId);
        return {};
    }

    CollectionInfo parent (parentNode);
    CollectionInfo created;
    created.setName (name);
    created.setUserId (parent.userId());
    created.setCollectionId (juce::Uuid().toString());
    if (folder != juce::File())
        created.setWatchedPath (folder.getFullPathName());
    // An index that is negative or past the end appends the child. The parent's ids are refreshed
    // after the insertion, so that the parent saved below lists the new collection.
    parentNode.addChild (created.getTree(), index, nullptr);
    parent.updateChildIds();

    catalogue.saveUserCollection (created, false, false);
    catalogue.saveUserCollection (parent, false, false);
    return created;
}

bool SystemCollectionsPanel::removeCollection (const juce::String& collectionId)
{
    auto node = getCollectionNode (collectionId);
    // An empty id also resolves to the root, so it is refused here too.
    if (! node.isValid() || node == root.getTree())
        return false;
    // Fetched before the removal, since a detached node has no parent; the node itself stays valid
    // for the delete below.
    auto parentNode = node.getParent();
    parentNode.removeChild (node, nullptr);
    CollectionInfo parent (parentNode);
    parent.updateChildIds();
    catalogue.saveUserCollection (parent, false, false);
    catalogue.deleteUserCollections ({ CollectionInfo (node) });
    return true;
}

void SystemCollectionsPanel::markCollectionsNeedRescan (const juce::StringArray& ids, bool stale)
{
    for (auto& id : ids)
    {
        auto node = getCollectionNode (id);
        if (node.isValid())
            node.setProperty (CollectionInfoFields::needsRescanProperty, stale, nullptr);
    }
}

void SystemCollectionsPanel::refreshCollectionsTree (bool)
{
    loaded = false;
    load();
}

void SystemCollectionsPanel::triggerNewSearchWithCurrentSelections()
{
    onSearchNeeded();
}

void SystemCollectionsPanel::queueCollectionToBeDeleted (juce::ValueTree node)
{
    // Only system collections live here; they go from the catalogue at once.
    removeCollection (CollectionInfo (node).collectionId());
}

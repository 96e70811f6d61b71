#pragma once

#include "collections/CollectionInfo.h"

#include <juce_data_structures/juce_data_structures.h>

class FolderWatcher;

/** What the scanners need of the collections panel and the collection tree
    it shows: creating and removing collections, the rescan marks, refreshes,
    and lookups of collection nodes. All calls on the message thread (or
    under the message-thread lock). */
class ScanCollectionsPanel
{
public:
    virtual ~ScanCollectionsPanel() = default;

    /** Creates a local collection under `parentId` ("syc" when empty) at
        `index` (-1: at the end); a record with an empty collection id when
        nothing was created. */
    virtual CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId, const juce::File& folder,
                                             int index, bool reveal, bool refreshParent, bool refreshFilters) = 0;

    /** Removes the collection from the tree (system ones from the database at
        once, others through the collection cache); false when none has that id. */
    virtual bool removeCollection (const juce::String& collectionId) = 0;

    /** Sets "needsRescan" on the nodes with those ids. */
    virtual void markCollectionsNeedRescan (const juce::StringArray& ids, bool stale) = 0;

    virtual void refreshCollectionsTree (bool restoreState) = 0;

    /** Rebuilds the search filters at most once per 1500 ms. */
    virtual void triggerNewSearchWithCurrentSelections() = 0;

    /** The root of the tree shown (holds the system section and below it the
        watched folders). */
    virtual CollectionInfo getRootCollection() = 0;

    /** The node with that id; the root for an empty id or the root's id; an
        invalid tree when none has it. */
    virtual juce::ValueTree getCollectionNode (const juce::String& collectionId) = 0;

    /** Hands a user-owned collection to the collection cache for deletion on
        the server at the next sync. */
    virtual void queueCollectionToBeDeleted (juce::ValueTree node) = 0;

    /** Tree items stop mirroring single child changes between these calls. */
    virtual void beginBatchChange() {}
    virtual void endBatchChange() {}

    /** The panel's pointer to the watcher (null until scanning begins). */
    virtual void setFolderWatcher (FolderWatcher* watcher) { juce::ignoreUnused (watcher); }
};

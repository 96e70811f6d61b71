#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class CollectionInfo;
class MarlSound;

namespace CollectionInfoFields
{
/** Upload state of the membership of sounds in a collection: `synced` means
    the given sounds are now in step with the cloud; any other value means
    they still have to be uploaded. */
enum MetadataSyncState
{
    needsSync = 0,
    synced = 1
};
} // namespace CollectionInfoFields

/** Everything the collection cache and its sync handlers read from and write
    to the catalogue. Implemented by the database object; every operation is
    called on the message thread. */
class CollectionCacheSaver
{
public:
    virtual ~CollectionCacheSaver() = default;

    /** Saves the collection and every node below it, then moves it to the
        front of the parent's children. */
    virtual bool saveCollectionToParent (const CollectionInfo& collection, const CollectionInfo& parent) = 0;
    /** Every document of the signed-in user's collections, parsed. */
    virtual juce::Array<CollectionInfo> getUserCollections() = 0;
    /** Every document of the system collections, parsed. */
    virtual juce::Array<CollectionInfo> getSystemCollections() = 0;
    /** Deletes the collection's own document and the references to it (its
        memberships, the parents' child lists, sounds held by nothing else).
        Nodes below it in memory are not touched: they are the caller's to
        move or delete. False when the catalogue refused the write. */
    virtual bool removeCollection (const CollectionInfo& collection) = 0;
    /** Saves the collection alone; a heading without a parent goes under the
        root. False when the catalogue refused the write. */
    virtual bool updateCollection (const CollectionInfo& collection) = 0;
    /** Hands the next batch of the collection's sounds that wait for upload
        to the callback before returning; the bool is true for the last batch.
        Returns false, without calling the callback, when the batch can't be
        read (no connection, a driver error, no collection id). */
    virtual bool getNextBatchOfSoundsToSync (const juce::String& collectionId,
                                             std::function<void (juce::Array<MarlSound>, bool)> callback) = 0;
    /** Forgets the open batch cursor of the collection. */
    virtual void clearSyncCursorForCollection (const juce::String& collectionId) = 0;
    /** Stores the sounds for the collection's user and marks them synced.
        Sounds that still wait to upload a local change of this collection
        keep their stored state. False when a write failed. */
    virtual bool updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool flush) = 0;
    /** Takes the collection out of the sounds with those ids, except sounds
        that still wait to upload a local change of this collection. False
        when the write failed. */
    virtual bool removeCollectionMembers (const CollectionInfo& collection, const juce::StringArray& soundIds) = 0;
    /** Clears (synced) or sets the collection's upload flag on the sounds;
        with deleteUnused, then deletes the sounds that no collection holds. */
    virtual void updateMetadataSyncState (const juce::Array<MarlSound>& sounds,
                                          const CollectionInfo& collection,
                                          CollectionInfoFields::MetadataSyncState state,
                                          bool deleteUnused) = 0;
    /** True once the catalogue is ready for use. */
    virtual bool isReady() const = 0;
    /** The root of the user's tree; a new empty record when it cannot be read. */
    virtual CollectionInfo getRootUserCollection() = 0;
    /** Makes sure the user's tree has its root document. */
    virtual bool createRootCollections() = 0;
};

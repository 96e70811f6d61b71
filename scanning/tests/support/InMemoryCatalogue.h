#pragma once

#include "ScanCatalogue.h"
#include "ScanCollectionsPanel.h"

#include <atomic>

namespace scanning::test
{
/** A catalogue held in memory with the store's upsert rules: a queued record
    replaces the fields of the stored sound with the same user and uuid (or
    path), and its "userLib" ids are added to the stored ones. Thread-safe. */
class InMemoryCatalogue : public ScanCatalogue
{
public:
    juce::String getCurrentDatabaseName() const override { return "holtHarkwell_test"; }
    void addQueuedSound (const MarlSound& sound) override;
    bool flushToMongo (const juce::String& databaseName) override;
    MarlSound findDocument (const juce::String& uuid, const juce::String& filePath) override;
    void saveUserCollection (CollectionInfo collection, bool recursive, bool matchByIdOnly) override;
    std::optional<juce::Array<MarlSound>> getSoundsInCollectionByIdThreadSafe (const juce::String& collectionId) override;
    FolderCollectionResult findCollectionsForFoldersWithMissing (const juce::StringArray& folderPaths) override;
    std::optional<juce::Array<CollectionInfo>> getCollectionsByIdsThreadSafe (const juce::StringArray& ids) override;
    std::optional<juce::Array<CollectionInfo>> getSystemCollectionsThreadSafe() override;
    CollectionInfo findCollectionForFolder (const juce::String& folderPath) override;
    void updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool markSynced) override;
    void removeSoundsByIdFromCollectionAsync (const CollectionInfo& collection, const juce::StringArray& soundIds, bool markForSync) override;
    bool deleteUserCollections (const juce::Array<CollectionInfo>& collections) override;

    /** Stored sound documents (copies). */
    juce::Array<juce::ValueTree> getSounds() const;
    /** Stored sounds whose "userLib" holds the id. */
    juce::Array<juce::ValueTree> soundsIn (const juce::String& collectionId) const;
    /** The stored sound with that path, or an invalid tree. */
    juce::ValueTree soundAt (const juce::String& path) const;
    juce::Array<juce::ValueTree> getCollections() const;
    int getNumQueued() const;

    std::atomic<bool> failFlushes { false };
    std::atomic<int> numFlushes { 0 };

private:
    int indexOfMatch (const juce::ValueTree& record) const;

    mutable juce::CriticalSection lock;
    juce::Array<juce::ValueTree> sounds;
    juce::Array<juce::ValueTree> collections;
    juce::Array<MarlSound> queue;
};

/** A collections panel over a real collection tree (root, system section),
    storing what it creates in the catalogue. Message thread only. */
class FakeCollectionsPanel : public ScanCollectionsPanel
{
public:
    explicit FakeCollectionsPanel (InMemoryCatalogue& catalogue);

    CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId, const juce::File& folder,
                                     int index, bool, bool, bool) override;
    bool removeCollection (const juce::String& collectionId) override;
    void markCollectionsNeedRescan (const juce::StringArray& ids, bool stale) override;
    void refreshCollectionsTree (bool) override { ++refreshes; }
    void triggerNewSearchWithCurrentSelections() override { ++searches; }
    CollectionInfo getRootCollection() override { return root; }
    juce::ValueTree getCollectionNode (const juce::String& collectionId) override;
    void queueCollectionToBeDeleted (juce::ValueTree node) override { queuedForDeletion.add (node); }

    /** The names of the children of a node, in order. */
    juce::StringArray childNames (const juce::String& collectionId);

    CollectionInfo root;
    juce::Array<juce::ValueTree> queuedForDeletion;
    int refreshes = 0, searches = 0;

private:
    InMemoryCatalogue& catalogue;
};
} // namespace scanning::test

#pragma once

#include "ScanCatalogue.h"

class MarlDatabase;

/** The scanners' catalogue over the application's database object: the
    store's queue, lookups and collection operations, plus the watched-folder
    reads (sounds of a collection, collections of folders, system
    collections), each with a pooled client of its own so that worker threads
    never touch the message-thread client. The database object must outlive
    this adapter. */
class MarlDatabaseScanCatalogue : public ScanCatalogue
{
public:
    explicit MarlDatabaseScanCatalogue (MarlDatabase& database);

    juce::String getCurrentDatabaseName() const override;
    void addQueuedSound (const MarlSound& sound) override;
    /** Moves each record into the store's queue instead of copying its tree. */
    void addQueuedSounds (std::vector<MarlSound>& sounds) override;
    bool flushToMongo (const juce::String& databaseName) override;
    MarlSound findDocument (const juce::String& uuid, const juce::String& filePath) override;
    void saveUserCollection (CollectionInfo collection, bool recursive, bool matchByIdOnly) override;
    std::optional<juce::Array<MarlSound>> getSoundsInCollectionByIdThreadSafe (const juce::String& collectionId) override;
    std::optional<std::vector<StoredFileState>> getSoundFileStatesInCollectionThreadSafe (const juce::String& collectionId) override;
    std::optional<juce::Array<MarlSound>> getSoundsAtPathsInCollectionThreadSafe (const juce::String& collectionId,
                                                                                  const juce::StringArray& paths) override;
    FolderCollectionResult findCollectionsForFoldersWithMissing (const juce::StringArray& folderPaths) override;
    std::optional<juce::Array<CollectionInfo>> getCollectionsByIdsThreadSafe (const juce::StringArray& ids) override;
    std::optional<juce::Array<CollectionInfo>> getSystemCollectionsThreadSafe() override;
    CollectionInfo findCollectionForFolder (const juce::String& folderPath) override;
    void updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool markSynced) override;
    void removeSoundsByIdFromCollectionAsync (const CollectionInfo& collection, const juce::StringArray& soundIds, bool markForSync) override;
    bool deleteUserCollections (const juce::Array<CollectionInfo>& collections) override;

    /** The import's record: the "misc" document with the key
        "importInProgress", its text in "value"; a pooled client of its own. */
    juce::String loadImportProgress() override;
    bool saveImportProgress (const juce::String& record) override;
    void clearImportProgress() override;

private:
    /** True when start-up has reached the catalogue (state 4 or later), a
        database is chosen and the pool exists. */
    bool storeAvailable() const;

    MarlDatabase& database;

    JUCE_DECLARE_NON_COPYABLE (MarlDatabaseScanCatalogue)
};

#pragma once

#include "DatabaseFieldNames.h"
#include "collections/CollectionInfo.h"
#include "sound/MarlSound.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <set>

/** The catalogue operations that the import scanner, the CSV importer and the
    folder watcher use. MarlDatabaseScanCatalogue implements it over the
    catalogue's database object; tests use an in-memory catalogue.

    Threads: the "ThreadSafe" reads, findCollectionsForFoldersWithMissing and
    getCurrentDatabaseName may be called on any thread; addQueuedSound,
    flushToMongo and findDocument on the importer threads (serialised by the
    store); the others on the message thread. */
class ScanCatalogue
{
public:
    virtual ~ScanCatalogue() = default;

    /** Which of the asked folder paths are watched by a system collection. */
    struct FolderCollectionResult
    {
        juce::Array<CollectionInfo> found;
        juce::StringArray missing;
    };

    virtual juce::String getCurrentDatabaseName() const = 0;

    /** Queues a copy of the record for the next bulk upsert. */
    virtual void addQueuedSound (const MarlSound& sound) = 0;

    /** Writes the queued records into the named database; false when the
        write failed (the records are then not stored). */
    virtual bool flushToMongo (const juce::String& databaseName) = 0;

    /** The catalogued sound with that uuid, else with that path; a record
        without fields when none matches. */
    virtual MarlSound findDocument (const juce::String& uuid, const juce::String& filePath) = 0;

    virtual void saveUserCollection (CollectionInfo collection, bool recursive, bool matchByIdOnly) = 0;

    /** The records of a collection ("userLib" holds the id); nothing when they
        cannot be read. Never uses the message-thread client. */
    virtual std::optional<juce::Array<MarlSound>> getSoundsInCollectionByIdThreadSafe (const juce::String& collectionId) = 0;

    /** What a rescan compares of a collection's records: their path, file
        time, multi-mono set and ids, without the rest of their fields (the
        default reads the whole records); nothing when they cannot be read. */
    virtual std::optional<juce::Array<MarlSound>> getSoundFileStatesInCollectionThreadSafe (const juce::String& collectionId)
    {
        return getSoundsInCollectionByIdThreadSafe (collectionId);
    }

    /** The whole records of a collection at those paths (the default filters
        the whole collection); nothing when they cannot be read. */
    virtual std::optional<juce::Array<MarlSound>> getSoundsAtPathsInCollectionThreadSafe (const juce::String& collectionId,
                                                                                          const juce::StringArray& paths);

    virtual FolderCollectionResult findCollectionsForFoldersWithMissing (const juce::StringArray& folderPaths) = 0;

    virtual std::optional<juce::Array<CollectionInfo>> getCollectionsByIdsThreadSafe (const juce::StringArray& ids) = 0;

    virtual std::optional<juce::Array<CollectionInfo>> getSystemCollectionsThreadSafe() = 0;

    /** The watched collection of a folder (exact path), or an empty record.
        Never waits for a client. */
    virtual CollectionInfo findCollectionForFolder (const juce::String& folderPath) = 0;

    /** Stores the sounds as members of the collection (bulk upsert and flush). */
    virtual void updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool markSynced) = 0;

    /** Takes the collection out of the "userLib" of the sounds with those ids,
        in the background. */
    virtual void removeSoundsByIdFromCollectionAsync (const CollectionInfo& collection, const juce::StringArray& soundIds, bool markForSync) = 0;

    /** Deletes system collections and their references; false on failure. */
    virtual bool deleteUserCollections (const juce::Array<CollectionInfo>& collections) = 0;

    /** The record an import keeps of itself while it runs (ImportProgress),
        stored in the catalogue: the text saved last, empty when there is
        none or it cannot be read. Importer thread. */
    virtual juce::String loadImportProgress() { return {}; }

    /** Stores the import's record; false when it was not stored. */
    virtual bool saveImportProgress (const juce::String& record)
    {
        juce::ignoreUnused (record);
        return false;
    }

    /** Removes the import's record. */
    virtual void clearImportProgress() {}
};

inline std::optional<juce::Array<MarlSound>> ScanCatalogue::getSoundsAtPathsInCollectionThreadSafe (const juce::String& collectionId,
                                                                                                   const juce::StringArray& paths)
{
    auto all = getSoundsInCollectionByIdThreadSafe (collectionId);
    if (! all)
        return all;
    const std::set<juce::String> wanted (paths.begin(), paths.end());
    juce::Array<MarlSound> found;
    for (auto& record : *all)
        if (wanted.count (record.getProperty (metadata::filePath).toString()) > 0)
            found.add (record);
    return found;
}

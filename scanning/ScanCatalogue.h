#pragma once

#include "DatabaseFieldNames.h"
#include "collections/CollectionInfo.h"
#include "sound/MarlSound.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <set>
#include <vector>

/** What a rescan compares of one catalogued sound: its path, its stored
    file time (0 when none is stored as a 64-bit number), whether it is a
    multi-mono set and the set's member paths, and the id a removal names
    (the sound id, else its uuid). */
struct StoredFileState
{
    juce::String path;
    juce::int64 fileModified = 0;
    bool multimono = false;
    juce::StringArray multimonoFiles;
    juce::String soundId;

    /** The same values, read from a whole record. */
    static StoredFileState of (const MarlSound& record)
    {
        StoredFileState s;
        s.path = record.getProperty (metadata::filePath).toString();
        const auto stored = record.getProperty (metadata::fileModified);
        s.fileModified = stored.isInt64() ? (juce::int64) stored : 0;
        s.multimono = (int) record.getProperty (metadata::multimono) == 1;
        if (auto* files = record.getProperty (metadata::multimonoFiles).getArray())
            for (auto& f : *files)
                s.multimonoFiles.add (f.toString());
        s.soundId = record.getSoundId();
        return s;
    }
};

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

    /** Queues the records, in their order, as addQueuedSound does each; the
        records are taken (the caller does not use them again). By default
        each is queued as a copy. */
    virtual void addQueuedSounds (std::vector<MarlSound>& sounds)
    {
        for (const auto& sound : sounds)
            addQueuedSound (sound);
    }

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

    /** What a rescan compares of a collection's records (path, file time,
        multi-mono set, id), in the catalogue's order, without the rest of
        their fields (the default reads the whole records); nothing when they
        cannot be read. */
    virtual std::optional<std::vector<StoredFileState>> getSoundFileStatesInCollectionThreadSafe (const juce::String& collectionId)
    {
        auto records = getSoundsInCollectionByIdThreadSafe (collectionId);
        if (! records)
            return std::nullopt;
        std::vector<StoredFileState> states;
        states.reserve ((size_t) records->size());
        for (auto& record : *records)
            states.push_back (StoredFileState::of (record));
        return states;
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

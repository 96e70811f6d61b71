#pragma once

// The document server's data engine: every database, collection, document
// and index of one data folder, durable on disk (SQLite in WAL mode) and
// kept in memory for fast queries. Pure library code: no networking.

#include "Collection.h"
#include "Cursor.h"
#include "Database.h"
#include "Document.h"
#include "Status.h"

#include <bson/bson.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace docserver {

struct AggregateOptions
{
    bool allowDiskUse = false;
};

/** Owns all databases of one dbpath. Thread-safe: called from many
    connection threads at once. */
class Engine
{
public:
    ~Engine();

    /** Opens (creating when needed) the storage in dbpath and loads every
        database, collection and index back. nullptr and st set on failure. */
    static std::unique_ptr<Engine> open(const std::string& dbpath, Status& st);

    /** nullptr when missing and !create. A database exists while it has
        collections; an empty one made with create=true is not listed. */
    Database* getDatabase(const std::string& name, bool create);
    Status dropDatabase(const std::string& name);
    /** Names of databases that hold at least one collection, sorted. */
    std::vector<std::string> listDatabases();

    /** Runs an aggregation pipeline (array document) on db.coll. A missing
        collection is an empty input. $merge writes into db. */
    std::unique_ptr<Cursor> aggregate(const std::string& db, const std::string& coll,
                                      const bson_t* pipelineArray, Status& st);
    std::unique_ptr<Cursor> aggregate(const std::string& db, const std::string& coll,
                                      const bson_t* pipelineArray, const AggregateOptions& options,
                                      Status& st);

    /** internalQueryMaxBlockingSortMemoryUsageBytes: sorts without an index
        over more bytes than this fail with 292 unless allowDiskUse. */
    void setMaxBlockingSortBytes(int64_t bytes);
    int64_t maxBlockingSortBytes() const;

    /** Durable point for shutdown (every acknowledged write is already
        durable). */
    Status flush();
    /** For a process about to end: stops the image saver and closes the
        storage (its threads end, the data file is closed cleanly) but keeps
        the documents and indexes in memory; the engine then answers
        nothing. Freeing them one by one takes seconds on a large catalogue,
        the system takes them back at once when the process ends. */
    void closeStorageForExit();

    /** Takes an image of every index (see IndexImage) unless the one on
        disk is current or the engine holds fewer documents than
        minDocuments; the next start-up restores it instead of rebuilding.
        Writers wait while it is taken. */
    Status saveIndexImage(int64_t minDocuments = 0);
    /** Saves the image on a thread of its own once the data has not changed
        for `idle` (and the image is not current). */
    void startIndexImageSaver(std::chrono::milliseconds idle, int64_t minDocuments);
    void stopIndexImageSaver();
    /** Whether open() restored the indexes from an image. */
    bool indexesFromImage() const { return indexesFromImage_; }
    /** Where open() spent its time, in milliseconds (the documents load
        while the image is read, so the two overlap). */
    struct OpenTimes
    {
        double documents = 0; // reading every collection's documents in
        double image = 0;     // restoring the indexes from the image
        double finish = 0;    // matching the image to the documents, logged changes
        double rebuild = 0;   // building the indexes the image did not hold
        double total = 0;
    };
    const OpenTimes& openTimes() const { return openTimes_; }
    /** Whether the image on disk matches the data as it is now. */
    bool indexImageCurrent();
    /** Whether the next start-up can restore the indexes from the image on
        disk (applying the changes logged since it was taken). */
    bool indexImageUsable();

    /** Test builds: the Nth storage write from now fails (1 = the next one);
        0 turns it off. */
    void injectStorageFailure(int nthWrite);

    /** The storage's fail point: the next `times` storage writes (document,
        index or catalogue change, commit) fail; -1 every one until it is
        turned off, 0 off. Returns how many writes it has failed so far. */
    int64_t failStorageWrites(int times);

    /** Keeps every write out while whileHeld runs on the calling thread, for
        a copy of the data folder: takes the storage's write lock (writers on
        every thread and the index-image saver wait, reads go on), holds back
        the background checkpoints, checkpoints the storage and calls
        whileHeld with the checkpoint's outcome. Writes go on when it
        returns. */
    void holdWrites(const std::function<void(const Status& checkpointed)>& whileHeld);

    /** Where the process's memory goes, part by part, for diagnostics (a
        few tens of milliseconds on a large catalogue: it walks every index). */
    struct MemoryPart
    {
        std::string name;
        int64_t bytes;
    };
    std::vector<MemoryPart> memoryBreakdown();

    EngineState& state() { return *state_; }

private:
    Engine();
    std::unique_ptr<EngineState> state_;
    std::thread saver_;
    std::mutex saverMutex_;
    std::condition_variable saverWake_;
    bool stopSaver_ = false;
    bool indexesFromImage_ = false;
    OpenTimes openTimes_;
};

} // namespace docserver

#pragma once

#include "DocPtr.h"
#include "Status.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace docserver {

/** The durable store: one SQLite file in WAL mode holding a catalogue of
    collections and indexes and one table of (rowid, BSON blob) per
    collection. Not thread-safe by itself: callers hold mutex() while they
    use it (WriteBatch does). */
class Storage
{
public:
    struct IndexRecord
    {
        std::string name;
        std::string spec;
    };
    struct CollectionRecord
    {
        int64_t id = 0;
        std::string db, name;
        std::vector<IndexRecord> indexes;
    };

    ~Storage();
    /** Opens the storage of the folder, creating it in an empty folder.
        Refused (nullptr, st saying why) when the folder held a catalogue
        but its storage file is missing or empty, or when its change log is
        damaged before changes that were committed. */
    static std::unique_ptr<Storage> open(const std::string& dbpath, Status& st);
    /** The mark a folder gets once it holds a catalogue. */
    static constexpr const char* markFileName = "docserver.mark";

    std::mutex& mutex() { return mutex_; }

    Status loadCatalog(std::vector<CollectionRecord>& out);
    /** Calls fn for each document of the collection in rowid order. */
    Status loadDocuments(int64_t collectionId, const std::function<void(int64_t, const uint8_t*, uint32_t)>& fn);
    using PartLoader = std::function<void(unsigned part, unsigned reader, int64_t rowid, const uint8_t*, uint32_t)>;
    /** Reads the collection in up to `parts` consecutive rowid ranges (at
        least one for each reader), `readers` of them at once, each reader
        on its own thread and read connection, taking the next part when it
        is done with one; fn(part, reader, ...) sees each part's documents in
        rowid order, and part k's rowids all precede part k+1's. Only while
        nothing writes (at start-up). */
    Status loadDocumentsInParts(int64_t collectionId, unsigned readers, unsigned parts, const PartLoader& fn);

    Status createCollection(const std::string& db, const std::string& name, int64_t& id);
    Status dropCollection(int64_t id);
    Status putIndex(int64_t collectionId, const std::string& name, const std::string& spec);
    Status deleteIndex(int64_t collectionId, const std::string& name);

    /** The document's bytes are written as they are; a write left behind
        keeps the block (not a copy) until it is written. */
    Status insertDocument(int64_t collectionId, int64_t rowid, const DocPtr& doc);
    Status updateDocument(int64_t collectionId, int64_t rowid, const DocPtr& doc);
    Status deleteDocument(int64_t collectionId, int64_t rowid);

    /** Write-behind: from now on document writes (insert, update, delete)
        are queued and run in order on a writer thread of this storage's,
        inside the open transaction, and return OK at once; each carries the
        tag last set with setWriteTag. Every other call first waits for the
        queued writes. The caller keeps holding mutex() throughout. */
    void beginWriteBehind();
    void setWriteTag(int64_t tag) { writeTag_ = tag; }
    /** Waits for the queued writes and ends write-behind. Returns the first
        write that failed, with its tag in failedTag (the writes queued after
        it were dropped, never run), or OK. */
    Status endWriteBehind(int64_t& failedTag);

    Status begin();
    Status commit();
    void rollback();
    /** True while a transaction begun with begin() is open (SQLite may end
        one by itself after some errors). */
    bool inTransaction();

    /** The Nth write from now fails (0 = off). Writes are inserts, updates,
        deletes, catalogue changes and commits. */
    void injectFailure(int nth) { failAfter_ = nth; }
    /** The next `times` writes fail (negative: every write, until called
        with 0). Returns how many writes this has failed so far. */
    int64_t failWrites(int times)
    {
        failingWrites_ = times;
        return failedWrites_.load();
    }
    Status checkpoint();
    /** Holds back (true) or lets go on (false) the checkpoints that a thread
        of this storage's runs in the background once the WAL file has grown:
        held, the database file does not change. */
    void holdCheckpoints(bool hold);
    /** Background checkpoints run since opening. */
    int64_t backgroundCheckpoints() const { return checkpointsRun_.load(); }

    /** The token of the index image that, with the logged changes, matches
        the stored data, or 0. Document writes after the image log their row
        (in their own transaction) up to a limit; a catalogue change or one
        change over the limit removes the token and the log instead. */
    int64_t imageToken() const { return imageToken_; }
    /** True when the image matches the data with no change since. */
    bool imageCurrent() const { return imageToken_ != 0 && imageChanges_ == 0; }
    /** True when the image, with the logged changes, still matches the data
        (nothing uncommitted has ended it). */
    bool imageUsable() const { return imageToken_ != 0 && !imageTokenCleared_; }
    /** Records (committing at once, outside a batch) that the image with this
        token matches the data, and empties the change log; 0 forgets the image. */
    Status setImageToken(int64_t token);
    /** Rows changed since the image, by collection id, in rowid order. */
    Status readImageChanges(std::map<int64_t, std::vector<int64_t>>& out);
    /** How many changed rows the log may hold before the image is dropped. */
    void setImageChangeLimit(int64_t limit) { imageChangeLimit_ = limit; }
    /** Transactions committed since opening. */
    int64_t changeCount() const { return changes_.load(); }

private:
    Storage() = default;
    Status insertNow(int64_t collectionId, int64_t rowid, const uint8_t* data, uint32_t len);
    Status updateNow(int64_t collectionId, int64_t rowid, const uint8_t* data, uint32_t len);
    Status deleteNow(int64_t collectionId, int64_t rowid);

    /** A document write waiting for the writer thread. */
    struct QueuedWrite
    {
        enum class Kind
        {
            insert,
            update,
            remove
        } kind;
        int64_t collectionId, rowid, tag;
        DocPtr doc; // what an insert or update writes
    };
    void queue(QueuedWrite::Kind kind, int64_t collectionId, int64_t rowid, const DocPtr& doc);
    /** Waits until the writer has run everything queued. */
    void waitForWriter();
    void runWriter();
    static int walCommitted(void* self, sqlite3*, const char*, int pages);
    void runCheckpointer();

    Status exec(const char* sql);
    /** Every write calls it first: injected failures, then the image token. */
    Status beforeWrite(int64_t collectionId = 0, int64_t rowid = -1);
    int64_t readImageToken();
    int64_t countImageChanges();
    /** Deletes the image token and the change log (inside the caller's transaction). */
    Status deleteImageRows();
    Status error(const char* what);
    /** what + ": " + message, or, when the last statement found the disk
        full, OutOfDiskSpace naming the folder. */
    Status failure(const std::string& what, const char* message);
    bool injectedFailure();
    sqlite3_stmt* statement(const std::string& sql);

    std::mutex mutex_;
    std::string file_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::atomic<int> failAfter_{0};
    int64_t imageToken_ = 0;
    bool imageTokenCleared_ = false;
    int64_t imageChanges_ = 0, txnImageChanges_ = 0, imageChangeLimit_ = 10000;
    std::atomic<int64_t> changes_{0};
    std::atomic<int> failingWrites_{0};
    std::atomic<int64_t> failedWrites_{0};

    bool writeBehind_ = false; // the caller's view; the writer reads the queue only
    int64_t writeTag_ = 0;
    std::mutex writerMutex_;
    std::condition_variable writerWake_, writerIdle_;
    std::vector<QueuedWrite> queued_;
    bool writerBusy_ = false, writerStopping_ = false, writerFailed_ = false;
    Status writerError_;
    int64_t writerErrorTag_ = -1;
    std::thread writer_;

    // Checkpoints run on a thread and connection of their own, off the
    // committing thread; the WAL hook asks for one.
    std::mutex checkpointMutex_;   // the flags
    std::mutex checkpointRunning_; // held while a checkpoint runs
    std::condition_variable checkpointWake_;
    bool checkpointWanted_ = false, checkpointsHeld_ = false, checkpointerStopping_ = false, checkpointerFailed_ = false;
    std::atomic<int64_t> checkpointsRun_{0};
    std::thread checkpointer_;
};

} // namespace docserver

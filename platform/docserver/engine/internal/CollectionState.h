#pragma once

#include "Collection.h"
#include "DocPtr.h"
#include "Index.h"
#include "IndexUpkeep.h"
#include "Matcher.h"
#include "Projection.h"
#include "QueryPlanner.h"
#include "SortSpec.h"
#include "Status.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace docserver {

class EngineState;
class Value;
class WriteScope;

/** A matching document and its text score (0 without $text). */
struct ScoredDoc
{
    DocPtr doc;
    double score = 0;
};

/** Everything of one collection: documents in rowid order, indexes, and the
    lock that guards them. Readers share the lock; writers hold it alone and
    write through to Storage inside the thread's WriteBatch. */
class CollectionState : public std::enable_shared_from_this<CollectionState>
{
    friend struct PreparedUpdates::Work; // builds upserts' documents as inserts do

public:
    CollectionState(EngineState& engine, std::string db, std::string name, int64_t storageId);
    ~CollectionState();

    const std::string& db() const { return db_; }
    const std::string& name() const { return name_; }
    std::string ns() const { return db_ + "." + name_; }
    int64_t storageId() const { return storageId_; }
    EngineState& engine() { return engine_; }
    bool dropped() const { return dropped_.load(); }
    void markDropped(bool dropped = true) { dropped_ = dropped; }

    // Loading (single thread, before the collection is visible)
    /** Reads every stored document in (after the indexes' definitions). */
    Status loadDocuments();
    Status loadIndex(const std::string& spec);
    /** Restores every index from the index image (needs no documents, so it
        can run while they load); false when the image cannot be used. */
    bool restoreIndexes(const std::string& imageFile);
    /** After restoreIndexes and loadDocuments: checks that the image holds
        these documents, restores what belongs to them, and brings the
        indexes up to date for the rows changed since the image. */
    bool finishRestore(const std::string& imageFile, const std::vector<int64_t>& changedRowids);
    /** Builds every index from the loaded documents. */
    void rebuildIndexes();
    void finishLoad();
    /** Writes this collection's part of an index image (takes the read lock). */
    Status writeImage(sqlite3* image);
    /** Re-reads documents and indexes from storage (after a failed commit). */
    void reloadFromStorage();

    Status insert(const bson_t* doc, bson_value_t* idOut);
    Status update(const UpdateSpec& spec, UpdateResult& result, PreparedUpdates::Item* prepared);
    PreparedUpdates prepareUpdates(const std::vector<UpdateSpec>& specs);
    /** Waits until the index entries left to the upkeep by update commands
        are in (their keys are freed after this). */
    void waitForIndexUpkeep() const;
    Status remove(const bson_t* q, bool multi, int64_t& deleted);
    std::unique_ptr<Cursor> find(const FindOptions& options, Status& st);
    Status count(const bson_t* filter, int64_t skip, int64_t limit, int64_t& n);
    /** The number of documents the matcher matches (takes the read lock). A
        scan of the whole collection runs on a few threads when it is large. */
    Status countMatching(const Matcher& matcher, int64_t& n);
    Status distinct(const std::string& key, const bson_t* filter, bson_t* valuesArrayOut);
    Status createIndex(const bson_t* spec, bool& created);
    void listIndexes(std::vector<Document>& out);
    Status dropIndex(const std::string& nameOrStar);
    Status dropIndexByKey(const bson_t* key);
    int64_t documentCount();
    int64_t dataSize();
    int64_t indexSize();
    /** Memory the collection holds, by part (takes the read lock). */
    struct MemoryUse
    {
        int64_t ownDocumentBytes = 0; // documents in blocks of their own (not in arena chunks)
        int64_t slotBytes = 0;
        std::vector<std::pair<std::string, int64_t>> indexes; // by index name
        std::vector<bool> text;                               // beside indexes: a text index
        std::vector<bool> substrings;                         // beside indexes: a text index's substring index
    };
    MemoryUse memoryUse();
    /** How a filter's documents would be found ("COLLSCAN", "IXSCAN name",
        "OR(IXSCAN a, ...)", "TEXT", "SUBSTRINGS name" for a text index's
        substring index, "IXSCAN a AND SUBSTRINGS name" for both), for tests
        and diagnostics. */
    Status explain(const bson_t* filter, std::string& summary) const;

    /** The matching documents with scores, in natural order (or text/ index
        order when sorted by an index); the pipeline's first stage uses it. */
    Status collect(const Matcher& matcher, const SortSpec& sort, int64_t skip, int64_t limit, bool allowDiskUse,
                   std::vector<ScoredDoc>& out);
    /** The distinct strings of a top-level field that begin with prefix,
        ascending, read from the keys of an index on that field alone (see
        Index::distinctStringsWithPrefix); false when no index can answer. */
    bool distinctStringsWithPrefix(const std::string& field, std::string_view prefix, std::vector<std::string>& out) const;
    /** Inserts or replaces by _id-less merge logic for $merge: writes v as
        a new document. */
    Status insertValue(const Value& v, bson_value_t* idOut);
    /** True when a unique index has exactly these key fields. */
    bool hasUniqueIndexOn(const std::vector<std::string>& fields);
    /** Replaces the document stored under the same _id as v. */
    Status replaceById(const Value& v);

    // used by cursors
    struct Slot
    {
        int64_t rowid;
        DocPtr doc;
        uint32_t version;
        uint32_t textPostings;
    };
    CollectionMutex& mutex() { return mutex_; }
    /** Index of the first slot with rowid >= r. */
    size_t lowerBound(int64_t rowid) const;
    /** The same, searching forward from a hint (quick when the hint is
        close below the answer, as in a walk in rowid order). */
    size_t lowerBoundFrom(size_t from, int64_t rowid) const;
    const std::vector<Slot>& slots() const { return slots_; }
    /** Every hit of m's $text search, in rowid order (the caller holds the
        lock). */
    Status textHits(const Matcher& m, std::vector<TextIndex::Hit>& out) const;

private:
    struct Candidates
    {
        bool all = true;                    // no index narrowed the scan
        std::vector<int64_t> rowids;        // sorted when !all
        std::vector<TextIndex::Hit> scored; // text search, sorted by rowid (unless bestOnly)
        /** scored holds only the best hits, by score (TextIndex::searchBest). */
        bool bestOnly = false;
        bool text = false;
        TextQuery textQuery; // its phrases are checked per document
        /** The rowids are the substring index's candidates alone (no other
            index narrowed the scan): an index that gives the sort order is
            still walked, skipping the rest. */
        bool substringsOnly = false;
        SubstringIndex::Candidates substrings; // when substringsOnly
    };
    bool isCurrentPosting(int64_t rowid, uint32_t version) const;
    /** prepared: the matcher's index accesses, made ahead for the current
        index definitions (used up), or nullptr. summary, when given,
        receives explain's description of the plan. best, when not 0: a
        $text search may give only its best hits, that many (by score, see
        TextIndex::searchBest), when nothing else in m or the query's
        phrases could turn a document down. */
    Status plan(const Matcher& m, Candidates& c, QueryPlanner::Prepared* prepared = nullptr, std::string* summary = nullptr,
                size_t best = 0) const;
    const SubstringIndex* substringIndex() const;
    /** Whether a matching document among c's candidates is one: the text
        search's phrases are checked on the document itself, as late as
        possible, since that reads its text. */
    bool holdsPhrases(const Candidates& c, const Slot& s) const;
    /** Rowids of the matching documents among the candidates (all, or the first). */
    std::vector<int64_t> matchingRowids(const Matcher& m, const Candidates& c, bool all) const;
    const Slot* slotFor(int64_t rowid) const;
    Slot* slotFor(int64_t rowid);
    Index* indexForSort(const SortSpec& sort, bool& forward) const;
    Index* textIndex() const;

    static Status prepareInsert(const bson_t* doc, bson_t*& prepared);
    /** The same for a document of the caller's, which it takes: it becomes
        prepared when it can be inserted as it is. */
    static Status adoptInsert(bson_t* doc, bson_t*& prepared);
    static Status prepareInsert(const bson_t* doc, bson_t*& prepared, bson_t* owned);
    /** Takes ownership of prepared. */
    Status insertPrepared(bson_t* prepared, bson_value_t* idOut);
    /** Inserts a prepared document; the new slot shares doc's block. text:
        its terms when already read for the current text index; madeKeys:
        the statement whose keys were made for the current indexes (read,
        left there). */
    Status insertReady(const DocPtr& doc, bson_value_t* idOut, const TextIndex::TermScores* text = nullptr,
                       PreparedUpdates::Item* madeKeys = nullptr, uint64_t leftToUpkeep = 0);
    /** The indexes (bits of their places) whose entries an insert with
        keys made ahead may leave to the index upkeep when a statement
        reads the indexes of read: neither unique nor text nor read. */
    uint64_t upkeepable(uint64_t read) const;
    /** Waits for the index upkeep's entries of these indexes (bits). */
    void settleUpkeep(uint64_t positions) const
    {
        if (upkeep_ && upkeep_->pendingIn(positions)) upkeep_->settle();
    }
    Status replaceDocument(Slot& slot, bson_t* newDoc, bool& changed); // takes ownership
    Status removeSlot(Slot& slot);
    void addToIndexes(Slot& slot);
    /** Rowids of the documents an update or delete touches (lock held). */
    Status targetRowids(const Matcher& m, bool multi, std::vector<int64_t>& out, QueryPlanner::Prepared* prepared = nullptr) const;
    /** Housekeeping after a write command's changes (lock held): text
        index sweep, arena chunks, dead slots. */
    void tidyAfterWrites();
    /** Ends a write command: a storage failure reloads what the batch
        touched; a failed commit is the command's outcome. */
    static Status finishWrite(WriteScope& scope, const Status& st, bool storageError);
    void rebuildTextIfNeeded();
    /** The slot's document gets new postings: their version follows the
        last (see TextIndex::nextVersion). */
    void nextTextVersion(Slot& slot);
    /** Copies documents out of arena chunks that replaced and removed
        documents left mostly empty, so the chunks are returned. */
    void releaseSparseArenaChunks();
    /** A slot's document is replaced or removed: counts arena bytes left behind. */
    void noteReleased(const DocPtr& doc);
    void maybeCompact();
    Status checkWritable() const;

    EngineState& engine_;
    std::string db_, name_;
    int64_t storageId_;
    std::atomic<bool> dropped_{false};

    mutable CollectionMutex mutex_;
    std::vector<Slot> slots_;
    size_t live_ = 0, dead_ = 0;
    int64_t nextRowid_ = 1;
    int64_t dataSize_ = 0;
    std::vector<std::unique_ptr<Index>> indexes_; // [0] is _id_
    uint64_t indexGeneration_ = 0;                // changes with the index set
    uint64_t imageLive_ = 0;
    int64_t arenaGarbage_ = 0; // bytes of arena documents no slot holds                        // documents the restored image described
    /** Entries of large update commands' inserts into indexes they do not
        read (see IndexUpkeep); made at the first. Destroyed before the
        indexes, which it settles first. */
    std::unique_ptr<IndexUpkeep> upkeep_;
};

} // namespace docserver

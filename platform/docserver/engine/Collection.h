#pragma once

#include "Cursor.h"
#include "Document.h"
#include "Status.h"

#include <bson/bson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace docserver {

class CollectionState;

/** What find() runs. Pointers are borrowed for the duration of the call only
    (the cursor copies what it needs). nullptr means "not given". */
struct FindOptions
{
    const bson_t* filter = nullptr;
    const bson_t* sort = nullptr;       // also {$natural: 1|-1} and {f: {$meta: "textScore"}}
    const bson_t* projection = nullptr; // inclusion or exclusion, {$meta: "textScore"}
    int64_t skip = 0;
    int64_t limit = 0;            // 0 = no limit; negative = abs value
    const bson_t* hint = nullptr; // {key pattern} or {"$hint": "name"} (a string hint is passed as the index name)
    std::string hintName;         // index name hint, when the hint was a string
    bool allowDiskUse = false;    // lifts the blocking-sort memory limit
};

struct UpdateSpec
{
    const bson_t* q = nullptr;
    const bson_t* u = nullptr; // operator document, replacement document, or pipeline array
    bool uIsPipeline = false;
    bool multi = false;
    bool upsert = false;
    const bson_t* arrayFilters = nullptr; // array of filter documents, or nullptr
};

struct UpdateResult
{
    UpdateResult() { upsertedId.value_type = BSON_TYPE_EOD; }
    ~UpdateResult()
    {
        if (upsertedId.value_type != BSON_TYPE_EOD) bson_value_destroy(&upsertedId);
    }
    UpdateResult(const UpdateResult&) = delete;
    UpdateResult& operator=(const UpdateResult&) = delete;

    int64_t matched = 0;
    int64_t modified = 0;
    bool upserted = false;
    bson_value_t upsertedId; // owned copy, valid when upserted
};

/** The statements of one update command made ready while they run in
    order: filters and updates compiled and, for upserts, the document each
    would insert built, read for the text index and its index keys made,
    on several threads (none of it depends on the collection's data). The
    threads work ahead of the statements being applied; at() waits for a
    statement's work. Move-only; pass it with the statement's position to
    Collection::update. Destroying it stops and joins the threads; the
    specs given to prepareUpdates, and the filters and updates they point
    to, must outlive it (updates are read in place). */
class PreparedUpdates
{
public:
    struct Item;
    struct Work;
    PreparedUpdates();
    ~PreparedUpdates();
    PreparedUpdates(PreparedUpdates&&) noexcept;
    PreparedUpdates& operator=(PreparedUpdates&&) noexcept;
    /** The statement's prepared work (waits until it is ready), nullptr
        when there is none. */
    Item* at(size_t index) const;

    std::vector<std::unique_ptr<Item>> items;

private:
    friend class CollectionState;
    /** Stops the preparing work and waits for the index entries that
        inserts left to the collection's upkeep, which read the items' keys. */
    void finishWork();
    std::unique_ptr<Work> work_;
    std::shared_ptr<CollectionState> owner_; // whose inserts read the items' keys
};

/** Groups the writes of one write command into one storage transaction
    (much faster than one commit per document). Writes of this thread made
    while the batch is alive join it; commit() makes them durable. Destroying
    an uncommitted batch commits it as well (every write that returned OK
    must stay durable); call commit() to see the outcome. If the commit
    itself fails, the collections touched are reloaded from storage and the
    error is returned. Not copyable; one thread. */
class WriteBatch
{
public:
    virtual ~WriteBatch() = default;
    virtual Status commit() = 0;
    /** Lets the document writes that follow reach storage on a thread of
        their own while the caller goes on (up to settle() or commit());
        the caller numbers its statements with statement(). Only the
        outermost batch does this; a joining batch ignores it. */
    virtual void writeBehind() = 0;
    /** The writes that follow belong to the statement with this number. */
    virtual void statement(int64_t number) = 0;
    /** Waits for the writes left behind and ends write-behind. When one of
        them failed, returns its statement's number and sets error: the
        batch then holds the writes made before that one (they are
        committed), and the collections it touched are reloaded to match, so
        that statement's changes and those of later statements are gone, as
        if the statements had run one by one and stopped there. Otherwise -1. */
    virtual int64_t settle(Status& error) = 0;
};

/** One collection: documents kept in memory as BSON and in durable storage.
    Thread-safe: any number of readers run at once, writers are exclusive.
    A Collection* obtained from a Database stays valid until the Engine is
    destroyed; after the collection was dropped, calls on it fail with
    NamespaceNotFound. */
class Collection
{
public:
    explicit Collection(std::shared_ptr<CollectionState> state);
    ~Collection();

    const std::string& name() const;
    /** "db.collection" */
    std::string fullName() const;

    /** Adds _id (a new ObjectId, placed first) when missing; copies the id
        into idOut when not null (caller destroys it with bson_value_destroy).
        Unique index violations → 11000 DuplicateKey. */
    Status insert(const bson_t* doc, bson_value_t* idOut);
    Status update(const UpdateSpec& spec, UpdateResult& result);
    /** The same statement with its work prepared by prepareUpdates (the
        same spec; prepared may be nullptr). */
    Status update(const UpdateSpec& spec, UpdateResult& result, PreparedUpdates::Item* prepared);
    /** Prepares the statements of an update command (see PreparedUpdates);
        a spec without filter or update gets nothing. */
    PreparedUpdates prepareUpdates(const std::vector<UpdateSpec>& specs);
    /** multi false: removes at most one document. */
    Status remove(const bson_t* q, bool multi, int64_t& deleted);
    std::unique_ptr<Cursor> find(const FindOptions& options, Status& st);
    /** Like find(...).size() with skip/limit applied (limit 0 = none). */
    Status count(const bson_t* filter, int64_t skip, int64_t limit, int64_t& n);
    /** Appends the distinct values of key (dotted path; array elements are
        spread) among the matching documents to valuesArrayOut, which must be
        an initialised, empty bson_t that becomes the array. */
    Status distinct(const std::string& key, const bson_t* filter, bson_t* valuesArrayOut);

    /** created is false when an identical index already exists (not an
        error); a different index with the same name or key → error 85/86. */
    Status createIndex(const bson_t* indexSpec, bool& created);
    /** Each entry as listIndexes shows it: {v: 2, key: {...}, name: "...", ...}. */
    void listIndexes(std::vector<Document>& out);
    /** "*" drops every index except _id_. Missing → 27 IndexNotFound. */
    Status dropIndex(const std::string& nameOrStar);
    Status dropIndexByKey(const bson_t* key);
    int64_t documentCount();
    /** Sum of the BSON sizes of the documents. */
    int64_t dataSize();

    /** Starts a batch for this thread (see WriteBatch). Nested calls return
        a batch that joins the outer one. */
    std::unique_ptr<WriteBatch> beginBatch();

    std::shared_ptr<CollectionState> state() const { return state_; }

private:
    std::shared_ptr<CollectionState> state_;
};

} // namespace docserver

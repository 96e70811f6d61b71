#pragma once

#include "Collection.h"
#include "CollectionState.h"
#include "Database.h"
#include "Storage.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace docserver {

/** Shared state of an Engine: storage, catalogue of databases and
    collections, settings. Lock order: storage mutex (via a write batch),
    then catalogMutex, then a collection's lock. */
class EngineState
{
public:
    std::string dbpath;
    std::unique_ptr<Storage> storage;
    std::mutex catalogMutex;
    std::map<std::string, std::unique_ptr<Database>> databases;
    struct Entry
    {
        std::unique_ptr<Collection> handle;
        std::shared_ptr<CollectionState> state;
    };
    std::map<std::string, std::map<std::string, Entry>> collections;   // db → name → entry
    std::vector<std::unique_ptr<Collection>> retired;                  // dropped handles stay valid
    std::atomic<int64_t> maxBlockingSortBytes{100 * 1024 * 1024};

    /** The live collection, or nullptr. */
    std::shared_ptr<CollectionState> find(const std::string& db, const std::string& name);
    Collection* handle(const std::string& db, const std::string& name);
    /** Creates (durably) and returns the collection; existing → exists=true. */
    Status create(const std::string& db, const std::string& name, Collection*& out, bool& existed);
    Status drop(const std::string& db, const std::string& name);
    Database* database(const std::string& name, bool create);
};

/** The thread's open write batch (see WriteBatch). Operations open an
    implicit one when none is open. */
class WriteBatchImpl : public WriteBatch
{
public:
    explicit WriteBatchImpl(EngineState& engine);
    ~WriteBatchImpl() override;
    Status commit() override;

    /** Records that a collection changed in this batch. */
    void touch(const std::shared_ptr<CollectionState>& c);
    /** A storage write failed: when SQLite ended the transaction, earlier
        writes of the batch are gone; the touched collections are reloaded. */
    void storageFailed();
    /** An error that poisons the batch, or OK. */
    const Status& broken() const { return broken_; }

    static WriteBatchImpl* current();

private:
    EngineState& engine_;
    bool owner_ = false;
    bool done_ = false;
    WriteBatchImpl* outer_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    std::vector<std::shared_ptr<CollectionState>> touched_;
    Status broken_;
    Status beginStatus_;
    friend class WriteScope;
};

/** Joins the thread's batch or opens (and at the end commits) one. */
class WriteScope
{
public:
    explicit WriteScope(EngineState& engine);
    ~WriteScope();
    WriteBatchImpl& batch() { return *batch_; }
    Status status() const;
    /** Commits an implicit batch now; returns its outcome. */
    Status finish();

private:
    std::unique_ptr<WriteBatchImpl> own_;
    WriteBatchImpl* batch_ = nullptr;
    bool finished_ = false;
};

bool validCollectionName(const std::string& name);
bool validDatabaseName(const std::string& name);

} // namespace docserver

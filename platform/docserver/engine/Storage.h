#pragma once

#include "Status.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
    struct IndexRecord { std::string name; std::string spec; };
    struct CollectionRecord
    {
        int64_t id = 0;
        std::string db, name;
        std::vector<IndexRecord> indexes;
    };

    ~Storage();
    static std::unique_ptr<Storage> open(const std::string& dbpath, Status& st);

    std::mutex& mutex() { return mutex_; }

    Status loadCatalog(std::vector<CollectionRecord>& out);
    /** Calls fn for each document of the collection in rowid order. */
    Status loadDocuments(int64_t collectionId, const std::function<void(int64_t, const uint8_t*, uint32_t)>& fn);

    Status createCollection(const std::string& db, const std::string& name, int64_t& id);
    Status dropCollection(int64_t id);
    Status putIndex(int64_t collectionId, const std::string& name, const std::string& spec);
    Status deleteIndex(int64_t collectionId, const std::string& name);

    Status insertDocument(int64_t collectionId, int64_t rowid, const uint8_t* data, uint32_t len);
    Status updateDocument(int64_t collectionId, int64_t rowid, const uint8_t* data, uint32_t len);
    Status deleteDocument(int64_t collectionId, int64_t rowid);

    Status begin();
    Status commit();
    void rollback();
    /** True while a transaction begun with begin() is open (SQLite may end
        one by itself after some errors). */
    bool inTransaction() const;

    /** The Nth write from now fails (0 = off). Writes are inserts, updates,
        deletes, catalogue changes and commits. */
    void injectFailure(int nth) { failAfter_ = nth; }
    /** The next `times` writes fail (negative: every write, until called
        with 0). Returns how many writes this has failed so far. */
    int64_t failWrites(int times) { failingWrites_ = times; return failedWrites_.load(); }
    Status checkpoint();

private:
    Storage() = default;
    Status exec(const char* sql);
    Status error(const char* what);
    bool injectedFailure();
    sqlite3_stmt* statement(const std::string& sql);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::atomic<int> failAfter_{0};
    std::atomic<int> failingWrites_{0};
    std::atomic<int64_t> failedWrites_{0};
};

} // namespace docserver

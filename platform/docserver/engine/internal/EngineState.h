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
    std::map<std::string, std::map<std::string, Entry>> collections; // db → name → entry
    std::vector<std::unique_ptr<Collection>> retired;                // dropped handles stay valid
    std::atomic<int64_t> maxBlockingSortBytes{100 * 1024 * 1024};

    /** The live collection, or nullptr. */
    std::shared_ptr<CollectionState> find(const std::string& db, const std::string& name);
    Collection* handle(const std::string& db, const std::string& name);
    /** Creates (durably) and returns the collection; existing → exists=true. */
    Status create(const std::string& db, const std::string& name, Collection*& out, bool& existed);
    Status drop(const std::string& db, const std::string& name);
    Database* database(const std::string& name, bool create);
};

bool validCollectionName(const std::string& name);
bool validDatabaseName(const std::string& name);

} // namespace docserver

#pragma once

#include "Collection.h"
#include "Status.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace docserver {

class EngineState;

/** One database: a named set of collections. Thread-safe. A Database* stays
    valid until the Engine is destroyed. */
class Database
{
public:
    Database(EngineState& engine, std::string name);
    ~Database();

    const std::string& name() const { return name_; }

    /** nullptr (st OK) when missing and !create; creating writes the new
        collection to storage. Invalid names → 73 InvalidNamespace. */
    Collection* getCollection(const std::string& name, bool create, Status& st);
    /** 48 NamespaceExists when it exists. */
    Status createCollection(const std::string& name);
    /** 26 NamespaceNotFound when missing. */
    Status dropCollection(const std::string& name);
    std::vector<std::string> listCollections();
    /** Bytes the database's documents and indexes take (an estimate). */
    int64_t sizeOnDisk();
    bool empty();

private:
    friend class Engine;
    EngineState& engine_;
    std::string name_;
};

} // namespace docserver

#pragma once

#include "BsonValue.h"
#include "MongoCollection.h"

#include <string>
#include <vector>

struct _mongoc_database_t;

namespace mongocxx
{
/** One database of the server. Throws mongocxx::exception on failure. Must
    not outlive the client it came from; one thread at a time. */
class database
{
public:
    explicit database (_mongoc_database_t* owned) noexcept : raw (owned) {}
    ~database();
    database (database&& other) noexcept;
    database& operator= (database&& other) noexcept;
    database (const database&) = delete;
    database& operator= (const database&) = delete;

    std::string name() const;

    /** Runs a command and returns the server's reply. */
    bsoncxx::document::value run_command (bsoncxx::document::view command);

    mongocxx::collection operator[] (const std::string& collectionName) const { return this->collection (collectionName); }
    mongocxx::collection collection (const std::string& collectionName) const;

    bool has_collection (const std::string& collectionName);
    mongocxx::collection create_collection (const std::string& collectionName, bsoncxx::document::view options = {});
    std::vector<std::string> list_collection_names();

    void drop();

    _mongoc_database_t* handle() const noexcept { return raw; }

private:
    _mongoc_database_t* raw = nullptr;
};
} // namespace mongocxx

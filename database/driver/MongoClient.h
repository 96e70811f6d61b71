#pragma once

#include "BsonValue.h"
#include "MongoDatabase.h"
#include "MongoUri.h"

#include <string>
#include <vector>

struct _mongoc_client_t;

namespace mongocxx
{
/** A connection to the server. Either a client of its own (made from a uri,
    for one-off probes), or a client borrowed from a pool through
    pool::entry, which returns it. One thread at a time. */
class client
{
public:
    /** A single client of its own, not pooled. Connects lazily: a server
        that does not answer shows up as an exception of the first operation. */
    explicit client (const uri& connection);
    /** Wraps a client that someone else owns (the pool). */
    static client borrowed (_mongoc_client_t* handle) noexcept { return client (handle, false); }

    ~client();
    client (client&& other) noexcept;
    client& operator= (client&& other) noexcept;
    client (const client&) = delete;
    client& operator= (const client&) = delete;

    mongocxx::database operator[] (const std::string& name) const { return this->database (name); }
    mongocxx::database database (const std::string& name) const;

    /** The server's list of databases: one document per database ("name",
        "sizeOnDisk", "empty"), in the server's order. */
    std::vector<bsoncxx::document::value> list_databases();
    std::vector<std::string> list_database_names();

    _mongoc_client_t* handle() const noexcept { return raw; }

private:
    client (_mongoc_client_t* handle, bool owns) noexcept : raw (handle), owned (owns) {}

    _mongoc_client_t* raw = nullptr;
    bool owned = false;
};
} // namespace mongocxx

#pragma once

#include "MongoClient.h"
#include "MongoUri.h"

#include <functional>
#include <memory>
#include <optional>

struct _mongoc_client_pool_t;

namespace mongocxx
{
/** A thread-safe pool of clients to one server (sizes from the connection
    string's minPoolSize and maxPoolSize). Creating it does not connect.
    Every entry taken must be released before the pool is destroyed; holders
    that may outlive the pool's owner share it through std::shared_ptr. */
class pool
{
public:
    /** A client taken from the pool; destroying the entry gives it back. */
    using entry = std::unique_ptr<client, std::function<void (client*)>>;

    explicit pool (const uri& connection);
    ~pool();
    pool (const pool&) = delete;
    pool& operator= (const pool&) = delete;

    /** Takes a client, waiting until one is free. */
    entry acquire();
    /** Takes a client when one is free at once; never waits. */
    std::optional<entry> try_acquire();

private:
    entry wrap (_mongoc_client_t* handle);

    _mongoc_client_pool_t* raw = nullptr;
};
} // namespace mongocxx

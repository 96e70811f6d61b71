/*
 * Lends out libmongoc clients: both ways of taking one wrap it in an entry whose deleter pushes it
 * back into the pool.
 */
#include "MongoPool.h"

#include "MongoDetail.h"

namespace mongocxx
{
pool::pool (const uri& connection)
{
    detail::ensureInstance();
    bson_error_t error;
    raw = mongoc_client_pool_new_with_error (connection.handle(), &error);
    if (raw == nullptr)
        detail::throwError (error);
    mongoc_client_pool_set_error_api (raw, MONGOC_ERROR_API_VERSION_2);
}

pool::~pool()
{
    mongoc_client_pool_destroy (raw);
}

pool::entry pool::wrap (_mongoc_client_t* handle)
{
    // The deleter keeps the pool's handle, not this. It pushes before it deletes because the
    // client's handle is read from the wrapper.
    auto* poolHandle = raw;
    return entry (new client (client::borrowed (handle)), [poolHandle] (client* c) {
        mongoc_client_pool_push (poolHandle, c->handle());
        delete c;
    });
}

pool::entry pool::acquire()
{
    return wrap (mongoc_client_pool_pop (raw));
}

std::optional<pool::entry> pool::try_acquire()
{
    if (auto* handle = mongoc_client_pool_try_pop (raw))
        return wrap (handle);
    return std::nullopt;
}
} // namespace mongocxx

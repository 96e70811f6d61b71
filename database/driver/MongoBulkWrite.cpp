#include "MongoBulkWrite.h"

#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
namespace
{
    std::int32_t readCount (const bson_t* reply, const char* key)
    {
        bson_iter_t it;
        if (bson_iter_init_find (&it, reply, key) && BSON_ITER_HOLDS_NUMBER (&it))
            return static_cast<std::int32_t> (bson_iter_as_int64 (&it));
        return 0;
    }

    void checked (bool ok, const bson_error_t& error)
    {
        if (! ok)
            detail::throwError (error);
    }

    void upsertOpts (detail::ScopedBson& opts, bool upsert)
    {
        if (upsert)
            BSON_APPEND_BOOL (opts.get(), "upsert", true);
    }
} // namespace

bulk_write::~bulk_write()
{
    if (raw != nullptr)
        mongoc_bulk_operation_destroy (raw);
}

bulk_write::bulk_write (bulk_write&& other) noexcept
    : raw (std::exchange (other.raw, nullptr)), count (std::exchange (other.count, 0))
{
}

bulk_write& bulk_write::operator= (bulk_write&& other) noexcept
{
    std::swap (raw, other.raw);
    std::swap (count, other.count);
    return *this;
}

void bulk_write::insert_one (bsoncxx::document::view doc)
{
    auto d = detail::staticBson (doc);
    bson_error_t error;
    checked (mongoc_bulk_operation_insert_with_opts (raw, &d, nullptr, &error), error);
    ++count;
}

void bulk_write::delete_one (bsoncxx::document::view filter)
{
    auto f = detail::staticBson (filter);
    bson_error_t error;
    checked (mongoc_bulk_operation_remove_one_with_opts (raw, &f, nullptr, &error), error);
    ++count;
}

void bulk_write::delete_many (bsoncxx::document::view filter)
{
    auto f = detail::staticBson (filter);
    bson_error_t error;
    checked (mongoc_bulk_operation_remove_many_with_opts (raw, &f, nullptr, &error), error);
    ++count;
}

void bulk_write::update_one (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert)
{
    auto f = detail::staticBson (filter);
    auto u = detail::staticBson (update);
    detail::ScopedBson opts;
    upsertOpts (opts, upsert);
    bson_error_t error;
    checked (mongoc_bulk_operation_update_one_with_opts (raw, &f, &u, opts.get(), &error), error);
    ++count;
}

void bulk_write::update_many (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert)
{
    auto f = detail::staticBson (filter);
    auto u = detail::staticBson (update);
    detail::ScopedBson opts;
    upsertOpts (opts, upsert);
    bson_error_t error;
    checked (mongoc_bulk_operation_update_many_with_opts (raw, &f, &u, opts.get(), &error), error);
    ++count;
}

void bulk_write::replace_one (bsoncxx::document::view filter, bsoncxx::document::view replacement, bool upsert)
{
    auto f = detail::staticBson (filter);
    auto r = detail::staticBson (replacement);
    detail::ScopedBson opts;
    upsertOpts (opts, upsert);
    bson_error_t error;
    checked (mongoc_bulk_operation_replace_one_with_opts (raw, &f, &r, opts.get(), &error), error);
    ++count;
}

result::bulk_write bulk_write::execute()
{
    detail::ScopedBson reply;
    bson_error_t error;
    const auto ok = mongoc_bulk_operation_execute (raw, reply.get(), &error);
    if (ok == 0)
        detail::throwError (error, reply.get());
    result::bulk_write r;
    r.inserted_count = readCount (reply.get(), "nInserted");
    r.matched_count = readCount (reply.get(), "nMatched");
    r.modified_count = readCount (reply.get(), "nModified");
    r.deleted_count = readCount (reply.get(), "nRemoved");
    r.upserted_count = readCount (reply.get(), "nUpserted");
    return r;
}
} // namespace mongocxx

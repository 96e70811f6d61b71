/*
 * Collects inserts, updates, replacements and deletions in one libmongoc bulk operation and sends
 * them together. Each append turns the caller's views into bson_t values, hands them to libmongoc
 * with the raw handle, and throws through checked() if libmongoc refuses them. The updates and the
 * replacement share appendUpdate(), which also builds their options. execute() sends what was
 * queued and copies the counters of the reply into the result.
 */
#include "MongoBulkWrite.h"

#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
namespace
{
    void checked (bool ok, const bson_error_t& error)
    {
        if (! ok)
            detail::throwError (error);
    }

    // Writes an option only where it differs from libmongoc's default, so a plain update passes an
    // empty options document.
    void upsertOpts (detail::ScopedBson& opts, bool upsert, bool validate = true)
    {
        if (upsert)
            BSON_APPEND_BOOL (opts.get(), "upsert", true);
        if (! validate)
            BSON_APPEND_BOOL (opts.get(), "validate", false);
    }
} // namespace

bulk_write::~bulk_write()
{
    if (raw != nullptr)
        mongoc_bulk_operation_destroy (raw);
}

// The source is left with a null handle and a count of 0, so its destructor has nothing to
// destroy.
bulk_write::bulk_write (bulk_write&& other) noexcept
    : raw (std::exchange (other.raw, nullptr)), count (std::exchange (other.count, 0))
{
}

// Swapping hands the old operation to other, whose destructor then destroys it; assigning to
// itself changes nothing.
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
    // Reached only if checked() did not throw, so a refused document is not counted.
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
    // Counts one operation, however many documents the filter will match.
    ++count;
}

namespace
{
    using BulkUpdateFunction = bool (*) (mongoc_bulk_operation_t*, const bson_t*, const bson_t*, const bson_t*, bson_error_t*);

    // The libmongoc functions for updating one, updating many and replacing have the same
    // signature, so the caller chooses the operation by passing the function.
    void appendUpdate (mongoc_bulk_operation_t* raw, BulkUpdateFunction fn, bsoncxx::document::view filter,
                       bsoncxx::document::view update, bool upsert, bool validate = true)
    {
        auto f = detail::staticBson (filter);
        auto u = detail::staticBson (update);
        detail::ScopedBson opts;
        upsertOpts (opts, upsert, validate);
        bson_error_t error;
        checked (fn (raw, &f, &u, opts.get(), &error), error);
    }
} // namespace

void bulk_write::update_one (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert)
{
    appendUpdate (raw, mongoc_bulk_operation_update_one_with_opts, filter, update, upsert);
    ++count;
}

void bulk_write::update_one_prechecked (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert)
{
    appendUpdate (raw, mongoc_bulk_operation_update_one_with_opts, filter, update, upsert, false);
    ++count;
}

void bulk_write::update_many (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert)
{
    appendUpdate (raw, mongoc_bulk_operation_update_many_with_opts, filter, update, upsert);
    ++count;
}

void bulk_write::replace_one (bsoncxx::document::view filter, bsoncxx::document::view replacement, bool upsert)
{
    appendUpdate (raw, mongoc_bulk_operation_replace_one_with_opts, filter, replacement, upsert);
    ++count;
}

result::bulk_write bulk_write::execute()
{
    detail::ScopedBson reply;
    bson_error_t error;
    const auto ok = mongoc_bulk_operation_execute (raw, reply.get(), &error);
    // The return value is a server id rather than a flag, and 0 means failure.
    if (ok == 0)
        detail::throwError (error, reply.get());
    result::bulk_write r;
    // These count documents, not operations: one update_many that matches 5 documents and changes
    // 3 gives matched 5 and modified 3, while size() is 1.
    r.inserted_count = detail::readInt32 (reply.get(), "nInserted");
    r.matched_count = detail::readInt32 (reply.get(), "nMatched");
    r.modified_count = detail::readInt32 (reply.get(), "nModified");
    r.deleted_count = detail::readInt32 (reply.get(), "nRemoved");
    r.upserted_count = detail::readInt32 (reply.get(), "nUpserted");
    return r;
}
} // namespace mongocxx

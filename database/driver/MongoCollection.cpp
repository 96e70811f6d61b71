/*
 * Runs the operations of one collection: each call turns views and options into bson_t documents,
 * passes them to libmongoc, and converts the reply into a result type or an owned document.
 * Options that are unset are left out, so the defaults of the driver or server apply. Calls that
 * return a cursor don't check for errors themselves; a failure shows up when the cursor is
 * iterated. The other server calls throw at once, with the reply attached where they have one.
 */
#include "MongoCollection.h"

#include "BsonBuilder.h"
#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
namespace
{
    // Leaves the key out when the option is unset; a set but empty document is still sent.
    void appendDoc (bson_t* opts, const char* key, const std::optional<bsoncxx::document::value>& v)
    {
        if (v)
        {
            auto d = detail::staticBson (v->view());
            BSON_APPEND_DOCUMENT (opts, key, &d);
        }
    }

    // Each test asks whether the option is set, not whether it is non-zero: a limit of 0 or an
    // allow_disk_use of false is still written.
    void buildFindOpts (bson_t* opts, const options::find& o)
    {
        if (o.limit)
            BSON_APPEND_INT64 (opts, "limit", *o.limit);
        if (o.skip)
            BSON_APPEND_INT64 (opts, "skip", *o.skip);
        appendDoc (opts, "sort", o.sort);
        appendDoc (opts, "projection", o.projection);
        appendDoc (opts, "hint", o.hint);
        appendDoc (opts, "collation", o.collation);
        if (o.batch_size)
            BSON_APPEND_INT32 (opts, "batchSize", *o.batch_size);
        if (o.max_time_ms)
            BSON_APPEND_INT64 (opts, "maxTimeMS", *o.max_time_ms);
        if (o.allow_disk_use)
            BSON_APPEND_BOOL (opts, "allowDiskUse", *o.allow_disk_use);
        if (o.no_cursor_timeout)
            BSON_APPEND_BOOL (opts, "noCursorTimeout", *o.no_cursor_timeout);
    }

    result::update readUpdate (const bson_t* reply)
    {
        result::update r;
        r.matched_count = detail::readInt32 (reply, "matchedCount");
        r.modified_count = detail::readInt32 (reply, "modifiedCount");
        r.upserted_count = detail::readInt32 (reply, "upsertedCount");
        bson_iter_t it;
        // The reply has "upsertedId" only when an upsert inserted a document. Its value may be of
        // any BSON type, so it is wrapped under a new key: an upsertedId of 7 becomes {"_id": 7}.
        // The 3 is the length of "_id".
        if (bson_iter_init_find (&it, reply, "upsertedId"))
        {
            detail::ScopedBson idDoc;
            bson_append_iter (idDoc.get(), "_id", 3, &it);
            r.upserted_id_doc = detail::toValue (idDoc.get());
        }
        return r;
    }
} // namespace

collection::~collection()
{
    if (raw != nullptr)
        mongoc_collection_destroy (raw);
}

collection::collection (collection&& other) noexcept : raw (std::exchange (other.raw, nullptr)) {}

collection& collection::operator= (collection&& other) noexcept
{
    std::swap (raw, other.raw);
    return *this;
}

std::string collection::name() const
{
    return mongoc_collection_get_name (raw);
}

cursor collection::find (bsoncxx::document::view filter, const options::find& opts)
{
    auto f = detail::staticBson (filter);
    detail::ScopedBson o;
    buildFindOpts (o.get(), opts);
    cursor c (mongoc_collection_find_with_opts (raw, &f, o.get(), nullptr));
    return c;
}

std::optional<bsoncxx::document::value> collection::find_one (bsoncxx::document::view filter, const options::find& opts)
{
    // The caller's options are const, so a copy takes the limit of 1, which replaces any limit
    // they had; sort, skip and projection still decide which document comes first.
    auto one = opts;
    one.limit = 1;
    auto c = find (filter, one);
    // The body returns on its first pass. The view is only good while the cursor stands on that
    // document, and c is destroyed on return, so the result has to be a value.
    for (auto doc : c)
        return bsoncxx::document::value (doc);
    return std::nullopt;
}

// Both branches return a document holding just the "_id". If the caller's document has one, it is
// sent unchanged; otherwise a second document is built and sent in its place.
result::insert_one collection::insert_one (bsoncxx::document::view doc)
{
    bsoncxx::builder::basic::document withId;
    auto existingId = doc["_id"];
    if (existingId)
    {
        withId.append (bsoncxx::builder::basic::kvp (std::string ("_id"), existingId));
    }
    else
    {
        bsoncxx::builder::basic::document full;
        // The id is made here, so it is known without reading the reply. It goes in first and the
        // other fields follow in their order: {"a": 1} is sent as {"_id": ObjectId, "a": 1}.
        full.append (bsoncxx::builder::basic::kvp (std::string ("_id"), bsoncxx::oid()));
        for (const auto& e : doc)
            full.append (bsoncxx::builder::basic::kvp (std::string (e.key()), e));
        auto value = full.extract();
        auto b = detail::staticBson (value.view());
        detail::ScopedBson reply;
        bson_error_t error;
        if (! mongoc_collection_insert_one (raw, &b, nullptr, reply.get(), &error))
            detail::throwError (error, reply.get());
        withId.append (bsoncxx::builder::basic::kvp (std::string ("_id"), value["_id"]));
        return { withId.extract() };
    }
    auto b = detail::staticBson (doc);
    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_collection_insert_one (raw, &b, nullptr, reply.get(), &error))
        detail::throwError (error, reply.get());
    return { withId.extract() };
}

result::insert_many collection::insert_many (const std::vector<bsoncxx::document::value>& docs, bool ordered)
{
    result::insert_many r;
    // Executing a bulk write with no operations is an error, so an empty list returns here with
    // nothing sent.
    if (docs.empty())
        return r;
    auto bulk = create_bulk_write ({ ordered });
    for (const auto& d : docs)
        bulk.insert_one (d.view());
    // If execute() throws, the count is lost to the caller, even though some documents may already
    // have been inserted.
    r.inserted_count = bulk.execute().inserted_count;
    return r;
}

namespace
{
    using UpdateFunction = bool (*) (mongoc_collection_t*, const bson_t*, const bson_t*, const bson_t*, bson_t*, bson_error_t*);

    // Common body of update_one and update_many, which differ only in the libmongoc function
    // passed as fn.
    result::update runUpdate (mongoc_collection_t* raw, UpdateFunction fn, bsoncxx::document::view filter,
                              bsoncxx::document::view update, const options::update& opts)
    {
        auto f = detail::staticBson (filter);
        auto u = detail::staticBson (update);
        detail::ScopedBson o;
        if (opts.upsert)
            BSON_APPEND_BOOL (o.get(), "upsert", *opts.upsert);
        // Appended as a BSON array, not as a document: the two have the same layout but different
        // type tags, and the server expects an array here.
        if (opts.array_filters)
        {
            auto a = detail::staticBson (opts.array_filters->view());
            BSON_APPEND_ARRAY (o.get(), "arrayFilters", &a);
        }
        appendDoc (o.get(), "collation", opts.collation);
        detail::ScopedBson reply;
        bson_error_t error;
        if (! fn (raw, &f, &u, o.get(), reply.get(), &error))
            detail::throwError (error, reply.get());
        return readUpdate (reply.get());
    }
} // namespace

result::update collection::update_one (bsoncxx::document::view filter, bsoncxx::document::view update, const options::update& opts)
{
    return runUpdate (raw, mongoc_collection_update_one, filter, update, opts);
}

result::update collection::update_many (bsoncxx::document::view filter, bsoncxx::document::view update, const options::update& opts)
{
    return runUpdate (raw, mongoc_collection_update_many, filter, update, opts);
}

// Doesn't go through runUpdate() because it takes options::replace, of which only upsert is read;
// the reply has the same fields, so readUpdate() serves both.
result::update collection::replace_one (bsoncxx::document::view filter, bsoncxx::document::view replacement, const options::replace& opts)
{
    auto f = detail::staticBson (filter);
    auto r = detail::staticBson (replacement);
    detail::ScopedBson o;
    if (opts.upsert)
        BSON_APPEND_BOOL (o.get(), "upsert", *opts.upsert);
    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_collection_replace_one (raw, &f, &r, o.get(), reply.get(), &error))
        detail::throwError (error, reply.get());
    return readUpdate (reply.get());
}

result::delete_result collection::delete_one (bsoncxx::document::view filter)
{
    auto f = detail::staticBson (filter);
    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_collection_delete_one (raw, &f, nullptr, reply.get(), &error))
        detail::throwError (error, reply.get());
    // A filter that matches nothing is no error and gives a count of 0.
    return { detail::readInt32 (reply.get(), "deletedCount") };
}

result::delete_result collection::delete_many (bsoncxx::document::view filter)
{
    auto f = detail::staticBson (filter);
    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_collection_delete_many (raw, &f, nullptr, reply.get(), &error))
        detail::throwError (error, reply.get());
    return { detail::readInt32 (reply.get(), "deletedCount") };
}

// Changes one document and returns it as it was before the update, or as it is afterwards when
// return_new is set.
std::optional<bsoncxx::document::value> collection::find_one_and_update (bsoncxx::document::view filter,
                                                                         bsoncxx::document::view update,
                                                                         const options::find_one_and_update& opts)
{
    auto f = detail::staticBson (filter);
    auto u = detail::staticBson (update);
    auto* fam = mongoc_find_and_modify_opts_new();
    // The flags are bits combined into one value, so upsert and return_new can both be set; the
    // int is cast back to the enum type when it is passed on.
    int flags = MONGOC_FIND_AND_MODIFY_NONE;
    if (opts.upsert.value_or (false))
        flags |= MONGOC_FIND_AND_MODIFY_UPSERT;
    if (opts.return_new)
        flags |= MONGOC_FIND_AND_MODIFY_RETURN_NEW;
    mongoc_find_and_modify_opts_set_flags (fam, static_cast<mongoc_find_and_modify_flags_t> (flags));
    mongoc_find_and_modify_opts_set_update (fam, &u);
    if (opts.sort)
    {
        auto s = detail::staticBson (opts.sort->view());
        mongoc_find_and_modify_opts_set_sort (fam, &s);
    }
    if (opts.projection)
    {
        auto p = detail::staticBson (opts.projection->view());
        mongoc_find_and_modify_opts_set_fields (fam, &p);
    }
    detail::ScopedBson reply;
    bson_error_t error;
    const bool ok = mongoc_collection_find_and_modify_with_opts (raw, &f, fam, reply.get(), &error);
    // No RAII class holds fam, so it is released before the error test, which may throw.
    mongoc_find_and_modify_opts_destroy (fam);
    if (! ok)
        detail::throwError (error, reply.get());
    bson_iter_t it;
    // "value" is null when no document matched, which gives nullopt. That also happens when an
    // upsert inserted a document but return_new is off, since there was no earlier version to
    // return.
    if (bson_iter_init_find (&it, reply.get(), "value") && BSON_ITER_HOLDS_DOCUMENT (&it))
    {
        std::uint32_t len = 0;
        const std::uint8_t* data = nullptr;
        // data points into reply, which is destroyed on return, so the value must be built before
        // that.
        bson_iter_document (&it, &len, &data);
        return bsoncxx::document::value (data, len);
    }
    return std::nullopt;
}

std::int64_t collection::count_documents (bsoncxx::document::view filter, const options::count& opts)
{
    auto f = detail::staticBson (filter);
    detail::ScopedBson o;
    if (opts.limit)
        BSON_APPEND_INT64 (o.get(), "limit", *opts.limit);
    if (opts.skip)
        BSON_APPEND_INT64 (o.get(), "skip", *opts.skip);
    detail::ScopedBson reply;
    bson_error_t error;
    const auto n = mongoc_collection_count_documents (raw, &f, o.get(), nullptr, reply.get(), &error);
    // Failure is reported as -1; 0 is a valid count.
    if (n < 0)
        detail::throwError (error, reply.get());
    return n;
}

// Takes no filter: the number comes from the collection's metadata instead of a scan, so it is
// quick but may be inexact.
std::int64_t collection::estimated_document_count()
{
    detail::ScopedBson reply;
    bson_error_t error;
    const auto n = mongoc_collection_estimated_document_count (raw, nullptr, nullptr, reply.get(), &error);
    if (n < 0)
        detail::throwError (error, reply.get());
    return n;
}

cursor collection::aggregate (bsoncxx::array::view pipeline, const options::aggregate& opts)
{
    detail::ScopedBson p;
    auto stages = detail::staticBson (pipeline);
    // Wraps the bare array as {"pipeline": [...]}, a form that libmongoc accepts.
    BSON_APPEND_ARRAY (p.get(), "pipeline", &stages);
    detail::ScopedBson o;
    if (opts.allow_disk_use)
        BSON_APPEND_BOOL (o.get(), "allowDiskUse", *opts.allow_disk_use);
    if (opts.batch_size)
        BSON_APPEND_INT32 (o.get(), "batchSize", *opts.batch_size);
    if (opts.max_time_ms)
        BSON_APPEND_INT64 (o.get(), "maxTimeMS", *opts.max_time_ms);
    appendDoc (o.get(), "collation", opts.collation);
    appendDoc (o.get(), "hint", opts.hint);
    return cursor (mongoc_collection_aggregate (raw, MONGOC_QUERY_NONE, p.get(), o.get(), nullptr));
}

bsoncxx::document::value collection::distinct (const std::string& field, bsoncxx::document::view filter)
{
    detail::ScopedBson cmd;
    // The command name must be the first key of the document, so this append has to stay ahead of
    // the others; its value is the collection's name.
    BSON_APPEND_UTF8 (cmd.get(), "distinct", mongoc_collection_get_name (raw));
    BSON_APPEND_UTF8 (cmd.get(), "key", field.c_str());
    auto f = detail::staticBson (filter);
    BSON_APPEND_DOCUMENT (cmd.get(), "query", &f);
    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_collection_read_command_with_opts (raw, cmd.get(), nullptr, nullptr, reply.get(), &error))
        detail::throwError (error, reply.get());
    return detail::toValue (reply.get());
}

bsoncxx::document::value collection::create_index (bsoncxx::document::view keys, const options::index& opts)
{
    auto k = detail::staticBson (keys);
    std::string indexName;
    if (opts.name)
    {
        indexName = *opts.name;
    }
    else
    {
        // Builds the name from the fields and their directions: {"a": 1, "b": -1} gives
        // "a_1_b_-1". The string belongs to the caller, so it is copied into indexName and then
        // released with bson_free().
        char* generated = mongoc_collection_keys_to_index_string (&k);
        // Thrown before anything is sent, so the error is given the client category.
        if (generated == nullptr)
            throw exception (std::error_code (MONGOC_ERROR_COMMAND_INVALID_ARG, client_error_category()), "invalid index keys");
        indexName = generated;
        bson_free (generated);
    }

    detail::ScopedBson index;
    BSON_APPEND_DOCUMENT (index.get(), "key", &k);
    BSON_APPEND_UTF8 (index.get(), "name", indexName.c_str());
    if (opts.unique)
        BSON_APPEND_BOOL (index.get(), "unique", *opts.unique);
    if (opts.sparse)
        BSON_APPEND_BOOL (index.get(), "sparse", *opts.sparse);
    if (opts.background)
        BSON_APPEND_BOOL (index.get(), "background", *opts.background);
    if (opts.default_language)
        BSON_APPEND_UTF8 (index.get(), "default_language", opts.default_language->c_str());
    appendDoc (index.get(), "weights", opts.weights);

    // Builds {"createIndexes": name, "indexes": [{"key": ..., "name": ...}]}. The command name
    // must come first.
    detail::ScopedBson cmd;
    BSON_APPEND_UTF8 (cmd.get(), "createIndexes", mongoc_collection_get_name (raw));
    // Between begin and end, indexes writes into cmd's own memory, so cmd must not be appended to
    // or sent until the array is closed. The element key "0" is the array position.
    bson_t indexes;
    BSON_APPEND_ARRAY_BEGIN (cmd.get(), "indexes", &indexes);
    BSON_APPEND_DOCUMENT (&indexes, "0", index.get());
    bson_append_array_end (cmd.get(), &indexes);

    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_collection_write_command_with_opts (raw, cmd.get(), nullptr, reply.get(), &error))
        detail::throwError (error, reply.get());
    return detail::toValue (reply.get());
}

cursor collection::list_indexes()
{
    return cursor (mongoc_collection_find_indexes_with_opts (raw, nullptr));
}

void collection::drop()
{
    bson_error_t error;
    // Dropping a missing collection counts as success, recognised by the server's code 26 or by
    // the message text; any other failure throws.
    if (! mongoc_collection_drop_with_opts (raw, nullptr, &error))
    {
        // "ns not found": there was nothing to drop.
        if (error.code == 26 || std::string (error.message).find ("ns not found") != std::string::npos)
            return;
        detail::throwError (error);
    }
}

bulk_write collection::create_bulk_write (const options::bulk_write& opts)
{
    detail::ScopedBson o;
    // Written whether true or false. When ordered, the server stops at the first failing
    // operation; otherwise it still tries the rest.
    BSON_APPEND_BOOL (o.get(), "ordered", opts.ordered);
    return bulk_write (mongoc_collection_create_bulk_operation_with_opts (raw, o.get()));
}
} // namespace mongocxx

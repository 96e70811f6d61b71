#pragma once

#include "BsonValue.h"
#include "MongoBulkWrite.h"
#include "MongoCursor.h"
#include "MongoOptions.h"
#include "MongoResults.h"

#include <optional>
#include <string>
#include <vector>

struct _mongoc_collection_t;

namespace mongocxx
{
/** One collection of a database. Every operation throws mongocxx::exception
    on failure. Must not outlive the client it came from, and is used by one
    thread at a time, like its client. */
class collection
{
public:
    explicit collection (_mongoc_collection_t* owned) noexcept : raw (owned) {}
    ~collection();
    collection (collection&& other) noexcept;
    collection& operator= (collection&& other) noexcept;
    collection (const collection&) = delete;
    collection& operator= (const collection&) = delete;

    std::string name() const;

    cursor find (bsoncxx::document::view filter, const options::find& opts = {});
    std::optional<bsoncxx::document::value> find_one (bsoncxx::document::view filter, const options::find& opts = {});

    /** Inserts; a document without "_id" gets a new ObjectId first. */
    result::insert_one insert_one (bsoncxx::document::view doc);
    result::insert_many insert_many (const std::vector<bsoncxx::document::value>& docs, bool ordered = true);

    result::update update_one (bsoncxx::document::view filter, bsoncxx::document::view update, const options::update& opts = {});
    result::update update_many (bsoncxx::document::view filter, bsoncxx::document::view update, const options::update& opts = {});
    result::update replace_one (bsoncxx::document::view filter, bsoncxx::document::view replacement, const options::replace& opts = {});

    result::delete_result delete_one (bsoncxx::document::view filter);
    result::delete_result delete_many (bsoncxx::document::view filter);

    std::optional<bsoncxx::document::value> find_one_and_update (bsoncxx::document::view filter,
                                                                 bsoncxx::document::view update,
                                                                 const options::find_one_and_update& opts = {});

    std::int64_t count_documents (bsoncxx::document::view filter, const options::count& opts = {});
    std::int64_t estimated_document_count();

    /** Runs an aggregation pipeline (an array of stage documents). */
    cursor aggregate (bsoncxx::array::view pipeline, const options::aggregate& opts = {});

    /** Distinct values of a field among the documents matching the filter:
        the server's reply {"values": [...], "ok": 1}. */
    bsoncxx::document::value distinct (const std::string& field, bsoncxx::document::view filter);

    /** Creates an index unless one with the same keys and options exists; the
        name is derived from the keys when the options give none. Returns the
        server's reply. */
    bsoncxx::document::value create_index (bsoncxx::document::view keys, const options::index& opts = {});
    /** The collection's index descriptions. */
    cursor list_indexes();

    /** Drops the collection; a collection that does not exist is no error. */
    void drop();

    bulk_write create_bulk_write (const options::bulk_write& opts = {});

    _mongoc_collection_t* handle() const noexcept { return raw; }

private:
    _mongoc_collection_t* raw = nullptr;
};
} // namespace mongocxx

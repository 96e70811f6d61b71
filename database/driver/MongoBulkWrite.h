#pragma once

#include "BsonValue.h"
#include "MongoResults.h"

#include <optional>

struct _mongoc_bulk_operation_t;

namespace mongocxx
{
/** One bulk write: operations appended in order, sent by execute() (once).
    Must not outlive the collection's client. */
class bulk_write
{
public:
    explicit bulk_write (_mongoc_bulk_operation_t* owned) noexcept : raw (owned) {}
    ~bulk_write();
    bulk_write (bulk_write&& other) noexcept;
    bulk_write& operator= (bulk_write&& other) noexcept;
    bulk_write (const bulk_write&) = delete;
    bulk_write& operator= (const bulk_write&) = delete;

    void insert_one (bsoncxx::document::view doc);
    void delete_one (bsoncxx::document::view filter);
    void delete_many (bsoncxx::document::view filter);
    void update_one (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert = false);
    void update_many (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert = false);
    /** update_one without the driver's own check of the update document, for
        a caller that has made sure of what that check looks at: every
        top-level key an update operator ("$set", ...), and every key
        non-empty and every key and text valid UTF-8 (as
        bsoncxx::builder::writer::keys_and_texts_valid reports). */
    void update_one_prechecked (bsoncxx::document::view filter, bsoncxx::document::view update, bool upsert = false);
    void replace_one (bsoncxx::document::view filter, bsoncxx::document::view replacement, bool upsert = false);

    /** Number of operations appended so far. */
    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    /** Sends the operations; throws mongocxx::exception on failure (an empty
        bulk write is an error, as in the driver). */
    result::bulk_write execute();

private:
    _mongoc_bulk_operation_t* raw = nullptr;
    int count = 0;
};
} // namespace mongocxx

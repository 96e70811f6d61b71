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

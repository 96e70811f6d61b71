#pragma once

#include "BsonValue.h"

#include <cstdint>
#include <optional>

namespace mongocxx::result
{
struct insert_one
{
    /** The document's "_id" (generated when the document had none). */
    bsoncxx::document::value inserted_id_doc;
    bsoncxx::document::element inserted_id() const { return inserted_id_doc["_id"]; }
};

struct insert_many
{
    std::int32_t inserted_count = 0;
};

struct update
{
    std::int32_t matched_count = 0;
    std::int32_t modified_count = 0;
    std::int32_t upserted_count = 0;
    /** {"_id": upserted id} when the update inserted a document. */
    std::optional<bsoncxx::document::value> upserted_id_doc;
};

struct delete_result
{
    std::int32_t deleted_count = 0;
};

struct bulk_write
{
    std::int32_t inserted_count = 0;
    std::int32_t matched_count = 0;
    std::int32_t modified_count = 0;
    std::int32_t deleted_count = 0;
    std::int32_t upserted_count = 0;
};
} // namespace mongocxx::result

#pragma once

#include "BsonValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mongocxx::options
{
/** Options of collection::find and find_one; unset fields are not sent. */
struct find
{
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> skip;
    std::optional<bsoncxx::document::value> sort;
    std::optional<bsoncxx::document::value> projection;
    std::optional<bsoncxx::document::value> hint;
    std::optional<bsoncxx::document::value> collation;
    std::optional<std::int32_t> batch_size;
    std::optional<std::int64_t> max_time_ms;
    std::optional<bool> allow_disk_use;
    std::optional<bool> no_cursor_timeout;
};

struct aggregate
{
    std::optional<bool> allow_disk_use;
    std::optional<std::int32_t> batch_size;
    std::optional<std::int64_t> max_time_ms;
    std::optional<bsoncxx::document::value> collation;
    std::optional<bsoncxx::document::value> hint;
};

struct update
{
    std::optional<bool> upsert;
    std::optional<bsoncxx::array::value> array_filters;
    std::optional<bsoncxx::document::value> collation;
};

struct replace
{
    std::optional<bool> upsert;
};

struct count
{
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> skip;
};

struct bulk_write
{
    /** Ordered bulk writes stop at the first failing operation (the default). */
    bool ordered = true;
};

/** Options of an index (collection::create_index); unset fields are not sent. */
struct index
{
    std::optional<std::string> name;
    std::optional<bool> unique;
    std::optional<bool> sparse;
    std::optional<bool> background;
    std::optional<std::string> default_language;
    std::optional<bsoncxx::document::value> weights;
};

struct find_one_and_update
{
    std::optional<bool> upsert;
    /** Return the document after the update (default: before). */
    bool return_new = false;
    std::optional<bsoncxx::document::value> sort;
    std::optional<bsoncxx::document::value> projection;
};
} // namespace mongocxx::options

#pragma once

// Internal to the driver layer: the only header besides the .cpp files of
// database/driver that includes libmongoc.

#include "BsonValue.h"
#include "MongoException.h"

#include <mongoc/mongoc.h>

namespace mongocxx::detail
{
/** Throws mongocxx::exception for a libmongoc error, with the reply when
    the server sent one. */
[[noreturn]] void throwError (const bson_error_t& error, const bson_t* reply = nullptr);

/** A read-only bson_t over a view's bytes (no copy). */
bson_t staticBson (bsoncxx::document::view view);
bson_t staticBson (bsoncxx::array::view view);

/** A number of a reply as a 32-bit integer; 0 when missing or not a number. */
std::int32_t readInt32 (const bson_t* reply, const char* key);

/** The owned copy of a bson_t's bytes. */
bsoncxx::document::value toValue (const bson_t* doc);

/** Destroys a bson_t that lives on the stack at scope exit. */
struct ScopedBson
{
    bson_t doc = BSON_INITIALIZER;
    ScopedBson() = default;
    ScopedBson (const ScopedBson&) = delete;
    ScopedBson& operator= (const ScopedBson&) = delete;
    ~ScopedBson() { bson_destroy (&doc); }
    bson_t* get() noexcept { return &doc; }
};

/** Makes sure mongoc_init has run (through mongocxx::instance). */
void ensureInstance();
} // namespace mongocxx::detail

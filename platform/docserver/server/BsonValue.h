#pragma once

#include <bson/bson.h>
#include <cstdint>
#include <string>

namespace docserver {
/** An owned, empty-initialised bson_t, destroyed with this object. */
class OwnedBson
{
public:
    OwnedBson() { bson_init(&doc); }
    explicit OwnedBson(const bson_t* source) { bson_copy_to(source, &doc); }
    ~OwnedBson() { bson_destroy(&doc); }

    bson_t* get() noexcept { return &doc; }
    const bson_t* get() const noexcept { return &doc; }

    /** Replaces the content with a copy of source. */
    void assign(const bson_t* source)
    {
        bson_destroy(&doc);
        bson_copy_to(source, &doc);
    }
    void clear() { bson_reinit(&doc); }

    OwnedBson(const OwnedBson&) = delete;
    OwnedBson& operator=(const OwnedBson&) = delete;

private:
    bson_t doc;
};

/** True when data holds exactly one well-formed BSON document of size bytes
    whose documents and arrays nest at most maxDepth deep. Never reads outside
    [data, data + size). */
bool isValidBson(const uint8_t* data, size_t size, int maxDepth = 180);

/** Numeric value of an int32, int64, double or decimal-free number element;
    false for any other type. */
bool numberFromIter(const bson_iter_t* it, double& out);

/** Whole-number value of an int32, int64 or integral double element. */
bool integerFromIter(const bson_iter_t* it, int64_t& out);

/** MongoDB's truthiness for option flags: bool, or a number not zero. */
bool truthyFromIter(const bson_iter_t* it);

/** Whether an option flag may have this type: bool, a number, null or undefined. */
bool isFlagType(bson_type_t type);

/** The BSON type's name as MongoDB writes it in messages ("string", "double", ...). */
const char* bsonTypeName(bson_type_t type);
} // namespace docserver

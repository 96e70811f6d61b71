#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace docserver {

/** MongoDB's canonical ordering of BSON types (numbers share one rank,
    strings and symbols share one rank). */
int canonicalTypeRank(bson_type_t type);

/** Three-way comparison of two BSON values in MongoDB's order: first by
    canonical type rank, then by value (numbers of different types compared
    by value, strings bytewise, documents and arrays element by element). */
int compareValues(const bson_value_t& a, const bson_value_t& b);

/** Compares whole documents (field name and value, field by field). */
int compareDocuments(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen);

/** True when a and b are equal in the query sense (same rank, compare 0). */
inline bool valuesEqual(const bson_value_t& a, const bson_value_t& b) { return compareValues(a, b) == 0; }

/** True when documents or arrays nest deeper than maxDepth levels (the
    check itself never recurses deeper than maxDepth). */
bool nestingExceeds(const uint8_t* data, uint32_t len, int maxDepth);

/** mongod's limit for stored documents and query filters. */
constexpr int maxNestingDepth = 100;

bool isNumber(bson_type_t t);
/** Numeric value as double (0 for non-numbers). */
double numberAsDouble(const bson_value_t& v);

/** The length of an element's name, the bytes before its zero among the
    `room` bytes at key; room when none of them is zero. Eight bytes at a
    time where eight are there (names are mostly longer than a few). */
inline size_t nameLength(const uint8_t* key, size_t room)
{
    size_t n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; n + 8 <= room; n += 8)
    {
        uint64_t w;
        std::memcpy(&w, key + n, 8);
        // the lowest high bit marks the first zero byte (a borrow only
        // marks bytes above one)
        const uint64_t zeros = (w - ones) & ~w & highs;
        if (zeros != 0) return n + static_cast<size_t>(__builtin_ctzll(zeros)) / 8;
    }
#endif
    while (n < room && key[n] != 0) ++n;
    return n;
}

/** The size of an element's value from its type and the bytes that
    follow it, as bson_iter_next works it out; false for a type left to
    libbson (regular expressions, db pointers, code with scope, unknown
    types) or a value that does not fit in the `avail` bytes. */
inline bool valueSize(uint8_t type, const uint8_t* v, size_t avail, size_t& size)
{
    auto length = [&]() -> int64_t {
        int32_t n;
        std::memcpy(&n, v, 4);
        return n;
    };
    switch (type)
    {
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_DATE_TIME:
        case BSON_TYPE_TIMESTAMP:
        case BSON_TYPE_INT64:
            size = 8;
            break;
        case BSON_TYPE_UTF8:
        case BSON_TYPE_CODE:
        case BSON_TYPE_SYMBOL:
            // ends in its zero, as libbson's iterator checks
            if (avail < 4 || length() < 1) return false;
            size = 4 + static_cast<size_t>(length());
            if (size > avail || v[size - 1] != 0) return false;
            break;
        case BSON_TYPE_DOCUMENT:
        case BSON_TYPE_ARRAY:
            if (avail < 4 || length() < 5) return false;
            size = static_cast<size_t>(length());
            break;
        case BSON_TYPE_BINARY:
            // the old binary subtype holds a second length libbson checks
            if (avail < 5 || length() < 0 || v[4] == BSON_SUBTYPE_BINARY_DEPRECATED) return false;
            size = 5 + static_cast<size_t>(length());
            break;
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_NULL:
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_MAXKEY:
            size = 0;
            break;
        case BSON_TYPE_OID: size = 12; break;
        case BSON_TYPE_BOOL:
            if (avail < 1 || v[0] > 1) return false;
            size = 1;
            break;
        case BSON_TYPE_INT32: size = 4; break;
        case BSON_TYPE_DECIMAL128: size = 16; break;
        default: return false;
    }
    return size <= avail;
}

/** The first top-level element of a document named `name` (the one
    bson_iter_find_w_len finds), reached by stepping over the elements
    before it by their sizes instead of checking each one. 1: found, its
    value in out (that element checked by libbson); 0: absent; -1: the
    bytes hold something the walk leaves to libbson (a malformed document,
    regular expressions, db pointers, code with scope), which the caller
    asks instead. */
int findTopLevelValue(const uint8_t* data, uint32_t len, std::string_view name, bson_value_t& out);

} // namespace docserver

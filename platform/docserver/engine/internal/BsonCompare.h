#pragma once

#include <bson/bson.h>

#include <cstdint>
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

/** The first top-level element of a document named `name` (the one
    bson_iter_find_w_len finds), reached by stepping over the elements
    before it by their sizes instead of checking each one. 1: found, its
    value in out (that element checked by libbson); 0: absent; -1: the
    bytes hold something the walk leaves to libbson (a malformed document,
    regular expressions, db pointers, code with scope), which the caller
    asks instead. */
int findTopLevelValue(const uint8_t* data, uint32_t len, std::string_view name, bson_value_t& out);

} // namespace docserver

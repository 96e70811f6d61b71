/*
 * Checks raw BSON bytes and reads loosely typed elements from them. Validation walks the document
 * recursively with a limited depth, so that later code can iterate over it without meeting a
 * malformed structure. The conversion functions look at an element's type before reading it and
 * report an unsuitable type through their result, leaving the choice of error to the caller. Flags
 * take two steps: isFlagType decides whether the type is acceptable, then truthyFromIter gives the
 * value.
 */
#include "BsonValue.h"

#include <cmath>

namespace docserver {
namespace {
// Visits the elements of one level and calls itself for nested documents, arrays and code scopes.
// depthLeft is the number of levels still allowed below this one, which bounds the recursion and
// so the stack used by hostile nesting.
bool validateLevel(bson_iter_t& it, int depthLeft)
{
    while (bson_iter_next(&it))
    {
        const bson_type_t type = bson_iter_type(&it);
        if (type == BSON_TYPE_DOCUMENT || type == BSON_TYPE_ARRAY)
        {
            if (depthLeft <= 0)
                return false;
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            if (type == BSON_TYPE_DOCUMENT)
                bson_iter_document(&it, &len, &data);
            else
                bson_iter_array(&it, &len, &data);
            bson_iter_t child;
            if (data == nullptr || !bson_iter_init_from_data(&child, data, len))
                return false;
            if (!validateLevel(child, depthLeft - 1))
                return false;
        }
        else if (type == BSON_TYPE_CODEWSCOPE)
        {
            // The scope is a document of its own and uses up a level like other nesting.
            uint32_t codeLen = 0, scopeLen = 0;
            const uint8_t* scope = nullptr;
            bson_iter_codewscope(&it, &codeLen, &scopeLen, &scope);
            bson_iter_t child;
            if (scope == nullptr || !bson_iter_init_from_data(&child, scope, scopeLen))
                return false;
            if (depthLeft <= 0 || !validateLevel(child, depthLeft - 1))
                return false;
        }
    }
    // bson_iter_next also returns false on a corrupt element; err_off is then non-zero, which
    // tells that case from a normal end.
    return it.err_off == 0;
}
} // namespace

// The top document does not count towards maxDepth. With maxDepth 1, {a: {b: 1}} passes because a
// is entered with 0 levels left, while {a: {b: {}}} fails at b.
bool isValidBson(const uint8_t* data, size_t size, int maxDepth)
{
    // The smallest document has 5 bytes, a 4-byte length and the terminating zero; the length
    // field is a signed 32-bit number, hence the upper limit.
    if (size < 5 || size > INT32_MAX)
        return false;
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, size))
        return false;
    return validateLevel(it, maxDepth);
}

// An int64 beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. Use
// integerFromIter where the exact value matters. out is left unchanged on false.
bool numberFromIter(const bson_iter_t* it, double& out)
{
    switch (bson_iter_type(it))
    {
        case BSON_TYPE_INT32: out = bson_iter_int32(it); return true;
        case BSON_TYPE_INT64: out = static_cast<double>(bson_iter_int64(it)); return true;
        case BSON_TYPE_DOUBLE: out = bson_iter_double(it); return true;
        default: return false;
    }
}

bool integerFromIter(const bson_iter_t* it, int64_t& out)
{
    switch (bson_iter_type(it))
    {
        case BSON_TYPE_INT32: out = bson_iter_int32(it); return true;
        case BSON_TYPE_INT64: out = bson_iter_int64(it); return true;
        case BSON_TYPE_DOUBLE:
        {
            const double d = bson_iter_double(it);
            // Up to 2^53 a double holds every whole number exactly. 3.0 gives 3, while 2.5, NaN,
            // infinities and 1e16 are refused; the range check must precede the cast, which is
            // undefined for values that do not fit.
            if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.007199254740992e15)
                return false;
            out = static_cast<int64_t>(d);
            return true;
        }
        default: return false;
    }
}

// Types outside the listed ones, such as strings and documents, count as true, and so does a NaN
// double. Callers that want to refuse such types must ask isFlagType first.
bool truthyFromIter(const bson_iter_t* it)
{
    switch (bson_iter_type(it))
    {
        case BSON_TYPE_BOOL: return bson_iter_bool(it);
        case BSON_TYPE_INT32: return bson_iter_int32(it) != 0;
        case BSON_TYPE_INT64: return bson_iter_int64(it) != 0;
        case BSON_TYPE_DOUBLE: return bson_iter_double(it) != 0.0;
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_EOD: return false;
        default: return true;
    }
}

bool isFlagType(bson_type_t type)
{
    switch (type)
    {
        case BSON_TYPE_BOOL:
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
            return true;
        default:
            return false;
    }
}

const char* bsonTypeName(bson_type_t type)
{
    switch (type)
    {
        case BSON_TYPE_DOUBLE: return "double";
        case BSON_TYPE_UTF8: return "string";
        case BSON_TYPE_DOCUMENT: return "object";
        case BSON_TYPE_ARRAY: return "array";
        case BSON_TYPE_BINARY: return "binData";
        case BSON_TYPE_UNDEFINED: return "undefined";
        case BSON_TYPE_OID: return "objectId";
        case BSON_TYPE_BOOL: return "bool";
        case BSON_TYPE_DATE_TIME: return "date";
        case BSON_TYPE_NULL: return "null";
        case BSON_TYPE_REGEX: return "regex";
        case BSON_TYPE_DBPOINTER: return "dbPointer";
        case BSON_TYPE_CODE: return "javascript";
        case BSON_TYPE_SYMBOL: return "symbol";
        case BSON_TYPE_CODEWSCOPE: return "javascriptWithScope";
        case BSON_TYPE_INT32: return "int";
        case BSON_TYPE_TIMESTAMP: return "timestamp";
        case BSON_TYPE_INT64: return "long";
        case BSON_TYPE_DECIMAL128: return "decimal";
        case BSON_TYPE_MAXKEY: return "maxKey";
        case BSON_TYPE_MINKEY: return "minKey";
        // Also reached for BSON_TYPE_EOD, the type of an iterator that is on no element.
        default: return "missing";
    }
}
} // namespace docserver

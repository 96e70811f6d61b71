/*
 * Reads named fields from a command document and turns type errors into CommandError. The typed
 * getters share one pattern: find the field, return false or throw when it is absent, throw when
 * its type is wrong, and otherwise fill the output. Documents and arrays come back as views into
 * the command's own bytes, while strings are copied. The command document must therefore outlive
 * the views.
 */
#include "CommandArgs.h"

namespace docserver {
// The view points into the iterator's buffer and copies nothing, so it must not be used after that
// buffer is freed or changed. On a wrong type, false is returned and out stays uninitialised.
bool viewSubdocument(const bson_iter_t& iter, bson_t& out)
{
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_t it = iter;
    if (BSON_ITER_HOLDS_DOCUMENT(&it))
        bson_iter_document(&it, &len, &data);
    else if (BSON_ITER_HOLDS_ARRAY(&it))
        bson_iter_array(&it, &len, &data);
    else
        return false;
    return data != nullptr && bson_init_static(&out, data, len);
}

bool CommandArgs::find(const char* field, bson_iter_t& it) const
{
    // Matches the exact, case-sensitive key at the top level and stops at the first hit if a key
    // is repeated.
    return bson_iter_init_find(&it, doc, field);
}

bool CommandArgs::has(const char* field) const
{
    bson_iter_t it;
    return find(field, it);
}

void CommandArgs::wrongType(const char* field, bson_type_t actual, const char* expected) const
{
    throw CommandError(ErrorCode::TypeMismatch, std::string("BSON field '") + command + "." + field + "' is the wrong type '" + bsonTypeName(actual) + "', expected type '" + expected + "'");
}

void CommandArgs::missing(const char* field) const
{
    throw CommandError(ErrorCode::Location40414, std::string("BSON field '") + command + "." + field + "' is missing but a required field");
}

// False means absent; a present field of another type, null included, throws instead. out must not
// be read after false, since nothing has initialised it.
bool CommandArgs::document(const char* field, bson_t& out, bool required) const
{
    bson_iter_t it;
    if (!find(field, it))
    {
        if (required)
            missing(field);
        return false;
    }
    if (!BSON_ITER_HOLDS_DOCUMENT(&it))
        wrongType(field, bson_iter_type(&it), "object");
    return viewSubdocument(it, out);
}

bool CommandArgs::array(const char* field, bson_t& out, bool required) const
{
    bson_iter_t it;
    if (!find(field, it))
    {
        if (required)
            missing(field);
        return false;
    }
    if (!BSON_ITER_HOLDS_ARRAY(&it))
        wrongType(field, bson_iter_type(&it), "array");
    return viewSubdocument(it, out);
}

// An absent optional field leaves out unchanged, so a caller can put the default there beforehand.
bool CommandArgs::string(const char* field, std::string& out, bool required) const
{
    bson_iter_t it;
    if (!find(field, it))
    {
        if (required)
            missing(field);
        return false;
    }
    if (!BSON_ITER_HOLDS_UTF8(&it))
        wrongType(field, bson_iter_type(&it), "string");
    uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    // The stored length is used rather than a terminator, so zero bytes inside the string survive.
    out.assign(s, len);
    return true;
}

bool CommandArgs::integer(const char* field, int64_t& out, bool required) const
{
    bson_iter_t it;
    if (!find(field, it))
    {
        if (required)
            missing(field);
        return false;
    }
    if (!integerFromIter(&it, out))
    {
        // A double has an acceptable type but may have an unusable value: 2.5 or one beyond 2^53
        // gives BadValue, whereas the string "5" gives TypeMismatch.
        if (BSON_ITER_HOLDS_DOUBLE(&it))
            throw CommandError(ErrorCode::BadValue, std::string("Field '") + field + "' must be a whole number");
        wrongType(field, bson_iter_type(&it), "long");
    }
    return true;
}

// The default applies to an absent field alone. An explicit null or undefined passes the type
// check and reads as false, even when defaultValue is true.
bool CommandArgs::flag(const char* field, bool defaultValue) const
{
    bson_iter_t it;
    if (!find(field, it))
        return defaultValue;
    if (!isFlagType(bson_iter_type(&it)))
        wrongType(field, bson_iter_type(&it), "bool");
    return truthyFromIter(&it);
}

// Takes the first element whatever its key, since a command document starts with its name: {find:
// "users"} gives users. An empty name is returned as it is; the dispatcher refuses it, along with
// names containing a zero byte.
std::string CommandArgs::collectionName() const
{
    bson_iter_t it;
    if (!bson_iter_init(&it, doc) || !bson_iter_next(&it))
        throw CommandError(ErrorCode::InvalidNamespace, "Failed to parse namespace element");
    if (!BSON_ITER_HOLDS_UTF8(&it))
        throw CommandError(ErrorCode::InvalidNamespace, std::string("collection name has invalid type ") + bsonTypeName(bson_iter_type(&it)));
    uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    return std::string(s, len);
}
} // namespace docserver

#pragma once

#include "BsonValue.h"
#include "CommandError.h"

#include <cstdint>
#include <string>

namespace docserver {
/** Typed access to the fields of one command document, failing with the
    errors mongod gives for a wrong type (14 TypeMismatch "BSON field
    'find.filter' is the wrong type 'string', expected type 'object'") or a
    missing required field (40414). The document is borrowed. */
class CommandArgs
{
public:
    CommandArgs(const char* commandName, const bson_t* body) : command(commandName), doc(body) {}

    /** The element, or false when the field is absent. */
    bool find(const char* field, bson_iter_t& it) const;
    bool has(const char* field) const;

    /** Borrowed view of a sub-document (object), or false when absent. */
    bool document(const char* field, bson_t& out, bool required = false) const;
    bool array(const char* field, bson_t& out, bool required = false) const;
    bool string(const char* field, std::string& out, bool required = false) const;
    /** Any whole number (int32, int64, integral double). */
    bool integer(const char* field, int64_t& out, bool required = false) const;
    /** bool, or a number (not zero = true). */
    bool flag(const char* field, bool defaultValue) const;

    /** The command's first element as a collection name (a non-empty string). */
    std::string collectionName() const;

    [[noreturn]] void wrongType(const char* field, bson_type_t actual, const char* expected) const;
    [[noreturn]] void missing(const char* field) const;

    const bson_t* body() const noexcept { return doc; }
    const char* name() const noexcept { return command; }

private:
    const char* command;
    const bson_t* doc;
};

/** A borrowed bson_t view of the document or array the iterator is on. */
bool viewSubdocument(const bson_iter_t& it, bson_t& out);
} // namespace docserver

/*
 * Wraps a libmongoc database handle. Commands pass their arguments to the C library, turn a
 * failure into an exception through detail::throwError and copy names and replies into owned C++
 * values. The handle is destroyed with its object, moves from one object to another and is null
 * after it has been moved out.
 */
#include "MongoDatabase.h"

#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
database::~database()
{
    if (raw != nullptr)
        mongoc_database_destroy (raw);
}

database::database (database&& other) noexcept : raw (std::exchange (other.raw, nullptr)) {}

database& database::operator= (database&& other) noexcept
{
    // After the swap, other holds this object's former handle and destroys it in its own
    // destructor; assigning an object to itself changes nothing.
    std::swap (raw, other.raw);
    return *this;
}

std::string database::name() const
{
    return mongoc_database_get_name (raw);
}

bsoncxx::document::value database::run_command (bsoncxx::document::view command)
{
    auto c = detail::staticBson (command);
    // Destroyed on both ways out, so the reply is freed even when throwError leaves with its own
    // copy.
    detail::ScopedBson reply;
    bson_error_t error;
    if (! mongoc_database_command_with_opts (raw, &c, nullptr, nullptr, reply.get(), &error))
        detail::throwError (error, reply.get());
    return detail::toValue (reply.get());
}

mongocxx::collection database::collection (const std::string& collectionName) const
{
    return mongocxx::collection (mongoc_database_get_collection (raw, collectionName.c_str()));
}

bool database::has_collection (const std::string& collectionName)
{
    bson_error_t error;
    const bool found = mongoc_database_has_collection (raw, collectionName.c_str(), &error);
    // False alone is ambiguous: a nonzero code means that the lookup failed, zero that the
    // collection is not there.
    if (! found && error.code != 0)
        detail::throwError (error);
    return found;
}

mongocxx::collection database::create_collection (const std::string& collectionName, bsoncxx::document::view options)
{
    auto o = detail::staticBson (options);
    bson_error_t error;
    auto* created = mongoc_database_create_collection (raw, collectionName.c_str(), &o, &error);
    if (created == nullptr)
        detail::throwError (error);
    return mongocxx::collection (created);
}

std::vector<std::string> database::list_collection_names()
{
    bson_error_t error;
    char** names = mongoc_database_get_collection_names_with_opts (raw, nullptr, &error);
    if (names == nullptr)
        detail::throwError (error);
    std::vector<std::string> result;
    // A null pointer ends the list. The names are copied because bson_strfreev frees the strings
    // together with the array.
    for (char** n = names; *n != nullptr; ++n)
        result.emplace_back (*n);
    bson_strfreev (names);
    return result;
}

void database::drop()
{
    bson_error_t error;
    if (! mongoc_database_drop_with_opts (raw, nullptr, &error))
        detail::throwError (error);
}
} // namespace mongocxx

/*
 * Opens or borrows a libmongoc client, destroys it only if owned, and lists the server's databases
 * through a cursor.
 */
#include "MongoClient.h"

#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
client::client (const uri& connection) : owned (true)
{
    detail::ensureInstance();
    bson_error_t error;
    raw = mongoc_client_new_from_uri_with_error (connection.handle(), &error);
    if (raw == nullptr)
        detail::throwError (error);
    // Under version 2 of the error API, server errors have a domain of their own, so their codes
    // can't be mistaken for the driver's.
    mongoc_client_set_error_api (raw, MONGOC_ERROR_API_VERSION_2);
}

client::~client()
{
    if (owned && raw != nullptr)
        mongoc_client_destroy (raw);
}

client::client (client&& other) noexcept
    : raw (std::exchange (other.raw, nullptr)), owned (std::exchange (other.owned, false))
{
}

client& client::operator= (client&& other) noexcept
{
    std::swap (raw, other.raw);
    // The flag must travel with the handle; otherwise a borrowed client could be destroyed here,
    // or an owned one never.
    std::swap (owned, other.owned);
    return *this;
}

mongocxx::database client::database (const std::string& name) const
{
    return mongocxx::database (mongoc_client_get_database (raw, name.c_str()));
}

std::vector<bsoncxx::document::value> client::list_databases()
{
    std::vector<bsoncxx::document::value> result;
    cursor c (mongoc_client_find_databases_with_opts (raw, nullptr));
    for (auto doc : c)
        result.emplace_back (doc);
    return result;
}

std::vector<std::string> client::list_database_names()
{
    std::vector<std::string> names;
    // An entry whose "name" is absent or not a string is skipped.
    for (const auto& doc : list_databases())
        if (auto n = doc["name"]; n && n.type() == bsoncxx::type::k_string)
            names.emplace_back (n.get_string());
    return names;
}
} // namespace mongocxx

/*
 * Owns a parsed libmongoc connection string: the constructor parses it or throws, and move
 * construction leaves the source null.
 */
#include "MongoUri.h"

#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
uri::uri (const std::string& connectionString)
{
    detail::ensureInstance();
    bson_error_t error;
    raw = mongoc_uri_new_with_error (connectionString.c_str(), &error);
    if (raw == nullptr)
        detail::throwError (error);
}

uri::~uri()
{
    mongoc_uri_destroy (raw);
}

uri::uri (uri&& other) noexcept : raw (std::exchange (other.raw, nullptr)) {}

uri& uri::operator= (uri&& other) noexcept
{
    std::swap (raw, other.raw);
    return *this;
}

std::string uri::to_string() const
{
    // A uri that was moved from has no handle to ask, so it gives an empty text.
    return raw != nullptr ? mongoc_uri_get_string (raw) : "";
}
} // namespace mongocxx

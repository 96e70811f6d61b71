/*
 * Steps through a libmongoc cursor and hands out views of its documents; the iterator calls next()
 * to advance.
 */
#include "MongoCursor.h"

#include "MongoDetail.h"

#include <utility>

namespace mongocxx
{
cursor::~cursor()
{
    if (raw != nullptr)
        mongoc_cursor_destroy (raw);
}

cursor::cursor (cursor&& other) noexcept : raw (std::exchange (other.raw, nullptr)) {}

cursor& cursor::operator= (cursor&& other) noexcept
{
    std::swap (raw, other.raw);
    return *this;
}

bool cursor::next (bsoncxx::document::view& doc)
{
    // A moved-from cursor has no handle and simply counts as finished.
    if (raw == nullptr)
        return false;
    const bson_t* found = nullptr;
    if (mongoc_cursor_next (raw, &found))
    {
        doc = bsoncxx::document::view (bson_get_data (found), found->len);
        return true;
    }
    // mongoc_cursor_next() returns false both at the end and on failure, so the error must be
    // asked for separately.
    bson_error_t error;
    const bson_t* reply = nullptr;
    if (mongoc_cursor_error_document (raw, &error, &reply))
        detail::throwError (error, reply);
    return false;
}

cursor::iterator& cursor::iterator::operator++()
{
    // A null owner is what end() holds, so clearing it ends the loop; advancing further does
    // nothing.
    if (owner != nullptr && ! owner->next (current))
        owner = nullptr;
    return *this;
}
} // namespace mongocxx

/*
 * Generates, parses and prints ObjectIds through libbson, copying the 12 bytes between bson_oid_t
 * and the class's own array.
 */
#include "BsonTypes.h"

#include <bson/bson.h>

#include <cstring>

namespace bsoncxx
{
oid::oid()
{
    bson_oid_t o;
    bson_oid_init (&o, nullptr);
    std::memcpy (bytes.data(), o.bytes, 12);
}

oid::oid (const std::string& hex)
{
    if (! bson_oid_is_valid (hex.c_str(), hex.size()) || hex.size() != 24)
        throw bsoncxx::exception ("invalid ObjectId text: " + hex);
    bson_oid_t o;
    bson_oid_init_from_string (&o, hex.c_str());
    std::memcpy (bytes.data(), o.bytes, 12);
}

std::string oid::to_string() const
{
    bson_oid_t o;
    std::memcpy (o.bytes, bytes.data(), 12);
    // Room for 24 hexadecimal digits and the closing zero.
    char text[25];
    bson_oid_to_string (&o, text);
    return text;
}
} // namespace bsoncxx

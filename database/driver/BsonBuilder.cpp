/*
 * Appends typed values to a libbson document, with the C++ overload deciding which BSON type is
 * stored. Convenience types forward to the overload that makes the library call, and check turns a
 * refused append into an exception, so no field is silently left out. The library copies what it
 * appends; keys and values need only last for the call.
 */
#include "BsonBuilder.h"

#include <bson/bson.h>

#include <cstring>

namespace bsoncxx::builder::basic::detail
{
namespace
{
    int keyLength (std::string_view key)
    {
        // libbson takes lengths as int; passing one lets a key be a string_view with no
        // terminating null.
        return static_cast<int> (key.size());
    }

    void check (bool ok, std::string_view key)
    {
        if (! ok)
            throw bsoncxx::exception ("cannot append \"" + std::string (key) + "\": document too large");
    }

    bson_t staticView (const std::uint8_t* data, std::size_t length)
    {
        // bson_init_static copies nothing: the result reads the caller's bytes, which must outlive
        // it. A stored length that differs from the given one is refused.
        bson_t doc;
        if (! bson_init_static (&doc, data, length))
            throw bsoncxx::exception ("malformed BSON document");
        return doc;
    }
} // namespace

void BsonDeleter::operator() (_bson_t* doc) const noexcept
{
    bson_destroy (doc);
}

BsonPtr newBson()
{
    return BsonPtr (bson_new());
}

bsoncxx::document::view viewOf (const _bson_t* doc) noexcept
{
    // Borrowed from doc: a later append may move the buffer, so take the view again after one.
    return { bson_get_data (doc), doc->len };
}

void append (_bson_t* doc, std::string_view key, std::int32_t v)
{
    check (bson_append_int32 (doc, key.data(), keyLength (key), v), key);
}

void append (_bson_t* doc, std::string_view key, std::int64_t v)
{
    check (bson_append_int64 (doc, key.data(), keyLength (key), v), key);
}

// std::int64_t is long here, so long long is a type of its own and would be ambiguous among the
// other numeric overloads.
void append (_bson_t* doc, std::string_view key, long long v)
{
    append (doc, key, static_cast<std::int64_t> (v));
}

void append (_bson_t* doc, std::string_view key, std::uint32_t v)
{
    // BSON has no unsigned 32-bit type; 4294967295 fits an int64 but would become -1 as an int32.
    append (doc, key, static_cast<std::int64_t> (v));
}

void append (_bson_t* doc, std::string_view key, unsigned long v)
{
    append (doc, key, static_cast<std::int64_t> (v));
}

void append (_bson_t* doc, std::string_view key, double v)
{
    check (bson_append_double (doc, key.data(), keyLength (key), v), key);
}

void append (_bson_t* doc, std::string_view key, bool v)
{
    check (bson_append_bool (doc, key.data(), keyLength (key), v), key);
}

// Without this overload a literal would turn into bool, a built-in conversion that C++ prefers to
// the one to string_view.
void append (_bson_t* doc, std::string_view key, const char* v)
{
    append (doc, key, std::string_view (v));
}

void append (_bson_t* doc, std::string_view key, const std::string& v)
{
    append (doc, key, std::string_view (v));
}

void append (_bson_t* doc, std::string_view key, std::string_view v)
{
    check (bson_append_utf8 (doc, key.data(), keyLength (key), v.data(), static_cast<int> (v.size())), key);
}

void append (_bson_t* doc, std::string_view key, bsoncxx::document::view v)
{
    auto sub = staticView (v.data(), v.length());
    check (bson_append_document (doc, key.data(), keyLength (key), &sub), key);
}

void append (_bson_t* doc, std::string_view key, const bsoncxx::document::value& v)
{
    append (doc, key, v.view());
}

void append (_bson_t* doc, std::string_view key, bsoncxx::array::view v)
{
    auto sub = staticView (v.data(), v.length());
    check (bson_append_array (doc, key.data(), keyLength (key), &sub), key);
}

void append (_bson_t* doc, std::string_view key, const bsoncxx::array::value& v)
{
    append (doc, key, v.view());
}

void append (_bson_t* doc, std::string_view key, const oid& v)
{
    bson_oid_t o;
    std::memcpy (o.bytes, v.data().data(), 12);
    check (bson_append_oid (doc, key.data(), keyLength (key), &o), key);
}

void append (_bson_t* doc, std::string_view key, types::b_date v)
{
    check (bson_append_date_time (doc, key.data(), keyLength (key), v.value), key);
}

void append (_bson_t* doc, std::string_view key, types::b_null)
{
    check (bson_append_null (doc, key.data(), keyLength (key)), key);
}

void append (_bson_t* doc, std::string_view key, const types::b_regex& v)
{
    // With -1 libbson measures the key up to its terminating null, which a string_view need not
    // have, hence the copy.
    const std::string k (key);
    check (bson_append_regex (doc, k.c_str(), -1, v.regex.c_str(), v.options.c_str()), key);
}

void append (_bson_t* doc, std::string_view key, types::b_int64 v)
{
    append (doc, key, v.value);
}

void append (_bson_t* doc, std::string_view key, types::b_int32 v)
{
    append (doc, key, v.value);
}

void append (_bson_t* doc, std::string_view key, const bsoncxx::document::element& v)
{
    // A lookup that found nothing gives a false element, which has no type to read.
    if (! v)
        throw bsoncxx::exception ("cannot append a missing element as \"" + std::string (key) + "\"");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch-enum" // the types the catalogue stores; the others are refused below
    // Each getter's return type picks the overload, so a copied value keeps its BSON type: an
    // int32 5 is not widened to int64.
    switch (v.type())
    {
        case type::k_double: append (doc, key, v.get_double()); return;
        case type::k_string: append (doc, key, v.get_string()); return;
        case type::k_document: append (doc, key, v.get_document()); return;
        case type::k_array: append (doc, key, v.get_array()); return;
        case type::k_oid: append (doc, key, v.get_oid()); return;
        case type::k_bool: append (doc, key, v.get_bool()); return;
        case type::k_date: append (doc, key, v.get_date()); return;
        case type::k_null: append (doc, key, types::b_null {}); return;
        case type::k_regex: append (doc, key, v.get_regex()); return;
        case type::k_int32: append (doc, key, v.get_int32()); return;
        case type::k_int64: append (doc, key, v.get_int64()); return;
        default: break;
    }
#pragma GCC diagnostic pop
    throw bsoncxx::exception ("cannot copy an element of this type as \"" + std::string (key) + "\"");
}
} // namespace bsoncxx::builder::basic::detail

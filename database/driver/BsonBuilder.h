/*
 * Builds BSON documents and arrays in memory and hands them out as owned values. A pair made by
 * kvp carries its value's type, and that type picks the detail::append overload that writes it
 * into the underlying _bson_t. The array builder uses the same storage and overloads but makes the
 * keys itself from a running count. view() looks at the builder's bytes in place, while extract()
 * copies them and leaves the builder usable. make_document and make_array do the whole sequence in
 * one expression.
 */
#pragma once

#include "BsonValue.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct _bson_t;

namespace bsoncxx::builder::basic
{
/** A key and a value to append to a document under construction. */
template <typename T>
struct key_value
{
    std::string key;
    T value;
};

// Decay turns a string literal into const char* and drops references, so the pair owns its value.
// A pointer or a view is stored as such, though: the text behind it must live until the pair has
// been appended.
template <typename T>
key_value<std::decay_t<T>> kvp (std::string key, T&& value)
{
    return { std::move (key), std::forward<T> (value) };
}

namespace detail
{
    // The value appenders: one overload per supported value type.
    void append (_bson_t* doc, std::string_view key, std::int32_t v);
    void append (_bson_t* doc, std::string_view key, std::int64_t v);
    // Where std::int64_t is long, long long is still a distinct type, and a call with one would be
    // ambiguous without this overload.
    void append (_bson_t* doc, std::string_view key, long long v);
    void append (_bson_t* doc, std::string_view key, std::uint32_t v);
    void append (_bson_t* doc, std::string_view key, unsigned long v);
    void append (_bson_t* doc, std::string_view key, double v);
    void append (_bson_t* doc, std::string_view key, bool v);
    // Without this overload a string literal would convert to bool, which the language prefers
    // over building a string or string_view.
    void append (_bson_t* doc, std::string_view key, const char* v);
    void append (_bson_t* doc, std::string_view key, const std::string& v);
    void append (_bson_t* doc, std::string_view key, std::string_view v);
    void append (_bson_t* doc, std::string_view key, bsoncxx::document::view v);
    void append (_bson_t* doc, std::string_view key, const bsoncxx::document::value& v);
    void append (_bson_t* doc, std::string_view key, bsoncxx::array::view v);
    void append (_bson_t* doc, std::string_view key, const bsoncxx::array::value& v);
    void append (_bson_t* doc, std::string_view key, const oid& v);
    void append (_bson_t* doc, std::string_view key, types::b_date v);
    void append (_bson_t* doc, std::string_view key, types::b_null v);
    void append (_bson_t* doc, std::string_view key, const types::b_regex& v);
    void append (_bson_t* doc, std::string_view key, types::b_int64 v);
    void append (_bson_t* doc, std::string_view key, types::b_int32 v);
    /** Copies an element (any type) under a new key. */
    void append (_bson_t* doc, std::string_view key, const bsoncxx::document::element& v);

    struct BsonDeleter
    {
        // Defined out of line because _bson_t is incomplete here; this keeps libbson's headers out
        // of this one.
        void operator() (_bson_t* doc) const noexcept;
    };
    using BsonPtr = std::unique_ptr<_bson_t, BsonDeleter>;
    BsonPtr newBson();
    bsoncxx::document::view viewOf (const _bson_t* doc) noexcept;
} // namespace detail

/** A document under construction. */
class document
{
public:
    document() : doc (detail::newBson()) {}

    template <typename... T>
    document& append (key_value<T>&&... pairs)
    {
        (detail::append (doc.get(), pairs.key, pairs.value), ...);
        return *this;
    }

    template <typename T>
    document& append (const key_value<T>& pair)
    {
        detail::append (doc.get(), pair.key, pair.value);
        return *this;
    }

    // Refers into the builder's memory, so take it again after an append and don't keep it longer
    // than the builder.
    bsoncxx::document::view view() const noexcept { return detail::viewOf (doc.get()); }
    /** A copy of what was built so far. */
    bsoncxx::document::value extract() const { return bsoncxx::document::value (view()); }

private:
    detail::BsonPtr doc;
};

/** An array under construction: each appended value gets the next index as key. */
class array
{
public:
    array() : doc (detail::newBson()) {}

    template <typename... T>
    array& append (T&&... values)
    {
        (appendOne (std::forward<T> (values)), ...);
        return *this;
    }

    bsoncxx::array::view view() const noexcept
    {
        // An array has the same byte layout as a document, so only the view's type changes.
        auto v = detail::viewOf (doc.get());
        return { v.data(), v.length() };
    }
    bsoncxx::array::value extract() const { return bsoncxx::array::value (view()); }
    std::size_t size() const noexcept { return count; }

private:
    template <typename T>
    void appendOne (T&& value)
    {
        // Three values get the keys "0", "1" and "2". The count rises before the append runs.
        detail::append (doc.get(), std::to_string (count++), std::forward<T> (value));
    }

    detail::BsonPtr doc;
    std::size_t count = 0;
};

template <typename... T>
bsoncxx::document::value make_document (key_value<T>&&... pairs)
{
    // Inside the function each pair is a named lvalue, so the fold picks the append overload
    // taking a const reference, one pair at a time in argument order.
    document d;
    (d.append (pairs), ...);
    return d.extract();
}

template <typename... T>
bsoncxx::array::value make_array (T&&... values)
{
    array a;
    a.append (std::forward<T> (values)...);
    return a.extract();
}
} // namespace bsoncxx::builder::basic

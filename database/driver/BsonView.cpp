/*
 * Reads BSON in place: views and elements point into the caller's bytes, and nothing is copied
 * until a getter returns an owning type. A lookup or begin() lets libbson's iterator check an
 * element, then keeps its offsets in an element object. Getters other than get_string rebuild an
 * iterator from those offsets, so they don't walk the document again. Stepping forward tries a
 * short reader for common types first and falls back to libbson for the rest.
 */
#include "BsonView.h"

#include <bson/bson.h>

#include <cstdint>
#include <cstring>

namespace bsoncxx::document
{
namespace
{
    // Static storage lets a default view point at a real document instead of null.
    const std::uint8_t emptyDocument[5] = { 5, 0, 0, 0, 0 };

    // A missing element has an empty key, so its message names "" and not the key that was looked
    // up.
    [[noreturn]] void throwType (std::string_view key, const char* wanted)
    {
        throw bsoncxx::exception ("element \"" + std::string (key) + "\" is missing or not " + wanted);
    }
} // namespace

// Befriended by element under this namespace, so it can't move into the unnamed one without losing
// access to the private constructor and fields.
struct ElementAccess
{
    // Returns false for a missing element and leaves the iterator unset, so callers must test the
    // result before they look at the iterator's type.
    static bool iterator (const element& e, bson_iter_t& it)
    {
        if (e.raw == nullptr)
            return false;
        return bson_iter_init_from_data_at_offset (&it, e.raw, e.length, e.offset, e.keyLength);
    }

    static element fromIterator (const bson_iter_t& it)
    {
        return element (it.raw, it.len, it.off, static_cast<std::uint32_t> (bson_iter_key_len (&it)), it.next_off);
    }

    /** The element that starts at offset, read with the same checks as
        bson_iter_next makes, for the types a catalogue's documents hold.
        Returns false for any other type and for anything those checks
        refuse, so that the driver reads it (or refuses it) itself. */
    static bool readQuickly (const std::uint8_t* raw, std::uint32_t length, std::uint32_t offset, element& result)
    {
        // The upper limit keeps the 32-bit offset sums below from wrapping round.
        if (length < 5 || length > static_cast<std::uint32_t> (INT32_MAX) || offset >= length)
            return false;

        const auto* key = raw + offset + 1;
        // At the document's closing zero no bytes are left to search, so this finds nothing and
        // the end is left to the driver.
        const auto* keyEnd = static_cast<const std::uint8_t*> (std::memchr (key, 0, length - offset - 1));
        if (keyEnd == nullptr)
            return false;
        const auto keyLength = static_cast<std::uint32_t> (keyEnd - key);
        // For a document holding only "a" as an int32, length is 12 and offset 4: the key length
        // is 1, the value starts at 7 and next is 11, the closing zero.
        const auto o = offset + 1 + keyLength + 1; // the value

        auto readLength = [raw] (std::uint32_t at) {
            std::uint32_t value = 0;
            std::memcpy (&value, raw + at, sizeof (value));
            return BSON_UINT32_FROM_LE (value);
        };

        std::uint32_t next = 0;
        switch (raw[offset])
        {
            case BSON_TYPE_DOUBLE:
            case BSON_TYPE_INT64:
            case BSON_TYPE_DATE_TIME:
                next = o + 8;
                break;
            case BSON_TYPE_INT32:
                next = o + 4;
                break;
            case BSON_TYPE_NULL:
                next = o;
                break;
            case BSON_TYPE_BOOL:
                if (o >= length || raw[o] > 1)
                    return false;
                next = o + 1;
                break;
            case BSON_TYPE_UTF8:
            {
                if (o + 4 >= length)
                    return false;
                const auto size = readLength (o);
                // Compared by subtraction, because adding an oversized length to the offset could
                // wrap and pass. The check above ensures that o + 4 is below length.
                if (size > length - (o + 4))
                    return false;
                next = o + 4 + size;
                // The stored size counts the closing zero, so even an empty text has size 1.
                if (size == 0 || next >= length || raw[next - 1] != 0)
                    return false;
                break;
            }
            case BSON_TYPE_DOCUMENT:
            case BSON_TYPE_ARRAY:
            {
                // The embedded size includes its own four bytes, so next is counted from o and not
                // from o + 4. Length is at least 5 here, so the subtraction can't go below zero.
                if (o >= length - 4)
                    return false;
                const auto size = readLength (o);
                if (size > length || size > length - o)
                    return false;
                next = o + size;
                break;
            }
            default:
                return false;
        }
        // At least the document's closing zero must follow the element.
        if (next >= length)
            return false;
        // Written only after every check has passed: operator++ passes its current element as the
        // result, and after a refusal it still needs the old offsets for the driver.
        result = element (raw, length, offset, keyLength, next);
        return true;
    }
};

// An element is only ever made from an iterator that has checked it (its
// type byte, its key's terminator and its value's bounds), so the type, the
// key and a string's bytes are read in place without checking them again:
// a type byte, the key and its 0, then for a string its int32 length
// (counting the closing 0) and the bytes.

bsoncxx::type element::type() const
{
    if (raw == nullptr)
        throw bsoncxx::exception ("type of a missing element");
    return static_cast<bsoncxx::type> (raw[offset]);
}

std::string_view element::key() const
{
    if (raw == nullptr)
        return {};
    return { reinterpret_cast<const char*> (raw + offset + 1), keyLength };
}

std::string_view element::get_string() const
{
    if (raw == nullptr || raw[offset] != BSON_TYPE_UTF8)
        throwType (key(), "a string");
    const auto* value = raw + offset + 1 + keyLength + 1;
    std::int32_t size = 0;
    std::memcpy (&size, value, sizeof (size));
    // Drops the closing zero from the count: "ab" is stored with size 3 and returned with length
    // 2. The view shares the document's lifetime.
    return { reinterpret_cast<const char*> (value + 4), static_cast<std::size_t> (BSON_UINT32_FROM_LE (static_cast<std::uint32_t> (size))) - 1 };
}

// The numeric getters don't convert: a stored int64 throws here even if its value would fit, and
// get_double refuses a stored integer.
std::int32_t element::get_int32() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_INT32 (&it))
        throwType (key(), "a 32-bit integer");
    return bson_iter_int32 (&it);
}

std::int64_t element::get_int64() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_INT64 (&it))
        throwType (key(), "a 64-bit integer");
    return bson_iter_int64 (&it);
}

double element::get_double() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_DOUBLE (&it))
        throwType (key(), "a double");
    return bson_iter_double (&it);
}

bool element::get_bool() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_BOOL (&it))
        throwType (key(), "a boolean");
    return bson_iter_bool (&it);
}

document::view element::get_document() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_DOCUMENT (&it))
        throwType (key(), "a document");
    std::uint32_t len = 0;
    const std::uint8_t* data = nullptr;
    // Gives a pointer into the parent's bytes, so the returned view lives no longer than they do.
    bson_iter_document (&it, &len, &data);
    return { data, len };
}

array::view element::get_array() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_ARRAY (&it))
        throwType (key(), "an array");
    std::uint32_t len = 0;
    const std::uint8_t* data = nullptr;
    bson_iter_array (&it, &len, &data);
    return { data, len };
}

bsoncxx::oid element::get_oid() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_OID (&it))
        throwType (key(), "an ObjectId");
    std::array<std::uint8_t, 12> bytes;
    std::memcpy (bytes.data(), bson_iter_oid (&it)->bytes, 12);
    return bsoncxx::oid (bytes);
}

types::b_date element::get_date() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_DATE_TIME (&it))
        throwType (key(), "a date");
    return { bson_iter_date_time (&it) };
}

types::b_regex element::get_regex() const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_REGEX (&it))
        throwType (key(), "a regular expression");
    const char* options = nullptr;
    const char* regex = bson_iter_regex (&it, &options);
    // Copied into strings, so unlike get_string the result outlives the document.
    return { regex != nullptr ? regex : "", options != nullptr ? options : "" };
}

// Returning a missing element lets lookups be chained: in e["a"]["b"] an absent "a" only shows
// when the final result is tested or read. An array also counts as not a document here.
element element::operator[] (std::string_view subKey) const
{
    bson_iter_t it;
    if (! ElementAccess::iterator (*this, it) || ! BSON_ITER_HOLDS_DOCUMENT (&it))
        return {};
    return get_document()[subKey];
}

view::view() noexcept : bytes (emptyDocument), size (sizeof (emptyDocument))
{
}

// Walks from the first element on each call, so the cost grows with the key's position, and the
// first of duplicate keys wins. The walk also stops at an element libbson refuses, and later keys
// then count as missing.
element view::operator[] (std::string_view key) const
{
    bson_iter_t it;
    if (! bson_iter_init_from_data (&it, bytes, size))
        return {};
    while (bson_iter_next (&it))
        if (bson_iter_key_len (&it) == key.size() && std::memcmp (bson_iter_key (&it), key.data(), key.size()) == 0)
            return ElementAccess::fromIterator (it);
    return {};
}

// An empty document, or one whose start libbson refuses, gives the same iterator as end().
view::const_iterator view::begin() const
{
    bson_iter_t it;
    if (! bson_iter_init_from_data (&it, bytes, size) || ! bson_iter_next (&it))
        return {};
    return const_iterator (ElementAccess::fromIterator (it));
}

// Advancing an end iterator leaves it at the end.
view::const_iterator& view::const_iterator::operator++()
{
    // The next element is read where the current one ends, checked as
    // bson_iter_next checks it, without reading the current one again.
    // The common types are read here; the driver reads the rest, and the
    // end of the document.
    if (current.raw == nullptr || ElementAccess::readQuickly (current.raw, current.length, current.nextOffset, current))
        return *this;
    bson_iter_t it;
    // Fails at the closing zero as well as on malformed data; both give a default element, which
    // equals end() and stops the loop.
    if (! bson_iter_init_from_data_at_offset (&it, current.raw, current.length, current.nextOffset, 0))
        current = element();
    else
        current = ElementAccess::fromIterator (it);
    return *this;
}

// Compares bytes, so the same fields in another order, or 1 stored as int32 and as int64, are
// unequal.
bool view::operator== (const view& other) const noexcept
{
    return size == other.size && std::memcmp (bytes, other.bytes, size) == 0;
}
} // namespace bsoncxx::document

namespace bsoncxx::array
{
std::size_t view::size() const
{
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it)
        ++n;
    return n;
}

// Looks the position up as a key, so index 2 searches for "2" from the start. Use the iterators to
// visit a whole array, since indexing repeats that walk for each element.
document::element view::operator[] (std::size_t index) const
{
    return doc[std::to_string (index)];
}
} // namespace bsoncxx::array

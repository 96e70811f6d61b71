#include "BsonWriter.h"

#include <bson/bson.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace bsoncxx::builder
{
namespace
{
    // Deeper than any document the application writes (an upsert filter
    // reaches seven levels).
    constexpr int maxDepth = 16;

    // The largest document libbson holds.
    constexpr size_t maxSize = static_cast<size_t> (std::numeric_limits<std::int32_t>::max());

    bool isAscii (std::string_view bytes) noexcept
    {
        unsigned char any = 0;
        for (const auto c : bytes)
            any |= static_cast<unsigned char> (c);
        return any < 0x80;
    }

    // The same test libbson applies to keys and texts when it checks a
    // document (a key ends at its first zero byte, so none can hold one).
    bool isValidKey (std::string_view key, bool ascii) noexcept
    {
        return ! key.empty() && (ascii || bson_utf8_validate (key.data(), key.size(), false));
    }

    bool isValidText (std::string_view text) noexcept
    {
        return isAscii (text) || bson_utf8_validate (text.data(), text.size(), true);
    }

    // BSON numbers are little-endian, as are the machines this builds for.
    static_assert (sizeof (double) == 8);
    template <typename Number>
    void storeNumber (char* at, Number value) noexcept
    {
        std::memcpy (at, &value, sizeof (value));
    }
} // namespace

/** The document's bytes as BSON lays them out: the root's length, its
    elements, and its closing zero, always present at the end, so the bytes
    are a whole document whenever no embedded level is open. An embedded
    level's length is written when it ends. */
struct writer::State
{
    State() { clear(); }

    void clear() noexcept
    {
        size = 5;
        depth = 0;
        starts[0] = 0;
        valid = true;
        close();
    }

    /** Makes room for an element with the given key and `valueSize` bytes
        of value, writes its type and key, and returns where its value goes. */
    char* beginElement (bson_type_t type, std::string_view key, size_t valueSize)
    {
        unsigned char any = 0;
        bool zero = false;
        for (const auto c : key)
        {
            any |= static_cast<unsigned char> (c);
            zero = zero || c == 0;
        }
        if (zero)
            throw bsoncxx::exception ("cannot append \"" + std::string (key) + "\": the key holds a zero byte");
        valid = valid && isValidKey (key, any < 0x80);

        const size_t elementSize = 1 + key.size() + 1 + valueSize;
        const size_t at = size - 1; // over the root's closing zero
        grow (elementSize, key);
        char* out = data.get() + at;
        *out++ = static_cast<char> (type);
        std::memcpy (out, key.data(), key.size());
        out += key.size();
        *out++ = 0;
        return out;
    }

    /** Writes the root's closing zero and length after an element. */
    void close() noexcept
    {
        data[size - 1] = 0;
        storeNumber (data.get(), static_cast<std::int32_t> (size));
    }

    /** Adds `extra` bytes at the end (their contents undefined); the memory
        only ever grows. */
    void grow (size_t extra, std::string_view key)
    {
        if (size + extra > maxSize)
            throw bsoncxx::exception ("cannot append \"" + std::string (key) + "\": document too large");
        if (size + extra > capacity)
        {
            const auto larger = std::min (maxSize, std::max (size + extra, capacity * 2));
            auto moved = std::make_unique<char[]> (larger);
            std::memcpy (moved.get(), data.get(), size);
            data = std::move (moved);
            capacity = larger;
        }
        size += extra;
    }

    void begin (bson_type_t type, std::string_view key)
    {
        if (depth + 1 >= maxDepth)
            throw bsoncxx::exception ("cannot begin \"" + std::string (key) + "\": documents nested too deeply");
        char* length = beginElement (type, key, 4);
        ++depth;
        starts[depth] = static_cast<size_t> (length - data.get());
        isArray[depth] = type == BSON_TYPE_ARRAY;
        counts[depth] = 0;
        close();
    }

    void end()
    {
        if (depth == 0)
            throw bsoncxx::exception ("no open document or array to end");
        // The level's closing zero takes the place of the root's, which
        // moves one on.
        grow (1, {});
        data[size - 2] = 0;
        const size_t levelEnd = size - 1; // one past the level's zero
        storeNumber (data.get() + starts[depth], static_cast<std::int32_t> (levelEnd - starts[depth]));
        --depth;
        close();
    }

    std::unique_ptr<char[]> data = std::make_unique<char[]> (256);
    size_t capacity = 256, size = 0;
    size_t starts[maxDepth] = {};
    bool isArray[maxDepth] = {};
    std::uint32_t counts[maxDepth] = {};
    char indexKey[16] = {};
    int depth = 0;
    bool valid = true;
};

writer::writer() : state (std::make_unique<State>()) {}

writer::~writer() = default;

void writer::clear() noexcept
{
    // Levels left open by a build that threw are dropped with the rest; the
    // memory stays for the next document.
    state->clear();
}

void writer::utf8 (std::string_view key, std::string_view text)
{
    if (text.size() + 1 > maxSize)
        throw bsoncxx::exception ("cannot append \"" + std::string (key) + "\": document too large");
    state->valid = state->valid && isValidText (text);
    char* out = state->beginElement (BSON_TYPE_UTF8, key, 4 + text.size() + 1);
    storeNumber (out, static_cast<std::int32_t> (text.size() + 1));
    std::memcpy (out + 4, text.data(), text.size());
    out[4 + text.size()] = 0;
    state->close();
}

void writer::int32 (std::string_view key, std::int32_t value)
{
    storeNumber (state->beginElement (BSON_TYPE_INT32, key, 4), value);
    state->close();
}

void writer::int64 (std::string_view key, std::int64_t value)
{
    storeNumber (state->beginElement (BSON_TYPE_INT64, key, 8), value);
    state->close();
}

void writer::real (std::string_view key, double value)
{
    storeNumber (state->beginElement (BSON_TYPE_DOUBLE, key, 8), value);
    state->close();
}

void writer::boolean (std::string_view key, bool value)
{
    *state->beginElement (BSON_TYPE_BOOL, key, 1) = value ? 1 : 0;
    state->close();
}

void writer::date (std::string_view key, std::int64_t millis)
{
    storeNumber (state->beginElement (BSON_TYPE_DATE_TIME, key, 8), millis);
    state->close();
}

void writer::begin_document (std::string_view key)
{
    state->begin (BSON_TYPE_DOCUMENT, key);
}

void writer::begin_array (std::string_view key)
{
    state->begin (BSON_TYPE_ARRAY, key);
}

void writer::end()
{
    state->end();
}

std::string_view writer::index()
{
    const char* key = nullptr;
    const auto length = bson_uint32_to_string (state->counts[state->depth]++, &key, state->indexKey, sizeof (state->indexKey));
    return { key, length };
}

document::view writer::view() const noexcept
{
    return { reinterpret_cast<const std::uint8_t*> (state->data.get()), state->size };
}

bool writer::keys_and_texts_valid() const noexcept
{
    return state->valid;
}
} // namespace bsoncxx::builder

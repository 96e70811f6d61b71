#include "BsonWriter.h"

#include <bson/bson.h>

#include <string>

namespace bsoncxx::builder
{
namespace
{
    // Deeper than any document the application writes (an upsert filter
    // reaches seven levels).
    constexpr int maxDepth = 16;

    int lengthOf (std::string_view text)
    {
        return static_cast<int> (text.size());
    }

    bool isAscii (std::string_view bytes) noexcept
    {
        unsigned char any = 0;
        for (const auto c : bytes)
            any |= static_cast<unsigned char> (c);
        return any < 0x80;
    }

    // The same test libbson applies to keys and texts when it checks a
    // document (a key ends at its first zero byte, so none can hold one).
    bool isValidKey (std::string_view key) noexcept
    {
        return ! key.empty() && (isAscii (key) || bson_utf8_validate (key.data(), key.size(), false));
    }

    bool isValidText (std::string_view text) noexcept
    {
        return isAscii (text) || bson_utf8_validate (text.data(), text.size(), true);
    }
} // namespace

struct writer::State
{
    State() { bson_init (&levels[0]); }
    ~State()
    {
        // Children share the root's buffer; only the root owns memory.
        bson_destroy (&levels[0]);
    }

    bson_t* open() noexcept { return &levels[depth]; }

    void noteKey (std::string_view key) noexcept { valid = valid && isValidKey (key); }
    void noteText (std::string_view text) noexcept { valid = valid && isValidText (text); }

    void check (bool ok, std::string_view key) const
    {
        if (! ok)
            throw bsoncxx::exception ("cannot append \"" + std::string (key) + "\": document too large");
    }

    void checkDepth (std::string_view key) const
    {
        if (depth + 1 >= maxDepth)
            throw bsoncxx::exception ("cannot begin \"" + std::string (key) + "\": documents nested too deeply");
    }

    bson_t levels[maxDepth];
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
    // Levels left open (a build that threw) are closed first: a parent with
    // an open child refuses appends. Reinitialising the root then resets its
    // length and keeps its buffer.
    for (; state->depth > 0; --state->depth)
    {
        auto* child = &state->levels[state->depth];
        auto* parent = &state->levels[state->depth - 1];
        if (state->isArray[state->depth])
            bson_append_array_end (parent, child);
        else
            bson_append_document_end (parent, child);
    }
    bson_reinit (&state->levels[0]);
    state->valid = true;
}

void writer::utf8 (std::string_view key, std::string_view text)
{
    state->noteKey (key);
    state->noteText (text);
    state->check (bson_append_utf8 (state->open(), key.data(), lengthOf (key), text.data(), lengthOf (text)), key);
}

void writer::int32 (std::string_view key, std::int32_t value)
{
    state->noteKey (key);
    state->check (bson_append_int32 (state->open(), key.data(), lengthOf (key), value), key);
}

void writer::int64 (std::string_view key, std::int64_t value)
{
    state->noteKey (key);
    state->check (bson_append_int64 (state->open(), key.data(), lengthOf (key), value), key);
}

void writer::real (std::string_view key, double value)
{
    state->noteKey (key);
    state->check (bson_append_double (state->open(), key.data(), lengthOf (key), value), key);
}

void writer::boolean (std::string_view key, bool value)
{
    state->noteKey (key);
    state->check (bson_append_bool (state->open(), key.data(), lengthOf (key), value), key);
}

void writer::date (std::string_view key, std::int64_t millis)
{
    state->noteKey (key);
    state->check (bson_append_date_time (state->open(), key.data(), lengthOf (key), millis), key);
}

void writer::begin_document (std::string_view key)
{
    state->checkDepth (key);
    state->noteKey (key);
    auto* parent = state->open();
    auto* child = &state->levels[state->depth + 1];
    state->check (bson_append_document_begin (parent, key.data(), lengthOf (key), child), key);
    ++state->depth;
    state->isArray[state->depth] = false;
    state->counts[state->depth] = 0;
}

void writer::begin_array (std::string_view key)
{
    state->checkDepth (key);
    state->noteKey (key);
    auto* parent = state->open();
    auto* child = &state->levels[state->depth + 1];
    state->check (bson_append_array_begin (parent, key.data(), lengthOf (key), child), key);
    ++state->depth;
    state->isArray[state->depth] = true;
    state->counts[state->depth] = 0;
}

void writer::end()
{
    if (state->depth == 0)
        throw bsoncxx::exception ("no open document or array to end");
    auto* child = state->open();
    auto* parent = &state->levels[state->depth - 1];
    const bool ok = state->isArray[state->depth] ? bson_append_array_end (parent, child) : bson_append_document_end (parent, child);
    --state->depth;
    state->check (ok, {});
}

std::string_view writer::index()
{
    const char* key = nullptr;
    const auto length = bson_uint32_to_string (state->counts[state->depth]++, &key, state->indexKey, sizeof (state->indexKey));
    return { key, length };
}

document::view writer::view() const noexcept
{
    return { bson_get_data (&state->levels[0]), state->levels[0].len };
}

bool writer::keys_and_texts_valid() const noexcept
{
    return state->valid;
}
} // namespace bsoncxx::builder

/*
 * Decides whether an aggregation pipeline is one fixed sequence of stages that lists the prefixed
 * words of a field, and pulls out the field and the plain-text prefix. recognize first collects
 * the stages as name and argument pairs, then checks them position by position; the first $match
 * sets the field and prefix, and the later stages have to agree with them. literalPrefix turns an
 * anchored regular expression into text or refuses it. Anything unexpected ends in nothing, so a
 * caller can treat that as an ordinary pipeline.
 */
#include "PrefixGroupShape.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace docserver {

namespace {

/** The stage's name and argument when the element is {name: argument}. */
bool stageOf(bson_iter_t& element, std::string& name, bson_iter_t& argument)
{
    if (!BSON_ITER_HOLDS_DOCUMENT(&element)) return false;
    bson_iter_t stage;
    if (!bson_iter_recurse(&element, &stage) || !bson_iter_next(&stage)) return false;
    name = bson_iter_key(&stage);
    // The iterator is copied before it is advanced, so argument stays on the first element while
    // the next call checks that no second one follows.
    argument = stage;
    return !bson_iter_next(&stage);
}

/** The one element of a sub-document, by name and value. */
bool onlyElement(const bson_iter_t& holder, std::string& key, bson_iter_t& value)
{
    if (!BSON_ITER_HOLDS_DOCUMENT(&holder)) return false;
    bson_iter_t it;
    if (!bson_iter_recurse(&holder, &it) || !bson_iter_next(&it)) return false;
    key = bson_iter_key(&it);
    value = it;
    return !bson_iter_next(&it);
}

/** {F: /^P/} or {F: {$regex: "^P"}} (no options, or empty ones). */
bool prefixMatch(const bson_iter_t& argument, std::string& field, std::string& prefix)
{
    bson_iter_t value;
    if (!onlyElement(argument, field, value)) return false;
    // Operators such as $or and dotted paths are refused here, as the shape covers a top-level
    // field alone.
    if (field.empty() || field[0] == '$' || field.find('.') != std::string::npos) return false;

    std::string pattern;
    if (BSON_ITER_HOLDS_REGEX(&value))
    {
        const char* options = nullptr;
        pattern = bson_iter_regex(&value, &options);
        // An option can change what matches: with "i", /^ab/ would also accept "ABc", which does
        // not begin with the literal prefix.
        if (options != nullptr && options[0] != 0) return false;
    }
    else if (BSON_ITER_HOLDS_DOCUMENT(&value))
    {
        bson_iter_t op;
        bson_iter_recurse(&value, &op);
        bool haveRegex = false;
        while (bson_iter_next(&op))
        {
            const char* key = bson_iter_key(&op);
            // $regex and $options may come in either order. A repeated $regex, or one whose value
            // is not a string, falls through to the refusal below.
            if (std::strcmp(key, "$regex") == 0 && BSON_ITER_HOLDS_UTF8(&op) && !haveRegex)
            {
                uint32_t length = 0;
                const char* text = bson_iter_utf8(&op, &length);
                // The explicit length keeps any embedded zero byte in the pattern, so that
                // literalPrefix sees it and refuses.
                pattern.assign(text, length);
                haveRegex = true;
            }
            else if (std::strcmp(key, "$options") == 0 && BSON_ITER_HOLDS_UTF8(&op))
            {
                if (bson_iter_utf8(&op, nullptr)[0] != 0) return false;
            }
            else
                return false;
        }
        if (!haveRegex) return false;
    }
    else
        return false;

    auto literal = PrefixGroupShape::literalPrefix(pattern);
    if (!literal) return false;
    prefix = std::move(*literal);
    return true;
}

// True for the string "$" plus the whole field name: with field "tags", "$tags" passes and
// "$tags.x" does not.
bool isFieldPathOf(const bson_iter_t& value, const std::string& field)
{
    if (!BSON_ITER_HOLDS_UTF8(&value)) return false;
    uint32_t length = 0;
    const char* text = bson_iter_utf8(&value, &length);
    return std::string_view(text, length) == "$" + field;
}

bool isOne(const bson_iter_t& value)
{
    if (BSON_ITER_HOLDS_INT32(&value)) return bson_iter_int32(&value) == 1;
    if (BSON_ITER_HOLDS_INT64(&value)) return bson_iter_int64(&value) == 1;
    if (BSON_ITER_HOLDS_DOUBLE(&value)) return bson_iter_double(&value) == 1.0;
    return false;
}

} // namespace

// "^a\.b" gives "a.b", while "^ab*" gives nothing because the star makes the b optional.
std::optional<std::string> PrefixGroupShape::literalPrefix(std::string_view pattern)
{
    if (pattern.empty() || pattern[0] != '^') return std::nullopt;
    static constexpr std::string_view specials = "\\^$.|?*+()[]{}";
    std::string text;
    for (size_t i = 1; i < pattern.size(); ++i)
    {
        const char c = pattern[i];
        if (c == 0) return std::nullopt;
        if (c == '\\')
        {
            // only an escaped punctuation character stands for itself
            // (\d, \Q, \x41 and the like are more than a literal)
            if (i + 1 >= pattern.size()) return std::nullopt;
            // The unsigned type keeps bytes from 0x80 up in the range std::isalnum accepts.
            const auto next = static_cast<unsigned char>(pattern[++i]);
            if (next >= 0x80 || next < 0x20 || std::isalnum(next) != 0) return std::nullopt;
            text += static_cast<char>(next);
            continue;
        }
        if (specials.find(c) != std::string_view::npos) return std::nullopt;
        text += c;
    }
    // The pattern "^" alone returns an empty string, which is a result and differs from nullopt.
    return text;
}

std::optional<PrefixGroupShape> PrefixGroupShape::recognize(const bson_t* stages)
{
    if (stages == nullptr) return std::nullopt;
    bson_iter_t element;
    if (!bson_iter_init(&element, stages)) return std::nullopt;

    std::vector<std::pair<std::string, bson_iter_t>> list;
    while (bson_iter_next(&element))
    {
        std::string name;
        bson_iter_t argument;
        // A sixth stage stops the scan at once, however long the pipeline is.
        if (!stageOf(element, name, argument) || list.size() == 5) return std::nullopt;
        list.emplace_back(std::move(name), argument);
    }
    if (list.size() != 4 && list.size() != 5) return std::nullopt;

    PrefixGroupShape shape;
    std::string field, prefix;
    if (list[0].first != "$match" || !prefixMatch(list[0].second, shape.field, shape.prefix)) return std::nullopt;

    // $unwind: "$F", or {path: "$F"} with no options
    if (list[1].first != "$unwind") return std::nullopt;
    if (!isFieldPathOf(list[1].second, shape.field))
    {
        std::string key;
        bson_iter_t path;
        if (!onlyElement(list[1].second, key, path) || key != "path" || !isFieldPathOf(path, shape.field)) return std::nullopt;
    }

    // The first $match picks documents and this one picks words: ["abc", "xyz"] passes /^ab/ as a
    // document, but after $unwind "xyz" still has to be dropped.
    if (list[2].first != "$match" || !prefixMatch(list[2].second, field, prefix)) return std::nullopt;
    if (field != shape.field || prefix != shape.prefix) return std::nullopt;

    // $group may hold _id and nothing else; an accumulator beside it makes onlyElement fail.
    std::string key;
    bson_iter_t value;
    if (list[3].first != "$group" || !onlyElement(list[3].second, key, value) || key != "_id" || !isFieldPathOf(value, shape.field))
        return std::nullopt;

    // Only an ascending sort on _id passes, written as 1 in any of the three number types that
    // isOne reads.
    if (list.size() == 5 && (list[4].first != "$sort" || !onlyElement(list[4].second, key, value) || key != "_id" || !isOne(value)))
        return std::nullopt;
    return shape;
}

} // namespace docserver

#pragma once

#include <bson/bson.h>

#include <optional>
#include <string>
#include <string_view>

namespace docserver {

/** The pipeline that lists the distinct words of an array field that begin
    with a literal prefix:

        [{$match: {F: /^P/}}, {$unwind: "$F"}, {$match: {F: /^P/}},
         {$group: {_id: "$F"}}, {$sort: {_id: 1}}]      ($sort optional)

    F a top-level field, P plain text (regular-expression characters
    escaped with a backslash), the regex without options, both $match
    stages alike. Its answer is every distinct string of F that begins with
    P, one {_id: word} each: the keys of an index on F in the range of P,
    without reading documents. Recognising it is pure (no collection). */
struct PrefixGroupShape
{
    std::string field;
    std::string prefix;

    /** The shape of a pipeline (the aggregate command's stage array), or
        nothing when it is any other pipeline. */
    static std::optional<PrefixGroupShape> recognize(const bson_t* stages);

    /** The text every match of a pattern "^..." begins with, when that is
        all the pattern asks (literal characters and backslash-escaped
        punctuation after the anchor); nothing otherwise. */
    static std::optional<std::string> literalPrefix(std::string_view pattern);
};

} // namespace docserver

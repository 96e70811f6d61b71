/*
 * Pairs typed search text with the filter conditions, the history entry and the documents it must
 * lead to, so that one table serves both the check of the built document and the server test. The
 * helpers R, TEXT, NIN and IN_LIBS write the conditions of a row; queryOf makes the query to be
 * tested, and expectedDocument puts the user scope in front of the conditions. Conditions must
 * stand in the order in which they are built, since the documents are compared as JSON text.
 */
#pragma once

#include "LocalQueryDocument.h"
#include "SearchFieldParser.h"

#include <functional>
#include <vector>

namespace harkwell::test
{
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

/** R(p): { $and: [ { searchable: { $in: [ /p/ ] } } ] } (or several patterns). */
inline bsoncxx::document::value R (std::vector<std::string> patterns)
{
    bsoncxx::builder::basic::array list;
    // The regex options stay empty because the patterns carry "(?i)" themselves. Several patterns
    // in one $in mean that any of them is enough.
    for (auto& p : patterns)
        list.append (bsoncxx::types::b_regex { p, {} });
    bsoncxx::builder::basic::array conditions;
    conditions.append (make_document (kvp ("searchable", make_document (kvp ("$in", list.extract())))));
    return make_document (kvp ("$and", conditions.extract()));
}

inline bsoncxx::document::value R (std::string pattern)
{
    return R (std::vector<std::string> { std::move (pattern) });
}

inline bsoncxx::document::value TEXT (const std::string& search)
{
    return make_document (kvp ("$text", make_document (kvp ("$search", search))));
}

// The condition that no pattern matches, without the $and that R puts around its own.
inline bsoncxx::document::value NIN (std::vector<std::string> patterns)
{
    bsoncxx::builder::basic::array list;
    for (auto& p : patterns)
        list.append (bsoncxx::types::b_regex { p, {} });
    return make_document (kvp ("searchable", make_document (kvp ("$nin", list.extract()))));
}

inline bsoncxx::document::value IN_LIBS (std::vector<std::string> ids)
{
    bsoncxx::builder::basic::array list;
    for (auto& id : ids)
        list.append (id);
    return make_document (kvp ("userLib", make_document (kvp ("$in", list.extract()))));
}

/** One row: typed text, settings, filters, the conditions after the
    scope, the history entry, and (for the server test) the documents that
    must be found, by their names: "*" first stands for every document
    the user may see, and the names after it are those left out. */
struct TableRow
{
    const char* typed;
    LocalQueryDocument::Settings settings;
    std::vector<Search::Filter> filters;
    std::vector<bsoncxx::document::value> afterScope;
    const char* history;
    std::vector<std::string> found;
    // Whether the build must report a $text condition, on which sorting by text score depends.
    bool textCondition = false;
};

inline LocalQueryDocument::Settings defaults() { return {}; }
inline LocalQueryDocument::Settings thesaurusOff()
{
    LocalQueryDocument::Settings s;
    s.thesaurusEnabled = false;
    return s;
}
inline LocalQueryDocument::Settings lookAheadOff()
{
    // Starts from thesaurusOff, so these rows show the effect of the look-ahead setting alone.
    auto s = thesaurusOff();
    s.useLookAhead = false;
    return s;
}
inline LocalQueryDocument::Settings boundaries()
{
    auto s = thesaurusOff();
    s.useWordBoundaries = true;
    return s;
}

inline Search::Filter collectionFilter (juce::StringArray ids)
{
    return { Search::Filter::Collection, "collectionId", ids, "localDatabaseSource", "C" };
}

inline Search::Filter importFilter (juce::StringArray ids)
{
    return { Search::Filter::Import, "maintenanceTransaction", ids, "localDatabaseSource", "Import" };
}

/** The correctness table of the local query document (user "u1"). The
    names of `found` are those of the server test's catalogue. */
inline std::vector<TableRow> correctnessTable()
{
    const auto T = defaults();
    const auto off = thesaurusOff();
    std::vector<TableRow> rows;
    auto add = [&rows] (TableRow r) { rows.push_back (std::move (r)); };

    add ({ "", off, {}, {}, "", { "*" } });
    add ({ "dog", off, {}, { R ("(?i)(dog)") }, "dog", { "dogbark", "hotdog", "dograin", "dogbird", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    // Each word becomes a look-ahead from the start of the text, so both must occur, in any order.
    add ({ "dog bark", off, {}, { R ("(?i)^(?=.*dog)(?=.*bark).*$") }, "dog bark", { "dogbark" } });
    // Without look-ahead the words are separate patterns of one $in, so either is enough: "bark"
    // and "hotdog" are found too.
    add ({ "dog bark", lookAheadOff(), {}, { R (std::vector<std::string> { "(?i)(dog)", "(?i)(bark)" }) }, "dog bark", { "dogbark", "hotdog", "dograin", "dogbird", "bark", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    add ({ "-dog", off, {}, { R ("(?i)^(?!.*dog).*$") }, "-dog", { "*", "dogbark", "hotdog", "dograin", "dogbird", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    // The thesaurus is on here, yet the pattern is the same as above: a negated word is not
    // widened.
    add ({ "-dog", T, {}, { R ("(?i)^(?!.*dog).*$") }, "-dog", { "*", "dogbark", "hotdog", "dograin", "dogbird", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    // The "!" is dropped from the pattern and from the history entry alike.
    add ({ "-!x", off, {}, { R ("(?i)^(?!.*x).*$") }, "-x", { "*", "exterior", "axb", "dollar", "dashdog", "marks" } });
    // A comma outside parentheses makes a group too, and the history entry gains the parentheses.
    add ({ "dog, cat", off, {}, { R ("(?i)(dog|cat)") }, "(dog,cat)", { "dogbark", "hotdog", "dograin", "dogbird", "cat", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    add ({ "(dog,cat)", off, {}, { R ("(?i)(dog|cat)") }, "(dog,cat)", { "dogbark", "hotdog", "dograin", "dogbird", "cat", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    add ({ "dog (cat, bird) rain", off, {}, { R ("(?i)^(?=.*dog)(?=.*cat|.*bird)(?=.*rain).*$") }, "dog (cat,bird) rain", { "dograin" } });
    add ({ "a -(b,c)", off, {}, { R ("(?i)^(?=.*a)(?!.*b|.*c).*$") }, "a -(b,c)", { "hotdog", "outdoor", "footstep", "fs", "marks", "lower" } });
    // A trailing star asks for the beginning of a word, written as a space before it. The next row
    // uses \b instead and so also finds "dashdog", where no space comes before the word.
    add ({ "dog*", off, {}, { R ("(?i)( dog)") }, "dog*", { "dogbark", "dograin", "dogbird", "bigdog", "bigcat", "doghouse", "system1" } });
    add ({ "dog*", boundaries(), {}, { R ("(?i)(\\bdog)") }, "dog*", { "dogbark", "dograin", "dogbird", "bigdog", "bigcat", "doghouse", "dashdog", "system1" } });
    // The run of wildcards shrinks to one star; a leading star asks for the end of a word, written
    // as a space after it.
    add ({ "**?ing", off, {}, { R ("(?i)(ing )") }, "*ing", { "ring" } });
    add ({ "a.b c++", off, {}, { R ("(?i)^(?=.*a\\.b)(?=.*c\\+\\+).*$") }, "a.b c++", { "specials" } });
    // A single quoted word goes to the text search without its quotes, while the history entry
    // keeps them. With an exclusion, as in the next row, the quotes stay.
    add ({ "\"dog\"", off, {}, { TEXT ("dog") }, "\"dog\"", { "dogbark", "dograin", "dogbird", "bigdog", "bigcat", "dashdog", "system1" }, true });
    add ({ "\"dog\" -\"cat\"", off, {}, { TEXT ("\"dog\" -\"cat\"") }, "\"dog\" -\"cat\"", { "dogbark", "dogbird", "bigdog", "dashdog", "system1" }, true });
    // A text search made only of exclusions finds nothing in MongoDB, so a lone negated phrase
    // becomes a $nin of the word between spaces, and no text condition is reported.
    add ({ "-\"dog\"", off, {}, { NIN ({ "(?i)( dog )" }) }, "-\"dog\"", { "*", "dogbark", "dograin", "dogbird", "bigdog", "bigcat", "system1" } });
    add ({ "-\"a(b\"", off, {}, { NIN ({ "(?i)( a\\(b )" }) }, "-\"a(b\"", { "*", "paren" } });
    // The exclusion comes before the pattern of the plain word, although it was typed after it.
    add ({ "a -\"b\"", off, {}, { NIN ({ "(?i)( b )" }), R ("(?i)(a)") }, "a -\"b\"", { "dogbark", "hotdog", "dograin", "cat", "bark", "boom", "outdoor", "footstep", "fs", "specials", "axb", "paren", "bigcat", "marks", "libs", "libs2", "lower" } });
    // The inner quotes keep the words together; without them the text search would accept either
    // word.
    add ({ "\"big dog\"", off, {}, { TEXT ("\"big dog\"") }, "\"big dog\"", { "bigdog" }, true });
    // Thesaurus words are added between spaces, as whole words, while the typed word still matches
    // inside others such as "hotdog".
    add ({ "dog", T, {}, { R ("(?i)(dog| hound | puppy | wolf )") }, "dog", { "dogbark", "hotdog", "dograin", "dogbird", "hound", "puppy", "bigdog", "bigcat", "doghouse", "dashdog", "system1", "wolf" } });
    add ({ "boom", T, {}, { R ("(?i)(boom| sub | subsonic )") }, "boom", { "boom", "sub", "subsonic", "Capital" } });
    // In the text search the added words simply follow, separated by spaces, and any one of them
    // is enough.
    add ({ "\"boom\"", T, {}, { TEXT ("boom sub subsonic") }, "\"boom\"", { "boom", "sub", "subsonic", "Capital" }, true });
    add ({ "exterior", T, {}, { R ("(?i)(exterior| ext | outside | outdoor )") }, "exterior", { "exterior", "outdoor" } });
    add ({ "footstep", T, {}, { R ("(?i)(footstep| ftstp | feet | step | foot )") }, "footstep", { "footstep", "feet", "ftstp" } });
    // The thesaurus lookup minds capitals, so "Boom" is not widened; the pattern itself still
    // ignores case.
    add ({ "Boom", T, {}, { R ("(?i)(Boom)") }, "Boom", { "boom", "Capital" } });
    // Typed operator names are escaped and searched as plain text.
    add ({ "$text", off, {}, { R ("(?i)(\\$text)") }, "$text", { "dollar" } });
    add ({ "", off, { collectionFilter ({ "a", "b" }) }, { IN_LIBS ({ "a", "b" }) }, "", { "libs", "libs2" } });
    // An empty collection filter still adds its condition, and an empty $in matches nothing. The
    // empty import filter below adds no condition and so finds everything.
    add ({ "", off, { collectionFilter ({}) }, { IN_LIBS ({}) }, "", {} });
    // Only the first import id is used: "t2" has no effect.
    add ({ "", off, { importFilter ({ "t1", "t2" }) }, { make_document (kvp ("maintenanceTransaction", "t1")) }, "", { "import1" } });
    add ({ "", off, { importFilter ({}) }, {}, "", { "*" } });
    return rows;
}

/** The query of a row, as the search field would build it. */
inline Search::Query queryOf (const TableRow& row)
{
    Search::Query q;
    q.filters = row.filters;
    q.terms = SearchFieldParser::parseTerms (row.typed);
    return q;
}

/** { $and: [ S, afterScope... ] } for user "u1". */
inline bsoncxx::document::value expectedDocument (const TableRow& row, const std::string& user = "u1")
{
    bsoncxx::builder::basic::array either;
    either.append (make_document (kvp ("userId", "system")), make_document (kvp ("userId", user)));
    bsoncxx::builder::basic::array all;
    // The scope comes first: the system's documents or the user's own.
    all.append (make_document (kvp ("$or", either.extract())));
    for (const auto& c : row.afterScope)
        all.append (c);
    return make_document (kvp ("$and", all.extract()));
}
} // namespace harkwell::test

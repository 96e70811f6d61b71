/*
 * Holds the engine's own reading of document bytes to libbson's answers. findTopLevelValue walks
 * raw bytes for one top-level field and is compared with a bson_iter_t search, first over a
 * document of every kind and then over damaged copies of it. Index::keysFor is compared byte for
 * byte with keys that builtKey assembles through libbson. A negative answer from the walk means it
 * does not decide, so the tests compare only 0 (absent) and 1 (found), and insist on a decision
 * just where the walk must manage alone.
 */
#include "EngineTestSupport.h"

#include "BsonCompare.h"
#include "Document.h"
#include "Index.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace docserver::test {
namespace {

// Builds a one-key index through Index::fromSpec, as the engine's specs are read. The status is
// dropped, so callers check the returned pointer for null instead. The spec is destroyed before
// the return, so every test uses the index after the bytes it was built from are gone.
std::unique_ptr<Index> indexOn(const std::string& keyJson)
{
    Document key = json(keyJson);
    bson_t spec;
    bson_init(&spec);
    BSON_APPEND_DOCUMENT(&spec, "key", key.get());
    BSON_APPEND_UTF8(&spec, "name", "i");
    Status st;
    auto ix = Index::fromSpec(&spec, st);
    bson_destroy(&spec);
    return ix;
}

/** The key libbson builds from the values (each appended under an empty name). */
std::string builtKey(const std::vector<BoundValue>& values)
{
    // The string takes k.len bytes, which cover the length prefix and the closing zero, and is
    // copied before bson_destroy releases them. A single int32 gives 11 bytes: 4 of length, 1 of
    // type, 1 ending the empty name, 4 of value and 1 closing the document.
    bson_t k;
    bson_init(&k);
    for (const BoundValue& v : values) bson_append_value(&k, "", 0, v.value);
    std::string s(reinterpret_cast<const char*>(bson_get_data(&k)), k.len);
    bson_destroy(&k);
    return s;
}

/** Every kind of value a document holds, each field named after its kind. */
Document documentOfEveryKind()
{
    Document d(bson_new());
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "0123456789abcdef01234567");
    bson_decimal128_t dec;
    bson_decimal128_from_string("12.5", &dec);
    const uint8_t bytes[] = {1, 2, 3};
    Document scope = json(R"({"x": 1})");
    Document sub = json(R"({"b": "inner", "c": [1, 2]})");
    bson_t array;
    // Between begin and end the child writes into the parent's buffer, so nothing may be appended
    // to d itself until the array is closed.
    BSON_APPEND_ARRAY_BEGIN(d.get(), "array", &array);
    BSON_APPEND_UTF8(&array, "0", "one");
    bson_append_array_end(d.get(), &array);
    BSON_APPEND_DOUBLE(d.get(), "double", -2.5);
    // The length is given because the text holds a zero: 4 + 1 + 9 = 14 bytes. Measured by its
    // terminator it would end after "path".
    bson_append_utf8(d.get(), "utf8", -1, "path\0with zero", 14);
    BSON_APPEND_UTF8(d.get(), "empty", "");
    BSON_APPEND_DOCUMENT(d.get(), "document", sub.get());
    BSON_APPEND_BINARY(d.get(), "binary", BSON_SUBTYPE_BINARY, bytes, sizeof bytes);
    BSON_APPEND_UNDEFINED(d.get(), "undefined");
    BSON_APPEND_OID(d.get(), "oid", &oid);
    BSON_APPEND_BOOL(d.get(), "bool", true);
    BSON_APPEND_DATE_TIME(d.get(), "date", -1234567);
    BSON_APPEND_NULL(d.get(), "null");
    BSON_APPEND_CODE(d.get(), "code", "f()");
    BSON_APPEND_SYMBOL(d.get(), "symbol", "sym");
    BSON_APPEND_INT32(d.get(), "int32", -7);
    BSON_APPEND_TIMESTAMP(d.get(), "timestamp", 11, 12);
    // A value past 32 bits, so a reader that takes only the low half gets 0.
    BSON_APPEND_INT64(d.get(), "int64", INT64_C(1) << 40);
    BSON_APPEND_DECIMAL128(d.get(), "decimal", &dec);
    BSON_APPEND_MAXKEY(d.get(), "maxkey");
    BSON_APPEND_MINKEY(d.get(), "minkey");
    // Reaching this field takes a correct step over each kind before it; one wrong element size
    // and it is missed or misread.
    BSON_APPEND_UTF8(d.get(), "last", "after every kind stepped over");
    // kinds the walk leaves to libbson, and a field behind them
    BSON_APPEND_REGEX(d.get(), "regex", "^a.c$", "mi");
    BSON_APPEND_DBPOINTER(d.get(), "dbpointer", "db.c", &oid);
    BSON_APPEND_CODE_WITH_SCOPE(d.get(), "codewscope", "g()", scope.get());
    BSON_APPEND_UTF8(d.get(), "behind", "x");
    return d;
}

TEST(IndexKeys, AFieldIsFoundPastElementsOfEveryKindAsLibbsonFindsIt)
{
    Document d = documentOfEveryKind();
    bson_iter_t names;
    ASSERT_TRUE(bson_iter_init(&names, d.get()));
    std::vector<std::string> fields;
    while (bson_iter_next(&names)) fields.emplace_back(bson_iter_key(&names));
    // A name the document does not hold makes the walk go through every element before it can
    // answer.
    fields.push_back("absent");
    fields.push_back("utf"); // a prefix of a name is another name
    // Names are tried in document order, so this turns false at "regex" and stays so. The two
    // names added at the end fall under it too: a search for "absent" has to pass the regular
    // expression, and may therefore come back undecided.
    bool beforeRegex = true;
    for (const std::string& name : fields)
    {
        SCOPED_TRACE(name);
        if (name == "regex") beforeRegex = false;
        bson_value_t found;
        const int where = findTopLevelValue(bson_get_data(d.get()), d.get()->len, name, found);
        // A fresh iterator for each name, since a find moves forward from where the iterator
        // stands and would miss earlier fields.
        bson_iter_t it;
        ASSERT_TRUE(bson_iter_init(&it, d.get()));
        const bool expected = bson_iter_find_w_len(&it, name.data(), static_cast<int>(name.size()));
        // what lies behind a regular expression is left to libbson
        if (!beforeRegex && where < 0) continue;
        // Up to the regular expression an undecided answer is a failure; behind it, undecided
        // answers have already been skipped.
        ASSERT_GE(where, 0);
        ASSERT_EQ(where == 1, expected);
        if (expected)
        {
            // The type is checked apart from the value, so two values that merely compare as equal
            // cannot pass for the same one.
            EXPECT_EQ(found.value_type, bson_iter_type(&it));
            EXPECT_EQ(compareValues(found, *bson_iter_value(&it)), 0);
            if (found.value_type == BSON_TYPE_UTF8)
            {
                // Built with explicit lengths, so the bytes behind the zero in "utf8" are compared
                // as well.
                EXPECT_EQ(std::string(found.value.v_utf8.str, found.value.v_utf8.len),
                          std::string(bson_iter_value(&it)->value.v_utf8.str, bson_iter_value(&it)->value.v_utf8.len));
            }
        }
    }
}

TEST(IndexKeys, DamagedDocumentsAreLeftToLibbson)
{
    Document d = json(R"({"a": "text", "b": 1})");
    std::string bytes(reinterpret_cast<const char*>(bson_get_data(d.get())), d.get()->len);
    // Looks for "b", which lies behind the string "a", so the walk has to trust or refuse that
    // string's length before it can answer.
    auto find = [](const std::string& b) {
        bson_value_t v;
        return findTopLevelValue(reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size()), "b", v);
    };
    // The untouched bytes give 1, so each -1 below comes from the one change made to its copy.
    EXPECT_EQ(find(bytes), 1);
    bson_value_t v;
    EXPECT_EQ(findTopLevelValue(bson_get_data(d.get()), d.get()->len, "c", v), 0);
    std::string longString = bytes;
    // Bytes 0-3 are the document's length, 4 the type, 5-6 the name "a" and its zero, so 7 is the
    // low byte of the string's length: 5 becomes 100 in a document of 24 bytes.
    longString[7] = 100; // the string's length runs past the document
    EXPECT_EQ(find(longString), -1);
    std::string wrongSize = bytes;
    // The stored length becomes 25 while 24 bytes are passed in.
    wrongSize[0] = static_cast<char>(wrongSize[0] + 1);
    EXPECT_EQ(find(wrongSize), -1);
    std::string unterminated = bytes;
    // The last byte of a document must be zero.
    unterminated.back() = 1;
    EXPECT_EQ(find(unterminated), -1);
    // Four bytes hold the length field alone, less than the 5 bytes of an empty document.
    EXPECT_EQ(find(bytes.substr(0, 4)), -1);
}

TEST(IndexKeys, EveryDamagedByteIsAnsweredAsLibbsonAnswersIt)
{
    // every byte of a document of every kind set to values that break
    // lengths, terminators, booleans and types: where the walk answers, it
    // answers as libbson's iterator does
    Document d = documentOfEveryKind();
    const std::string original(reinterpret_cast<const char*>(bson_get_data(d.get())), d.get()->len);
    // Fields from the front, the middle and behind the regular expression, and one never held, so
    // that damage lies before, in and after the field looked for.
    const std::vector<std::string> names = {"double", "bool", "null", "int32", "minkey", "last", "behind", "absent"};
    for (size_t at = 0; at < original.size(); ++at)
        for (const int value : {0, 1, 2, 0x7f, 0x80, 0xff, static_cast<unsigned char>(original[at]) + 1})
        {
            // A new copy for each value, so exactly one position is ever changed.
            std::string bytes = original;
            // For a byte of 0xff the "plus one" value is 256, which narrows to 0.
            bytes[at] = static_cast<char>(value);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            for (const std::string& name : names)
            {
                bson_value_t found;
                const int where = findTopLevelValue(data, static_cast<uint32_t>(bytes.size()), name, found);
                if (where < 0) continue;
                bson_iter_t it;
                // libbson may refuse the bytes outright; the && then skips the search on an
                // iterator that was never set up, and the walk, if it answers, has to say 0.
                const bool expected = bson_iter_init_from_data(&it, data, bytes.size()) && bson_iter_find_w_len(&it, name.data(), static_cast<int>(name.size()));
                ASSERT_EQ(where == 1, expected) << "byte " << at << " set to " << value << " (was " << int(static_cast<unsigned char>(original[at])) << "), field " << name;
                if (expected) { ASSERT_EQ(compareValues(found, *bson_iter_value(&it)), 0) << "byte " << at << ", field " << name; }
            }
        }
}

TEST(IndexKeys, KeysAreTheBytesLibbsonWritesForValuesOfEveryKind)
{
    Document d = documentOfEveryKind();
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init(&it, d.get()));
    while (bson_iter_next(&it))
    {
        const std::string name = bson_iter_key(&it);
        SCOPED_TRACE(name);
        // An array gives a key for each element, so the single key expected below would not hold
        // for it.
        if (name == "array") continue; // spread: below
        auto ix = indexOn("{\"" + name + "\": 1}");
        ASSERT_NE(ix, nullptr);
        std::vector<std::string> keys;
        ix->keysFor(bson_get_data(d.get()), d.get()->len, keys);
        ASSERT_EQ(keys.size(), 1u);
        // Compares bytes, not order: an int32 key rewritten as an equal int64 would fail here.
        EXPECT_EQ(keys[0], builtKey({BoundValue{bson_iter_value(&it)}}));
    }
}

TEST(IndexKeys, PathsArraysAndCompoundKeysGiveTheSameKeysAsBefore)
{
    bson_value_t null, undefined, one, two, three, a, b, inner;
    // Null and undefined carry no payload, so the type alone makes the value complete.
    null.value_type = BSON_TYPE_NULL;
    undefined.value_type = BSON_TYPE_UNDEFINED;
    auto int32 = [](bson_value_t& v, int32_t n) { v.value_type = BSON_TYPE_INT32; v.value.v_int32 = n; };
    auto text = [](bson_value_t& v, const char* s) {
        v.value_type = BSON_TYPE_UTF8;
        // Only the pointer is kept, which is fine for literals; the cast is needed because
        // libbson's field is not const, and appending only reads it.
        v.value.v_utf8.str = const_cast<char*>(s);
        v.value.v_utf8.len = static_cast<uint32_t>(std::strlen(s));
    };
    int32(one, 1);
    int32(two, 2);
    int32(three, 3);
    text(a, "a");
    text(b, "b");
    text(inner, "inner");
    struct Case
    {
        const char* key;
        const char* doc;
        // A BoundValue points at the values declared above, so those must outlive the table.
        std::vector<std::vector<BoundValue>> keys; // sorted as the index gives them
        bool multikey;
    };
    // Elements give one key per distinct value: [2, 1, 2] yields 1 and 2, and {"z": 2} adds
    // nothing beside its siblings that have y. An empty array is keyed as undefined and still
    // counts as multikey, an absent field as null. Compound keys follow the spec's field order,
    // not the document's, and a direction of -1 leaves the bytes unchanged.
    const std::vector<Case> cases = {
        {R"({"x.y": 1})", R"({"x": {"y": "inner"}})", {{BoundValue{&inner}}}, false},
        {R"({"x.y": 1})", R"({"x": [{"y": 1}, {"y": 3}, {"z": 2}]})", {{BoundValue{&one}}, {BoundValue{&three}}}, true},
        {R"({"x": 1})", R"({"x": [2, 1, 2]})", {{BoundValue{&one}}, {BoundValue{&two}}}, true},
        {R"({"x": 1})", R"({"x": []})", {{BoundValue{&undefined}}}, true},
        {R"({"x": 1})", R"({"y": 1})", {{BoundValue{&null}}}, false},
        {R"({"x": 1, "y": -1})", R"({"y": "b", "x": 1})", {{BoundValue{&one}, BoundValue{&b}}}, false},
        {R"({"x": 1, "y": -1})", R"({"x": [1, 2], "y": "a"})", {{BoundValue{&one}, BoundValue{&a}}, {BoundValue{&two}, BoundValue{&a}}}, true},
        {R"({"x": 1, "y": 1})", R"({"y": 3})", {{BoundValue{&null}, BoundValue{&three}}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.doc);
        auto ix = indexOn(c.key);
        ASSERT_NE(ix, nullptr);
        Document d = json(c.doc);
        std::vector<std::string> keys, expected;
        bool sawArray = false;
        ix->keysFor(bson_get_data(d.get()), d.get()->len, keys, sawArray);
        for (auto& k : c.keys) expected.push_back(builtKey(k));
        // Plain byte order suffices: where a case has two keys, they differ in one small number.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(sawArray, c.multikey);
    }
    // a sparse index holds nothing for a document without its fields
    Document spec = json(R"({"key": {"x": 1}, "name": "s", "sparse": true})");
    Status st;
    auto sparse = Index::fromSpec(spec.get(), st);
    Document d = json(R"({"y": 1})");
    // The list starts filled to show that keysFor replaces its contents rather than adding to
    // them.
    std::vector<std::string> keys{"stale"};
    sparse->keysFor(bson_get_data(d.get()), d.get()->len, keys);
    EXPECT_TRUE(keys.empty());
}

} // namespace
} // namespace docserver::test

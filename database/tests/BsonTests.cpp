/*
 * Tests the BSON layer mostly by reaching the same content along two routes and comparing the
 * results. Values are built and read back, iteration is held against libbson's own iterator, and
 * the reusable writer is held against the builder, with fixed and with random documents. The last
 * test compares the writer's verdict on keys and texts with what a bulk write accepts. No test
 * needs a running server.
 */
#include "Mongo.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <bson/bson.h>

#include <functional>
#include <type_traits>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

TEST (Bson, BuildsAndReadsEveryValueType)
{
    const bsoncxx::oid id;
    auto doc = make_document (kvp ("i32", 7),
                              kvp ("i64", std::int64_t { 1342177280LL * 2 }),
                              kvp ("d", 2.5),
                              kvp ("b", true),
                              kvp ("s", "text"),
                              kvp ("sub", make_document (kvp ("x", "y"))),
                              kvp ("arr", make_array (1, "two", 3.0)),
                              kvp ("id", id),
                              kvp ("date", bsoncxx::types::b_date { 1234 }),
                              kvp ("null", bsoncxx::types::b_null {}),
                              kvp ("re", bsoncxx::types::b_regex { "^a", "i" }));
    auto v = doc.view();
    EXPECT_EQ (v["i32"].type(), bsoncxx::type::k_int32);
    EXPECT_EQ (v["i32"].get_int32(), 7);
    EXPECT_EQ (v["i64"].type(), bsoncxx::type::k_int64);
    // 1342177280 * 2 is above 2147483647, the largest 32-bit value, so a read that cut the number
    // to 32 bits would fail here.
    EXPECT_EQ (v["i64"].get_int64(), 2684354560LL);
    EXPECT_DOUBLE_EQ (v["d"].get_double(), 2.5);
    EXPECT_TRUE (v["b"].get_bool());
    EXPECT_EQ (v["s"].get_string(), "text");
    EXPECT_EQ (v["sub"]["x"].get_string(), "y");
    EXPECT_EQ (v["arr"].get_array().size(), 3u);
    // Array elements are reached by position, and the mixed types show that the step over the
    // int32 before this string has the right size.
    EXPECT_EQ (v["arr"].get_array()[1].get_string(), "two");
    EXPECT_EQ (v["id"].get_oid(), id);
    EXPECT_EQ (v["date"].get_date().value, 1234);
    EXPECT_EQ (v["null"].type(), bsoncxx::type::k_null);
    EXPECT_EQ (v["re"].get_regex().options, "i");

    // A lookup that finds nothing, even one beneath a string, gives an element that tests false
    // instead of throwing. The exception comes when a value is read from it, or read as the wrong
    // type.
    EXPECT_FALSE (v["missing"]);
    EXPECT_FALSE (v["sub"]["missing"]);
    EXPECT_FALSE (v["s"]["deeper"]);
    EXPECT_THROW (v["s"].get_int32(), bsoncxx::exception);
    EXPECT_THROW (v["missing"].get_string(), bsoncxx::exception);
}

TEST (Bson, IteratesInOrderAndCopiesElements)
{
    auto doc = make_document (kvp ("a", 1), kvp ("b", "x"), kvp ("c", make_document (kvp ("d", 2))));
    std::vector<std::string> keys;
    bsoncxx::builder::basic::document copy;
    for (const auto& e : doc.view())
    {
        keys.emplace_back (e.key());
        // Passing the element itself as the value must carry over its type and content, including
        // the embedded document under "c", without the test naming the type.
        copy.append (kvp (std::string (e.key()), e));
    }
    EXPECT_EQ (keys, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ (copy.view(), doc.view());
}

TEST (Bson, IterationStepsOverEveryValueTypeAndStopsAtABrokenElement)
{
    // Each step starts where the element before ends: every type's size
    // must be right for the walk to see the next key.
    auto doc = make_document (kvp ("i32", 7), kvp ("i64", std::int64_t { 5 }), kvp ("d", 2.5), kvp ("b", true), kvp ("s", "text"),
                              kvp ("sub", make_document (kvp ("x", "y"))), kvp ("arr", make_array (1, "two", 3.0)), kvp ("id", bsoncxx::oid()),
                              kvp ("date", bsoncxx::types::b_date { 1234 }), kvp ("null", bsoncxx::types::b_null {}),
                              kvp ("re", bsoncxx::types::b_regex { "^a", "i" }), kvp ("last", 1));
    std::vector<std::string> keys;
    for (const auto& e : doc.view())
        keys.emplace_back (e.key());
    EXPECT_EQ (keys, (std::vector<std::string> { "i32", "i64", "d", "b", "s", "sub", "arr", "id", "date", "null", "re", "last" }));
    EXPECT_EQ (doc.view()["arr"].get_array().size(), 3u);
    // A default view has no bytes behind it, yet a loop over it must be possible and end at once.
    EXPECT_EQ (bsoncxx::document::view().begin(), bsoncxx::document::view().end());

    // A string whose stored size runs past the document: the walk ends
    // before it instead of reading beyond the bytes.
    auto small = make_document (kvp ("a", 1), kvp ("s", "text"), kvp ("b", 2));
    std::vector<std::uint8_t> bytes (small.data(), small.data() + small.length());
    const size_t sizeAt = 4 + (1 + 2 + 4) + (1 + 2); // length, element "a", then the type and key of "s"
    // sizeAt is 4 + 7 + 3 = 14, the low byte of the little-endian size of "text". It was 5, four
    // letters and a closing 0; now it says 255, while the whole document has 31 bytes.
    bytes[sizeAt] = 0xff;
    std::vector<std::string> seen;
    for (const auto& e : bsoncxx::document::view (bytes.data(), bytes.size()))
        seen.emplace_back (e.key());
    // "b" is intact but must not appear either: its start follows from the size of "s", which can
    // no longer be believed.
    EXPECT_EQ (seen, (std::vector<std::string> { "a" }));
}

TEST (Bson, StringsKeysAndTypesAreReadInPlaceWhereverTheElementStands)
{
    // Texts whose length only the stored size gives (an empty one, an
    // embedded 0, several-byte characters), under keys of other lengths,
    // reached by key, by iteration, inside an embedded document and an array.
    const std::string withZero ("a\0b", 3);
    // The accented letter takes two bytes and the arrow three, so these 6 characters fill 9 bytes;
    // a size counted in characters would cut the text short.
    const std::string accented = "caf\xc3\xa9 \xe2\x86\x92";
    auto doc = make_document (kvp ("", ""),
                              kvp ("zero", withZero),
                              kvp ("a much longer key than the others", accented),
                              kvp ("n", 5),
                              kvp ("sub", make_document (kvp ("k", withZero), kvp ("e", ""))),
                              kvp ("list", make_array ("", withZero, 7, accented)),
                              kvp ("last", "end"));
    const auto v = doc.view();
    // The empty key is a real one here, so the lookup must find its element and not treat the
    // empty name as missing.
    EXPECT_EQ (v[""].get_string(), "");
    EXPECT_EQ (v["zero"].get_string(), withZero);
    EXPECT_EQ (v["a much longer key than the others"].get_string(), accented);
    EXPECT_EQ (v["sub"]["k"].get_string(), withZero);
    EXPECT_EQ (v["sub"]["e"].get_string(), "");
    EXPECT_EQ (v["last"].get_string(), "end");

    std::vector<std::pair<std::string, bsoncxx::type>> walked;
    for (const auto& e : v)
        walked.emplace_back (std::string (e.key()), e.type());
    const std::vector<std::pair<std::string, bsoncxx::type>> expected {
        { "", bsoncxx::type::k_string },
        { "zero", bsoncxx::type::k_string },
        { "a much longer key than the others", bsoncxx::type::k_string },
        { "n", bsoncxx::type::k_int32 },
        { "sub", bsoncxx::type::k_document },
        { "list", bsoncxx::type::k_array },
        { "last", bsoncxx::type::k_string },
    };
    EXPECT_EQ (walked, expected);

    std::vector<std::string> texts;
    // The number becomes "#7", so one list of texts shows that the walk stepped over an int32
    // between two strings and found the next one whole.
    for (const auto& item : v["list"].get_array())
        texts.push_back (item.type() == bsoncxx::type::k_string ? std::string (item.get_string()) : "#" + std::to_string (item.get_int32()));
    EXPECT_EQ (texts, (std::vector<std::string> { "", withZero, "#7", accented }));

    EXPECT_THROW (v["n"].get_string(), bsoncxx::exception);
    EXPECT_THROW (v["missing"].type(), bsoncxx::exception);
    // key() still answers for a missing element, unlike type(). An empty key therefore does not
    // prove that an element is missing, since this document has one stored under "".
    EXPECT_EQ (v["missing"].key(), "");
}

TEST (Bson, IterationSeesWhatTheDriversWalkSeesWhateverByteIsDamaged)
{
    // The walk reads the common types' sizes itself. Whatever one byte is
    // changed to, it must see the same elements (key, type, the same bytes)
    // as libbson's own walk, down into arrays and embedded documents, and
    // stop where that walk stops.
    auto doc = make_document (kvp ("i32", 7), kvp ("i64", std::int64_t { 5 }), kvp ("d", 2.5), kvp ("b", true), kvp ("s", "text"), kvp ("", ""),
                              kvp ("sub", make_document (kvp ("x", "y"), kvp ("n", 1))), kvp ("arr", make_array (1, "two", false)),
                              kvp ("id", bsoncxx::oid()), kvp ("date", bsoncxx::types::b_date { 1234 }), kvp ("null", bsoncxx::types::b_null {}),
                              kvp ("re", bsoncxx::types::b_regex { "^a", "i" }), kvp ("last", "end"));
    using Walk = std::vector<std::string>;

    // Writes one line for an element: path, key, "#" and type number, with "=" and the content for
    // a string. The string x inside sub becomes "sub#3/x#2=y". It is a std::function because the
    // lambda calls itself. The path for the deeper level is a new string, so it stays valid while
    // out grows.
    std::function<void (bsoncxx::document::view, const std::string&, Walk&)> ours = [&] (bsoncxx::document::view view, const std::string& path, Walk& out) {
        for (const auto& e : view)
        {
            const auto type = e.type();
            out.push_back (path + std::string (e.key()) + "#" + std::to_string (static_cast<int> (type)));
            if (type == bsoncxx::type::k_string)
                out.back() += "=" + std::string (e.get_string());
            else if (type == bsoncxx::type::k_document)
                ours (e.get_document(), out.back() + "/", out);
            else if (type == bsoncxx::type::k_array)
                ours (e.get_array().as_document(), out.back() + "/", out);
        }
    };
    // Builds the same lines from libbson's iterator, so the two lists can be compared directly.
    // bson_iter_next returns false at the end and also at a damaged element, which is where the
    // other walk has to stop as well.
    std::function<void (bson_iter_t&, const std::string&, Walk&)> driver = [&] (bson_iter_t& it, const std::string& path, Walk& out) {
        while (bson_iter_next (&it))
        {
            const auto type = bson_iter_type (&it);
            out.push_back (path + std::string (bson_iter_key (&it), bson_iter_key_len (&it)) + "#" + std::to_string (static_cast<int> (type)));
            if (type == BSON_TYPE_UTF8)
            {
                std::uint32_t length = 0;
                const char* text = bson_iter_utf8 (&it, &length);
                // The length is passed on because a text may contain a 0, at which a plain C
                // string would end.
                out.back() += "=" + std::string (text, length);
            }
            else if (type == BSON_TYPE_DOCUMENT || type == BSON_TYPE_ARRAY)
            {
                // An embedded document is checked as a whole document is
                // (its stored length, its closing 0) before it is walked.
                std::uint32_t length = 0;
                const std::uint8_t* data = nullptr;
                if (type == BSON_TYPE_DOCUMENT)
                    bson_iter_document (&it, &length, &data);
                else
                    bson_iter_array (&it, &length, &data);
                // When the embedded bytes fail this check, the element's own line stays and the
                // walk goes on behind it without descending. The view's walk must then find
                // nothing inside it either.
                bson_iter_t child;
                if (bson_iter_init_from_data (&child, data, length))
                    driver (child, out.back() + "/", out);
            }
        }
    };

    const std::vector<std::uint8_t> original (doc.view().data(), doc.view().data() + doc.view().length());
    Walk whole, wholeByDriver;
    ours (doc.view(), "", whole);
    bson_iter_t it;
    ASSERT_TRUE (bson_iter_init_from_data (&it, original.data(), original.size()));
    driver (it, "", wholeByDriver);
    ASSERT_EQ (whole, wholeByDriver);
    // 13 elements at the top, 2 in "sub" and 3 in "arr". The fixed count shows that the two walks
    // do not agree merely because both stop early.
    ASSERT_EQ (whole.size(), 18u);

    for (size_t at = 0; at < original.size(); ++at)
        for (const int value : { 0x00, 0x01, 0x02, 0x05, 0x7f, 0xff, original[at] + 1, original[at] - 1 })
        {
            auto bytes = original;
            bytes[at] = static_cast<std::uint8_t> (value);
            Walk walked, walkedByDriver;
            ours (bsoncxx::document::view (bytes.data(), bytes.size()), "", walked);
            // If libbson refuses the document as a whole, for instance after a change to its
            // length, the expected list stays empty and the view's walk must see nothing too.
            if (bson_iter_init_from_data (&it, bytes.data(), bytes.size()))
                driver (it, "", walkedByDriver);
            EXPECT_EQ (walked, walkedByDriver) << "byte " << at << " set to " << value;
        }
}

TEST (Bson, JsonRoundTripAndValueSemantics)
{
    auto doc = bsoncxx::from_json (R"({"version": 14, "inprogress": false, "name": "x"})");
    // get_int32 throws on another type, so this also shows that a small JSON number is parsed as a
    // 32-bit integer.
    EXPECT_EQ (doc["version"].get_int32(), 14);
    EXPECT_FALSE (doc["inprogress"].get_bool());
    auto copy = doc;
    EXPECT_EQ (copy.view(), doc.view());
    // The way through text must keep the types as well as the values: a 14 that came back as a
    // 64-bit integer would make the views differ.
    EXPECT_EQ (bsoncxx::from_json (bsoncxx::to_json (doc)).view(), doc.view());
    EXPECT_THROW (bsoncxx::from_json ("{not json"), bsoncxx::exception);

    // A value made without bytes must still behave as a valid document, with no elements, and
    // print as one.
    bsoncxx::document::value empty;
    EXPECT_TRUE (empty.empty());
    EXPECT_EQ (bsoncxx::to_json (empty), "{ }");
}

TEST (Bson, ObjectIdText)
{
    const bsoncxx::oid a;
    const bsoncxx::oid b;
    // Two ids made one after the other must differ, since default construction is how a new id is
    // made.
    EXPECT_NE (a, b);
    EXPECT_EQ (bsoncxx::oid (a.to_string()), a);
    // The text form of an id is 24 hexadecimal digits, so three letters are refused.
    EXPECT_THROW (bsoncxx::oid ("xyz"), bsoncxx::exception);
}

TEST (Bson, AReusedWriterWritesWhatTheBuilderBuilds)
{
    // The writer keeps its memory between documents: a long document, then a
    // short one, then a long one again must each come out whole and alone.
    const auto expected = [] (int items) {
        bsoncxx::builder::basic::array list;
        for (int i = 0; i < items; ++i)
            list.append ("item " + std::to_string (i));
        return make_document (kvp ("$set", make_document (kvp ("s", "text"), kvp ("i32", 7), kvp ("i64", std::int64_t { 1LL << 40 }),
                                                          kvp ("d", 2.5), kvp ("b", false), kvp ("date", bsoncxx::types::b_date { -1234 }),
                                                          kvp ("list", list.extract()))),
                              kvp ("$or", make_array (make_document (kvp ("a", make_document (kvp ("$nin", make_array ("x", "y"))))))));
    };
    // One writer serves all the builds below. Whatever it kept from an earlier one would show up
    // in a later comparison.
    bsoncxx::builder::writer out;
    // Writes the document that expected describes, with the keys in the same order because BSON
    // keeps order. Each begin needs its end: the four at the bottom close "$nin", "a", the unnamed
    // document and "$or", from the inside out.
    const auto write = [&out] (int items) {
        out.clear();
        out.begin_document ("$set");
        out.utf8 ("s", "text");
        out.int32 ("i32", 7);
        out.int64 ("i64", 1LL << 40);
        out.real ("d", 2.5);
        out.boolean ("b", false);
        out.date ("date", -1234);
        out.begin_array ("list");
        // index() supplies the key of the next array element, since BSON stores an array as a
        // document with the keys "0", "1", "2" and so on.
        for (int i = 0; i < items; ++i)
            out.utf8 (out.index(), "item " + std::to_string (i));
        out.end();
        out.end();
        out.begin_array ("$or");
        out.begin_document (out.index());
        out.begin_document ("a");
        out.begin_array ("$nin");
        out.utf8 (out.index(), "x");
        out.utf8 (out.index(), "y");
        out.end();
        out.end();
        out.end();
        out.end();
        // The view refers to the writer's own memory, so it must be used before the next build
        // overwrites it.
        return out.view();
    };

    // 500 items make the memory grow, 0 and 3 would expose remains of the longer text before them,
    // and 2000 need more room than the first build did.
    for (const int items : { 500, 0, 3, 2000 })
        EXPECT_EQ (write (items), expected (items).view()) << items << " items";

    // A build abandoned halfway (levels left open) does not spoil the next.
    out.clear();
    out.begin_document ("a");
    out.begin_array ("b");
    out.utf8 (out.index(), "left open");
    // write begins with clear(), which has to forget the two open levels; otherwise "$set" would
    // land inside the array "b".
    EXPECT_EQ (write (3), expected (3).view());

    // A key that a document cannot hold is refused, and leaves nothing behind.
    out.clear();
    out.begin_document ("$set");
    // The length 3 is given so that the 0 is part of the key. BSON ends a key at its first 0, so
    // written as it stands this one would read back as "a".
    EXPECT_THROW (out.utf8 (std::string_view ("a\0b", 3), "x"), bsoncxx::exception);
    out.end();
    // "$set" can still be closed and is empty, so the refused call wrote neither a type byte nor
    // part of the key.
    EXPECT_EQ (out.view(), make_document (kvp ("$set", make_document())).view());

    out.clear();
    // After clear() there is no level of the caller's left to close, so an end() too many is
    // reported instead of damaging the document.
    EXPECT_THROW (out.end(), bsoncxx::exception);
}

namespace
{
// One level of a random document, written by the writer and by the builder
// alike; deeper levels by recursion.
template <typename Builder>
void writeRandomLevel (Builder& built, bsoncxx::builder::writer& out, juce::Random& random, int depth)
{
    // The builder's type says whether this level is an array or a document, so the choice is made
    // at compile time; append takes a bare value in one and a key with a value in the other.
    constexpr bool isArray = std::is_same_v<Builder, bsoncxx::builder::basic::array>;
    // nextInt (pieces) gives 0 to pieces - 1, so text (4) joins at most three words and may be
    // empty. The words include UTF-8 characters of two, three and four bytes.
    const auto text = [&random] (int pieces) {
        static const char* const words[] = { "a", "Door", " ", "\xc3\xa4", "\xe2\x82\xac", "\xf0\x9f\x94\x8a", "$in", "." };
        std::string t;
        for (int n = random.nextInt (pieces); n > 0; --n)
            t += words[random.nextInt (8)];
        return t;
    };
    for (int n = random.nextInt (7); n > 0; --n)
    {
        // The added "k" keeps a document's key from being empty. Keys may repeat: two empty texts
        // give "k" twice, and both sides must then write it twice.
        const std::string key = isArray ? std::string (out.index()) : text (4) + "k";
        const auto put = [&built, &key] (auto&& value) {
            if constexpr (isArray)
                built.append (value);
            else
                built.append (kvp (key, value));
        };
        // Cases 0 to 5 are plain values, 6 and 7 open a new level. From depth 4 on the draw stops
        // at 5, which bounds the recursion.
        switch (random.nextInt (depth < 4 ? 8 : 6))
        {
            case 0:
            {
                // About one text in twenty may have up to 1999 pieces and the others up to 11, so
                // long texts turn up between short ones in the same document.
                const auto value = text (random.nextInt (20) == 0 ? 2000 : 12);
                out.utf8 (key, value);
                put (value);
                break;
            }
            case 1:
            {
                // Drawn once and then given to both sides; a second draw would give them different
                // numbers.
                const std::int32_t value = random.nextInt();
                out.int32 (key, value);
                put (value);
                break;
            }
            case 2:
            {
                const std::int64_t value = random.nextInt64();
                out.int64 (key, value);
                put (value);
                break;
            }
            case 3:
            {
                const double value = (random.nextDouble() - 0.5) * 1.0e9;
                out.real (key, value);
                put (value);
                break;
            }
            case 4:
            {
                const bool value = random.nextBool();
                out.boolean (key, value);
                put (value);
                break;
            }
            case 5:
            {
                const std::int64_t value = random.nextInt64();
                out.date (key, value);
                put (bsoncxx::types::b_date { value });
                break;
            }
            case 6:
            {
                // The writer fills the new level in place, between begin and end, while the
                // builder fills a separate object that joins its parent after the recursion. Both
                // must arrive at the same bytes.
                bsoncxx::builder::basic::document sub;
                out.begin_document (key);
                writeRandomLevel (sub, out, random, depth + 1);
                out.end();
                put (sub.extract());
                break;
            }
            default:
            {
                bsoncxx::builder::basic::array sub;
                out.begin_array (key);
                writeRandomLevel (sub, out, random, depth + 1);
                out.end();
                put (sub.extract());
                break;
            }
        }
    }
}
} // namespace

TEST (Bson, AReusedWriterWritesRandomDocumentsByteForByteAsTheBuilderDoes)
{
    // A fixed seed gives the same 400 documents on each run, so the number in a failure message is
    // enough to find the document again.
    juce::Random random (20261217);
    bsoncxx::builder::writer out;
    for (int i = 0; i < 400; ++i)
    {
        out.clear();
        bsoncxx::builder::basic::document expected;
        writeRandomLevel (expected, out, random, 0);
        ASSERT_EQ (out.view(), expected.view()) << "document " << i;
    }
}

TEST (Bson, AWriterKnowsWhenItsDocumentPassesTheDriversCheckOfAnUpdate)
{
    // The driver's check of an update looks at keys (non-empty, valid UTF-8)
    // and texts. Whatever the writer calls sound, the check must accept; the
    // keys it calls unsound, the check refuses. (Whether the check refuses a
    // text that is not UTF-8 depends on the library's version.)
    mongocxx::client client (mongocxx::uri ("mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=10"));
    // The updates are added to bulk writes that are never executed, so the check runs locally and
    // no server has to answer at this address.
    auto collection = client["check"]["updates"];
    // The first is U+D800, half of a surrogate pair; the second would be U+110000, one above the
    // last code point, U+10FFFF. Both follow the UTF-8 bit pattern yet are invalid, so a check of
    // lead and following bytes alone would miss them.
    const std::string surrogate = "\xed\xa0\x80", beyondUnicode = "\xf4\x90\x80\x80";
    // Both unsound verdicts expect false from the writer. They are kept apart because an exception
    // from the bulk write is expected just for a refused key.
    enum Verdict
    {
        sound,
        unsoundText,
        refusedKey
    };
    struct Case
    {
        std::string key, text;
        Verdict verdict;
    };
    // Some literals are split before an "e" because a \x escape takes as many hex digits as
    // follow, and that letter is one. The text with an embedded 0 counts as sound: its size is
    // stored, so the 0 does not end it.
    const Case cases[] = {
        { "plain", "ascii text", sound },
        { "plain", "Gr\xc3\xbc\xc3\x9f"
                   "e \xf0\x9f\x94\x8a",
          sound },
        { "Gr\xc3\xbc\xc3\x9f"
          "e",
          "text", sound },
        { "plain", std::string ("zero\0byte", 9), sound },
        { "plain", "", sound },
        { "plain", "lone " + surrogate, unsoundText },
        { "plain", "beyond " + beyondUnicode, unsoundText },
        { "plain", "cut \xc3", unsoundText },
        { "plain", "stray \xff", unsoundText },
        { "", "text", refusedKey },
        { "key" + surrogate, "text", refusedKey },
        { "key" + beyondUnicode, "text", refusedKey },
        { "key\xff", "text", refusedKey },
    };

    bsoncxx::builder::writer out;
    for (size_t n = 0; n < std::size (cases); ++n)
    {
        const auto& c = cases[n];
        // The second round puts the text one level deeper and the key on an array, so the writer
        // must keep its verdict across nested levels and after they are closed.
        for (const bool inArray : { false, true })
        {
            out.clear();
            out.begin_document ("$set");
            out.int32 ("n", 1);
            if (inArray)
            {
                out.begin_array (c.key);
                out.utf8 (out.index(), c.text);
                out.end();
            }
            else
            {
                out.utf8 (c.key, c.text);
            }
            out.end();
            const auto label = "case " + std::to_string (n) + (inArray ? " in an array" : "");
            EXPECT_EQ (out.keys_and_texts_valid(), c.verdict == sound) << label;

            // A new bulk for each round, so an update refused in one cannot influence the next.
            auto bulk = collection.create_bulk_write();
            const auto filter = make_document (kvp ("n", 1));
            if (c.verdict == sound)
            {
                EXPECT_NO_THROW (bulk.update_one (filter.view(), out.view(), true)) << label;
            }
            else if (c.verdict == refusedKey)
            {
                EXPECT_THROW (bulk.update_one (filter.view(), out.view(), true), mongocxx::exception) << label;
            }
        }
    }

    // clear() starts over.
    out.clear();
    // The empty key makes the verdict false. After the next clear() the same writer must call a
    // good key sound, which fails if the verdict outlives its document.
    out.utf8 ("", "x");
    EXPECT_FALSE (out.keys_and_texts_valid());
    out.clear();
    out.utf8 ("k", "x");
    EXPECT_TRUE (out.keys_and_texts_valid());
}

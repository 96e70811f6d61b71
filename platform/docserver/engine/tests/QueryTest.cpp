/*
 * Runs filters, sorts, projections, counts and cursors against a small collection and compares the
 * answers with hand-worked ids, counts or exact JSON text. Tests on EngineQueryTest start from the
 * five documents its set-up inserts, so their expected values depend on those documents and on
 * their insertion order. The projection and matcher tests at the byte level need no collection:
 * they compute one answer by two routes, directly from BSON bytes and through a parsed value or
 * libbson's iterator, and require both to agree. Larger tests generate their own documents, remove
 * some and check that lookups and counts still agree.
 */
#include "EngineTestSupport.h"
#include "BsonCompare.h"
#include "Matcher.h"
#include "Projection.h"
#include "Value.h"

#include <cstring>
#include <functional>

namespace docserver::test {
namespace {

// The five documents give field a an int32, a double, an int64, a string and no value at all, and
// give tags an array of two, of one, of none, a scalar and no value. Changing or adding a document
// shifts expected ids and counts in most tests below.
class EngineQueryTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        // This override replaces the base set-up, so it has to call it. The base owns the
        // collection that insertAll fills.
        EngineFixture::SetUp();
        insertAll({
            R"({"_id": 1, "a": 1, "s": "apple", "tags": ["x", "y"], "n": null})",
            R"({"_id": 2, "a": 2.5, "s": "Banana", "tags": ["y"], "sub": {"b": 1}})",
            R"({"_id": 3, "a": {"$numberLong": "3"}, "s": "cherry", "tags": [], "sub": {"b": 2}})",
            R"({"_id": 4, "a": "text", "tags": "x", "arr": [{"k": 1, "v": "a"}, {"k": 2, "v": "b"}]})",
            R"({"_id": 5, "arr": [{"k": 3}], "d": {"$date": "2020-01-01T00:00:00Z"}, "flag": true})",
        });
    }
};

// One row of the operator table. The comparison is between whole vectors, so expected ids are
// listed in the order the find returns them, here insertion order, and not as a set.
struct Case
{
    const char* filter;
    std::vector<int> expected;
};

TEST_F(EngineQueryTest, OperatorTable)
{
    // Less obvious rows: $ne, $nin and $not also match document 5, which has no a. $mod [2, 1]
    // takes 1 and 3 but not 2.5, which is cut to 2 and leaves 0. $elemMatch with k 1 and v "b"
    // finds nothing, because the two values sit in different elements of arr. The range from "B"
    // to "a" holds "Banana" alone, since capitals sort before small letters.
    const Case cases[] = {
        {R"({})", {1, 2, 3, 4, 5}},
        {R"({"a": 1})", {1}},
        {R"({"a": 3})", {3}},             // int32 matches int64 by value
        {R"({"a": {"$gt": 1}})", {2, 3}}, // numbers only: "text" is another type
        {R"({"a": {"$gte": 1, "$lt": 3}})", {1, 2}},
        {R"({"a": {"$lte": 2.5}})", {1, 2}},
        {R"({"a": {"$ne": 1}})", {2, 3, 4, 5}},
        {R"({"a": {"$in": [1, "text"]}})", {1, 4}},
        {R"({"a": {"$nin": [1, "text"]}})", {2, 3, 5}},
        {R"({"a": {"$exists": false}})", {5}},
        {R"({"sub.b": {"$exists": true}})", {2, 3}},
        {R"({"tags": "y"})", {1, 2}}, // array containment
        {R"({"tags": "x"})", {1, 4}}, // scalar and array alike
        {R"({"tags": []})", {3}},
        {R"({"tags": ["x", "y"]})", {1}},
        {R"({"tags": {"$size": 1}})", {2}},
        {R"({"tags": {"$all": ["x", "y"]}})", {1}},
        {R"({"n": null})", {1, 2, 3, 4, 5}}, // null also matches missing
        {R"({"n": {"$exists": true}})", {1}},
        {R"({"sub": {"b": 1}})", {2}},
        {R"({"arr.k": 2})", {4}},
        {R"({"arr.1.v": "b"})", {4}},
        {R"({"arr": {"$elemMatch": {"k": {"$gt": 1}, "v": "b"}}})", {4}},
        {R"({"arr": {"$elemMatch": {"k": 1, "v": "b"}}})", {}},
        {R"({"$or": [{"a": 1}, {"flag": true}]})", {1, 5}},
        {R"({"$and": [{"tags": "y"}, {"a": {"$gt": 1}}]})", {2}},
        {R"({"$nor": [{"a": 1}, {"a": 2.5}]})", {3, 4, 5}},
        {R"({"a": {"$not": {"$gt": 1}}})", {1, 4, 5}},
        {R"({"s": {"$regex": "^b", "$options": "i"}})", {2}},
        {R"({"s": {"$regex": "(?i)^b"}})", {2}},
        {R"({"s": {"$regex": "^(?=.*e)(?=.*r).*$"}})", {3}},
        {R"({"s": {"$regex": "\\bapp"}})", {1}},
        {R"({"s": {"$in": [{"$regularExpression": {"pattern": "^ch", "options": ""}}, "apple"]}})", {1, 3}},
        {R"({"s": {"$nin": [{"$regularExpression": {"pattern": "(?i)an", "options": ""}}]}})", {1, 3, 4, 5}},
        {R"({"s": {"$not": {"$regularExpression": {"pattern": "e", "options": ""}}}})", {2, 4, 5}},
        {R"({"d": {"$gt": {"$date": "2019-01-01T00:00:00Z"}}})", {5}},
        {R"({"a": {"$type": "string"}})", {4}},
        {R"({"a": {"$type": "number"}})", {1, 2, 3}},
        {R"({"_id": {"$in": [5, 1]}})", {1, 5}},
        {R"({"tags": {"$elemMatch": {"$gt": "x"}}})", {1, 2}},
        {R"({"arr": {"$all": [{"$elemMatch": {"k": 3}}]}})", {5}},
        {R"({"a": {"$mod": [2, 1]}})", {1, 3}},
        {R"({"sub.b": {"$exists": false}})", {1, 4, 5}},
        {R"({"s": {"$gt": "B", "$lt": "a"}})", {2}},
        {R"({"arr": {"$size": 2}, "arr.k": {"$in": [2]}})", {4}},
        {R"({"$and": [{"$or": [{"a": 1}, {"a": 2.5}]}, {"$or": [{"tags": "y"}, {"s": "x"}]}]})", {1, 2}},
    };
    // EXPECT lets the rows after a failing one still run, and the printed filter tells which row
    // failed, as they all share one source line.
    for (const Case& c : cases)
        EXPECT_EQ(findIds(c.filter), c.expected) << c.filter;
}

TEST_F(EngineQueryTest, InvalidFiltersAreErrorsNotCrashes)
{
    // Patterns with an unclosed bracket give 51091, unknown or malformed operators give 2, and
    // $text gives 27 here, where the test creates no text index. The exact code is compared, so a
    // filter refused for another reason fails too.
    const std::pair<const char*, int> cases[] = {
        {R"({"s": {"$regex": "("}})", 51091},
        {R"({"s": {"$in": [{"$regularExpression": {"pattern": "[", "options": ""}}]}})", 51091},
        {R"({"a": {"$in": 5}})", 2},
        {R"({"a": {"$foo": 5}})", 2},
        {R"({"$foo": 5})", 2},
        {R"({"$or": []})", 2},
        {R"({"a": {"$size": "x"}})", 2},
        {R"({"$text": {"$search": "x"}})", 27},
    };
    for (auto& c : cases)
        EXPECT_EQ(findStatus(c.first).code, c.second) << c.first;

    // a filter nested deeper than mongod accepts
    Document deep = nested("a", 200);
    // The options hold only a pointer to the filter, so deep has to stay alive while find uses it.
    FindOptions deepOptions;
    deepOptions.filter = deep.get();
    Status deepStatus;
    // A refused filter yields no cursor, and the reason is in the status passed in.
    EXPECT_FALSE(coll->find(deepOptions, deepStatus));
    EXPECT_EQ(deepStatus.code, 2);

    // an unknown option letter (built directly: JSON parsers drop it)
    bson_t* f = BCON_NEW("s", "{", "$regex", BCON_UTF8("a"), "$options", BCON_UTF8("z"), "}");
    FindOptions o;
    o.filter = f;
    Status st;
    EXPECT_FALSE(coll->find(o, st));
    EXPECT_EQ(st.code, 51108);
    // BCON_NEW allocates on the heap and the test owns the result. The checks above are EXPECT,
    // not ASSERT, so this line is reached even when they fail.
    bson_destroy(f);
}

// The second sort key settles ties. Missing and null compare equal, so documents 5 and 8 stay in
// the order 5, 8 both ascending and descending.
TEST_F(EngineQueryTest, SortFollowsBsonTypeOrderAndNumbersByValue)
{
    // The new values fall between the fixture's: -1 comes before all numbers, the int64 2 between
    // 1 and 2.5, and [0, 10] counts as 0 ascending (after -1) but as 10 descending (ahead of 3).
    insertAll({R"({"_id": 6, "a": -1})", R"({"_id": 7, "a": {"$numberLong": "2"}})", R"({"_id": 8, "a": null})",
               R"({"_id": 9, "a": [0, 10]})"});
    // missing and null first, then numbers by value (arrays by their smallest element), then strings, ...
    EXPECT_EQ(findIds("{}", R"({"a": 1, "_id": 1})"), (std::vector<int>{5, 8, 6, 9, 1, 7, 2, 3, 4}));
    // descending: arrays by their largest element
    EXPECT_EQ(findIds("{}", R"({"a": -1, "_id": 1})"), (std::vector<int>{4, 9, 3, 2, 7, 1, 6, 5, 8}));
    // Natural order is insertion order here, and ids were inserted ascending, so backwards means
    // falling ids.
    EXPECT_EQ(findIds("{}", R"({"$natural": -1})"), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Skip 1, limit 2. Documents 4 to 9 have no s and tie at the front in natural order, so
    // skipping 4 leaves 5 and 6.
    EXPECT_EQ(findIds("{}", R"({"s": 1})", 1, 2), (std::vector<int>{5, 6}));
    EXPECT_EQ(findIds("{}", R"({"_id": -1})", 0, 3), (std::vector<int>{9, 8, 7}));
}

// Backwards in natural order with a limit: the last matches, whatever finds
// the candidates (an index, a text search, a scan).
TEST_F(EngineQueryTest, ReverseNaturalOrderWithALimitGivesTheLastMatches)
{
    bool created = false;
    // Both indexes exist before the documents do, so the inserts below have to fill them.
    for (const char* spec : {R"({"key": {"k": 1}})", R"({"key": {"t": "text"}})"})
    {
        Document ix = json(spec);
        ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
    }
    std::vector<std::string> docs;
    // Odd ids get k 1, which gives the matches 21, 23, 25, 27 and 29. The fixture's documents have
    // neither k nor t and match none of the filters.
    for (int i = 20; i < 30; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"k\": " + std::to_string(i % 2) + ", \"t\": \"dog " + std::to_string(i) + "\"}");
    insertAll(docs);
    // The four filters select the same five odd ids by different conditions, so one set of
    // expected lists serves them all.
    for (const char* filter : {R"({"k": 1})", R"({"k": 1, "t": {"$exists": true}})", R"({"$text": {"$search": "dog"}, "k": 1})",
                               R"({"k": {"$mod": [2, 1]}})"})
    {
        // The limit has to count from the end: cutting the forward order to two first and then
        // reversing would give 23, 21.
        EXPECT_EQ(findIds(filter, R"({"$natural": -1})", 0, 2), (std::vector<int>{29, 27})) << filter;
        // The skip counts from the end as well: 29 is passed over, then 27 and 25 are taken.
        EXPECT_EQ(findIds(filter, R"({"$natural": -1})", 1, 2), (std::vector<int>{27, 25})) << filter;
        EXPECT_EQ(findIds(filter, R"({"$natural": -1})"), (std::vector<int>{29, 27, 25, 23, 21})) << filter;
    }
}

TEST_F(EngineQueryTest, Projection)
{
    // The whole text is compared, so field order and the double 2.5 are checked along with the
    // values.
    EXPECT_EQ(onlyDocument(R"({"_id": 2})"), R"({ "_id" : 2, "a" : 2.5, "s" : "Banana", "tags" : [ "y" ], "sub" : { "b" : 1 } })");
    // Naming a field to include keeps _id as well, unless it is switched off as in the next check.
    EXPECT_EQ(findJson(R"({"_id": 2})", R"({"s": 1})"), (std::vector<std::string>{R"({ "_id" : 2, "s" : "Banana" })"}));
    EXPECT_EQ(findJson(R"({"_id": 2})", R"({"s": 1, "_id": 0})"), (std::vector<std::string>{R"({ "s" : "Banana" })"}));
    // whole fields in the document's order, whatever the projection's
    EXPECT_EQ(findJson(R"({"_id": 2})", R"({"tags": 1, "s": 1, "none": 1})"), (std::vector<std::string>{R"({ "_id" : 2, "s" : "Banana", "tags" : [ "y" ] })"}));
    // Excluding the only field of sub leaves an empty document in its place, not a missing field.
    EXPECT_EQ(findJson(R"({"_id": 2})", R"({"s": 0, "tags": 0, "sub.b": 0})"), (std::vector<std::string>{R"({ "_id" : 2, "a" : 2.5, "sub" : {  } })"}));
    // A dotted path goes through the array: each element keeps just its v, and the array keeps its
    // length.
    EXPECT_EQ(findJson(R"({"_id": 4})", R"({"arr.v": 1, "_id": 0})"), (std::vector<std::string>{R"({ "arr" : [ { "v" : "a" }, { "v" : "b" } ] })"}));
    // Including one field and excluding another in the same projection is an error. Only _id may
    // be switched off beside included fields.
    EXPECT_EQ(findStatus(R"({})", "{}", R"({"a": 1, "s": 0})").code, 2);
}

TEST(ProjectionTest, NameLengthsAreThoseOfTheBytesBeforeTheFirstZero)
{
    // names of every length up to past two words, at every alignment, with
    // bytes after the zero (zeros and high bytes among them), and rooms
    // that end before the zero
    for (size_t length = 0; length < 20; ++length)
        for (size_t offset = 0; offset < 8; ++offset)
        {
            // Filled with 0x80, so the bytes around the name are not zero by accident, with twelve
            // bytes beyond the name for the terminator and what follows it.
            std::vector<uint8_t> bytes(offset + length + 12, 0x80);
            // Gives 0x01, 0xfe, 0xfd, 0x01, 0xfb and so on. None is zero, but 0x01 and bytes with
            // the top bit set are the ones a word-wise search for zero can mistake for it.
            for (size_t i = 0; i < length; ++i) bytes[offset + i] = static_cast<uint8_t>(i % 3 == 0 ? 0x01 : 0xff - i);
            bytes[offset + length] = 0;
            // A second zero, two bytes after the first, must not be taken for the end when both
            // fall in the same word.
            bytes[offset + length + 2] = 0;
            const uint8_t* key = bytes.data() + offset;
            EXPECT_EQ(nameLength(key, bytes.size() - offset), length) << length << " at " << offset;
            // With the zero out of reach the answer is the room itself. For length 5, a room of 3
            // gives 3, and a room of 5 gives 5 because the zero sits just past it.
            for (size_t room = 0; room <= length; ++room)
                EXPECT_EQ(nameLength(key, room), room) << length << " at " << offset << " in " << room;
        }
}

TEST(ProjectionTest, TopLevelFieldsTakenFromTheBytesAreThoseOfTheValuesWay)
{
    // Whole top-level fields are copied from the stored bytes; the same
    // projection applied to the parsed document must give the same bytes.
    const std::string longName(70, 'n');
    // Same length as longName and different only in the last byte, so comparing lengths or a
    // prefix would pick the wrong field. The values 1 and 2 show which one was copied.
    const std::string otherLong = std::string(69, 'n') + "m";
    // The documents cover fields out of the projection's order, repeated names, names that differ
    // in one letter or in case, values of many BSON types to step over, and an empty document.
    const std::vector<std::string> documents = {
        R"({"_id": 1, "filePath": "/a/b.wav", "fileModified": {"$numberLong": "1700000000000"}, "multimono": 0,
            "multimonoFiles": ["/a/b.L.wav", "/a/b.R.wav"], "soundID": "", "marlUUID": "u1", "userId": "system", "other": {"x": 1}})",
        R"({"fileModified": {"$date": "2020-01-02T03:04:05Z"}, "filePath": "p", "_id": {"$oid": "0123456789abcdef01234567"}, "soundID": 7})",
        R"({"filePath": "first", "filePath": "second", "_id": 1, "_id": 2, "fileModifiee": 1, "FilePath": "case"})",
        R"({"a": {"$binary": {"base64": "AAEC", "subType": "00"}}, "filePath": {"$numberDecimal": "1.5"}, "s": true, "n": null,
            "m": {"$minKey": 1}, "d": 2.5, "soundID": {"$timestamp": {"t": 1, "i": 2}}})",
        R"({"filePath": {"$regularExpression": {"pattern": "^x", "options": "i"}}, "soundID": "after a regex", "_id": 3})",
        R"({"_id": 4, ")" + longName + R"(": 1, ")" + otherLong + R"(": 2, "soundID": "s"})",
        R"({})",
        R"({"_id": 5})",
    };
    // The $meta entries add a field that no document holds, so its value comes from the score
    // passed in. One projection names only such a field, and one names a field found nowhere.
    const std::vector<std::string> projections = {
        R"({"filePath": 1, "fileModified": 1, "multimono": 1, "multimonoFiles": 1, "soundID": 1, "marlUUID": 1, "userId": 1, "_id": 0})",
        R"({"filePath": 1, "soundID": 1})",
        R"({"_id": 1})",
        R"({"filePath": true, "score": {"$meta": "textScore"}})",
        R"({"score": {"$meta": "textScore"}, "_id": 0})",
        R"({")" + longName + R"(": 1, "soundID": 1})",
        R"({"none": 1, "_id": 0})",
    };
    for (auto& projectionText : projections)
    {
        Document spec = json(projectionText);
        Status st;
        auto projection = Projection::compile(spec.get(), st);
        ASSERT_TRUE(projection) << projectionText;
        for (auto& documentText : documents)
        {
            Document doc = json(documentText);
            const uint8_t* data = bson_get_data(doc.get());
            Document fromBytes(projection->apply(data, doc.get()->len, 1.25));
            Value parsed = Value::fromData(data, doc.get()->len, false);
            // Changes the parsed value in place; it is then written back to BSON for the
            // comparison.
            projection->applyTo(parsed, 1.25);
            Document fromValues(parsed.toBson());
            // The lengths must agree before the bytes are compared, since memcmp reads the same
            // number of bytes from both buffers. That is why this check is an ASSERT.
            ASSERT_EQ(fromBytes.get()->len, fromValues.get()->len) << projectionText << " on " << documentText << ": " << toJson(fromBytes.get())
                                                                   << " against " << toJson(fromValues.get());
            EXPECT_EQ(std::memcmp(bson_get_data(fromBytes.get()), bson_get_data(fromValues.get()), fromBytes.get()->len), 0)
                << projectionText << " on " << documentText << ": " << toJson(fromBytes.get()) << " against " << toJson(fromValues.get());
        }
    }
}

TEST_F(EngineQueryTest, CountAndDistinct)
{
    int64_t n = 0;
    Document f = json(R"({"tags": {"$exists": true}})");
    ASSERT_TRUE(coll->count(f.get(), 0, 0, n).ok());
    // Document 5 alone has no tags. The empty array of document 3 exists and counts.
    EXPECT_EQ(n, 4);
    // Skip 1, limit 2: three of the four matches remain after the skip and the limit cuts them to
    // two.
    ASSERT_TRUE(coll->count(f.get(), 1, 2, n).ok());
    EXPECT_EQ(n, 2);
    // A null filter counts every document.
    ASSERT_TRUE(coll->count(nullptr, 0, 0, n).ok());
    EXPECT_EQ(n, 5);

    bson_t values = BSON_INITIALIZER;
    ASSERT_TRUE(coll->distinct("tags", nullptr, &values).ok());
    // Arrays give their elements, so the scalar "x" of document 4 merges with the "x" of document
    // 1, and the empty array adds nothing. The result is laid out like a BSON array, with index
    // keys.
    EXPECT_EQ(toJson(&values), R"({ "0" : "x", "1" : "y" })");
    bson_destroy(&values);
}

TEST_F(EngineQueryTest, CountsOfALargeCollectionAgreeWithTheDocumentsFound)
{
    // enough documents for a count's scan to be split over threads, with
    // removed ones at the start, inside and across the blocks handed out
    std::vector<std::string> docs;
    // Makes 100,000 documents. For example 105 becomes "sound 105 Thunder rain" with v 5, as 105
    // divides by 7.
    for (int i = 100; i < 100100; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"s\": \"sound " + std::to_string(i % 1000) + (i % 7 == 0 ? " Thunder" : "") + " rain\", \"v\": " + std::to_string(i % 10) + "}");
    insertAll(docs);
    // The first range takes the fixture's documents 1 to 5 as well as 100 to 299. With 300 and
    // 11,000 from the other two ranges, 88,500 generated documents remain.
    removeWhere(R"({"$or": [{"_id": {"$lt": 300}}, {"_id": {"$gte": 4000, "$lt": 4300}}, {"_id": {"$gte": 50000, "$lt": 61000}}]})");

    // The first filter needs the x delimiter because its pattern contains a bracket followed by a
    // quote, which would end a plain raw string.
    const char* const filters[] = {
        R"x({"s": {"$in": [{"$regularExpression": {"pattern": "(?i)^(?=.*\\bthunder)(?=.*\\brain)", "options": ""}},
                           {"$regularExpression": {"pattern": "^sound 12", "options": ""}}]}})x",
        R"({"s": {"$regex": "thunder", "$options": "i"}})",
        R"({"s": {"$regex": "thunder"}})", // case matters: none
        R"({"v": 3})",
        R"({"$or": [{"v": 3}, {"s": {"$regex": "^apple"}}]})",
        R"({"v": {"$exists": false}})", // the five documents of the fixture
    };
    for (const char* filter : filters)
    {
        const auto found = static_cast<int64_t>(findIds(filter).size());
        // Starts at -1 so that a count which never writes its result cannot pass for zero.
        int64_t n = -1;
        Document f = json(filter);
        ASSERT_TRUE(coll->count(f.get(), 0, 0, n).ok()) << filter;
        EXPECT_EQ(n, found) << filter;
        // Leaves the pipeline's array open; each stage added below closes it.
        const std::string match = std::string(R"([{"$match": )") + filter + "}, ";
        // $count over no documents gives no result document at all, not one with n 0, hence the
        // empty vector. Grouping on null below behaves the same way.
        EXPECT_EQ(aggregate(match + R"({"$count": "n"}])"),
                  found == 0 ? std::vector<std::string>{} : std::vector<std::string>{R"({ "n" : )" + std::to_string(found) + " }"})
            << filter;
        EXPECT_EQ(aggregate(match + R"({"$group": {"_id": null, "n": {"$sum": 1}}}])"),
                  found == 0 ? std::vector<std::string>{} : std::vector<std::string>{R"({ "_id" : null, "n" : )" + std::to_string(found) + " }"})
            << filter;
    }
    // the documents found are themselves right: every seventh id, less the removed ones
    int64_t thunder = 0;
    // Works out the number from the ids alone, so an error shared by find and count would still
    // show. The first id counted is 301, which is 7 times 43 and just past the first removed
    // range.
    for (int i = 100; i < 100100; ++i)
        thunder += i % 7 == 0 && !(i < 300 || (i >= 4000 && i < 4300) || (i >= 50000 && i < 61000)) ? 1 : 0;
    int64_t n = -1;
    // Refers to the case-insensitive thunder filter by position, so reordering the table means
    // changing this index.
    Document f = json(filters[1]);
    ASSERT_TRUE(coll->count(f.get(), 0, 0, n).ok());
    EXPECT_EQ(n, thunder);
}

TEST_F(EngineQueryTest, CursorSeesDocumentsAcrossBatchesAndSurvivesWrites)
{
    Document f = json("{}");
    FindOptions o;
    o.filter = f.get();
    Status st;
    auto c = coll->find(o, st);
    ASSERT_TRUE(c);
    Document d;
    // Takes document 1, so the removal below hits a document still ahead of the open cursor.
    ASSERT_TRUE(c->next(d, st));
    int64_t deleted = 0;
    Document q = json(R"({"_id": 2})");
    ASSERT_TRUE(coll->remove(q.get(), false, deleted).ok());
    // Reads the rest of the cursor. Document 2 existed when the find began but was gone before the
    // cursor reached it, so it must not appear.
    EXPECT_EQ(ids(*c), (std::vector<int>{3, 4, 5}));
}

// Uses the base fixture directly, so the collection starts empty and ids can begin at 0.
TEST_F(EngineFixture, IndexedLookupsFindEachDocumentAcrossGapsInTheRowNumbers)
{
    // the documents' slots are found from row numbers: dense at first, with
    // removed slots still in place, then compacted away, then read back
    // with gaps at start-up
    Document spec = json(R"({"key": {"k": 1}, "name": "k_1"})");
    bool created = false;
    ASSERT_TRUE(coll->createIndex(spec.get(), created).ok());
    std::vector<std::string> docs;
    // k equals _id, so the same number can be looked up through k_1 and through _id with the same
    // answer.
    for (int i = 0; i < 3000; ++i) docs.push_back("{\"_id\": " + std::to_string(i) + ", \"k\": " + std::to_string(i) + "}");
    insertAll(docs);
    // Checks every seventh id at each stage. Since 7 and 3 share no factor, the sample meets both
    // kept and removed ids after the removal by remainder. A failing ASSERT leaves only this
    // lambda, so the later stages still run.
    auto expectEach = [&](const std::function<bool(int)>& kept) {
        for (int i = 0; i < 3000; i += 7)
        {
            SCOPED_TRACE(i);
            const auto want = kept(i) ? std::vector<int>{i} : std::vector<int>{};
            ASSERT_EQ(findIds("{\"k\": " + std::to_string(i) + "}"), want);
            ASSERT_EQ(findIds("{\"_id\": " + std::to_string(i) + "}"), want);
        }
    };
    expectEach([](int) { return true; });
    ASSERT_EQ(removeWhere(R"({"k": {"$gte": 2500}})"), 500); // removed, not yet compacted
    expectEach([](int i) { return i < 2500; });
    // Of the 2500 left, 834 are multiples of 3 and stay, so 1666 go. Together with the first 500,
    // removed documents now far outnumber kept ones.
    ASSERT_EQ(removeWhere(R"({"$or": [{"k": {"$mod": [3, 1]}}, {"k": {"$mod": [3, 2]}}]})"), 1666); // compacted
    auto kept = [](int i) { return i < 2500 && i % 3 == 0; };
    expectEach(kept);
    // The same lookups must hold once the collection has been read back, with two of every three
    // row numbers absent.
    reopen();
    expectEach(kept);
    // An insert after the reopening must get a place that the index can find in spite of the gaps.
    insertAll({R"({"_id": 5000, "k": 5000})"});
    EXPECT_EQ(findIds(R"({"k": 5000})"), std::vector<int>{5000});
}

} // namespace
} // namespace docserver::test

namespace docserver::test {
namespace {

/** What a filter on one top-level field answers for a document, found the way
    libbson's iterator finds the field: the filter is run on a document of
    that element's bytes alone (none when it is not found). */
bool answerWithLibbsonLookup(const Matcher& m, const std::vector<uint8_t>& bytes, const char* key)
{
    // Four bytes kept free for the length, which is known only once the element has been added.
    std::vector<uint8_t> alone(4, 0);
    bson_iter_t it;
    // If the bytes cannot be opened or the iterator stops at damage before reaching the key,
    // nothing is copied and the result is the 5-byte empty document. Otherwise the element is
    // copied whole, from its type byte up to the start of the next one.
    if (bson_iter_init_from_data(&it, bytes.data(), bytes.size()) && bson_iter_find(&it, key))
        alone.insert(alone.end(), bytes.begin() + bson_iter_offset(&it), bytes.begin() + it.next_off);
    alone.push_back(0);
    // A BSON length counts its own four bytes and the closing zero.
    const auto len = static_cast<uint32_t>(alone.size());
    std::memcpy(alone.data(), &len, 4);
    return m.matches(alone.data(), len);
}

TEST(MatcherFieldLookup, AFieldBehindEveryKindOfElementIsFoundAndDamagedBytesAnswerAsLibbsonsIteratorDoes)
{
    // Static, like dec and bin below, so the lambdas can use them without capturing. Only a lambda
    // that captures nothing converts to the plain function pointer in Kind.
    static bson_oid_t oid;
    bson_oid_init_from_string(&oid, "0123456789abcdef01234567");
    static bson_decimal128_t dec;
    bson_decimal128_from_string("1.5", &dec);
    static const uint8_t bin[] = {1, 2, 3};
    struct Kind
    {
        const char* name;
        void (*append)(bson_t*);
    };
    // Each entry puts one element ahead of the wanted field, which the lookup must step over by
    // the right size. Some are decoys: a string whose value is "target", an embedded document with
    // a field of that name, and names one letter longer or shorter.
    const Kind kinds[] = {
        {"double", [](bson_t* d) { BSON_APPEND_DOUBLE(d, "pre", 1.5); }},
        {"string", [](bson_t* d) { BSON_APPEND_UTF8(d, "pre", "target"); }},
        {"empty string", [](bson_t* d) { BSON_APPEND_UTF8(d, "pre", ""); }},
        {"code", [](bson_t* d) { BSON_APPEND_CODE(d, "pre", "x()"); }},
        {"symbol", [](bson_t* d) { BSON_APPEND_SYMBOL(d, "pre", "sym"); }},
        {"document", [](bson_t* d) { bson_t c; BSON_APPEND_DOCUMENT_BEGIN(d, "pre", &c); BSON_APPEND_UTF8(&c, "target", "no"); bson_append_document_end(d, &c); }},
        {"array", [](bson_t* d) { bson_t c; BSON_APPEND_ARRAY_BEGIN(d, "pre", &c); BSON_APPEND_INT32(&c, "0", 7); bson_append_array_end(d, &c); }},
        {"binary", [](bson_t* d) { BSON_APPEND_BINARY(d, "pre", BSON_SUBTYPE_BINARY, bin, 3); }},
        {"undefined", [](bson_t* d) { BSON_APPEND_UNDEFINED(d, "pre"); }},
        {"oid", [](bson_t* d) { BSON_APPEND_OID(d, "pre", &oid); }},
        {"bool", [](bson_t* d) { BSON_APPEND_BOOL(d, "pre", true); }},
        {"date", [](bson_t* d) { BSON_APPEND_DATE_TIME(d, "pre", 1600000000000LL); }},
        {"null", [](bson_t* d) { BSON_APPEND_NULL(d, "pre"); }},
        {"regex", [](bson_t* d) { BSON_APPEND_REGEX(d, "pre", "^a", "i"); }},
        {"dbpointer", [](bson_t* d) { BSON_APPEND_DBPOINTER(d, "pre", "db.c", &oid); }},
        {"code with scope", [](bson_t* d) { bson_t* s = BCON_NEW("v", BCON_INT32(1)); BSON_APPEND_CODE_WITH_SCOPE(d, "pre", "f()", s); bson_destroy(s); }},
        {"int32", [](bson_t* d) { BSON_APPEND_INT32(d, "pre", 5); }},
        {"timestamp", [](bson_t* d) { BSON_APPEND_TIMESTAMP(d, "pre", 1, 2); }},
        {"int64", [](bson_t* d) { BSON_APPEND_INT64(d, "pre", 5); }},
        {"decimal", [](bson_t* d) { BSON_APPEND_DECIMAL128(d, "pre", &dec); }},
        {"minkey", [](bson_t* d) { BSON_APPEND_MINKEY(d, "pre"); }},
        {"maxkey", [](bson_t* d) { BSON_APPEND_MAXKEY(d, "pre"); }},
        {"a longer name", [](bson_t* d) { BSON_APPEND_INT32(d, "targetX", 1); }},
        {"a shorter name", [](bson_t* d) { BSON_APPEND_INT32(d, "targe", 1); }},
    };
    Status st;
    // The filter document is a temporary that ends with this statement, so the matcher must not
    // depend on it afterwards. This matcher tests the field's value, while present below tests
    // only whether the field is found.
    const auto byRegex = Matcher::compile(json(R"({"target": {"$in": [{"$regularExpression": {"pattern": "^nee", "options": ""}}, 3]}})").get(), st);
    const auto present = Matcher::compile(json(R"({"target": {"$exists": true}})").get(), st);
    const auto nested = Matcher::compile(json(R"({"outer.target": {"$regex": "dle$"}})").get(), st);
    ASSERT_TRUE(byRegex && present && nested);
    for (const auto& [name, append] : kinds)
    {
        bson_t doc;
        bson_init(&doc);
        append(&doc);
        BSON_APPEND_UTF8(&doc, "target", "needle");
        bson_t outer;
        bson_init(&outer);
        BSON_APPEND_INT32(&outer, "x", 1);
        // Copies doc's bytes into outer, so nested has to find target one level down, behind
        // another field.
        BSON_APPEND_DOCUMENT(&outer, "outer", &doc);
        // The undamaged document must match first; otherwise both routes could agree below merely
        // by never finding the field.
        EXPECT_TRUE(byRegex->matches(&doc)) << name;
        EXPECT_TRUE(nested->matches(&outer)) << name;

        // every byte of the document set to values that break lengths,
        // terminators, booleans and types
        const std::vector<uint8_t> original(bson_get_data(&doc), bson_get_data(&doc) + doc.len);
        // Starts with the length bytes themselves. A wrong length there stops the iterator from
        // opening the data, and the matcher must then answer as if the field were missing.
        for (size_t at = 0; at < original.size(); ++at)
            for (const uint8_t v : std::initializer_list<uint8_t>{0x00, 0x01, 0x02, 0x04, 0x13, 0x7f, 0xff})
            {
                // A fresh copy each time, so exactly one position is altered per check.
                std::vector<uint8_t> bytes = original;
                bytes[at] = v;
                // The helper runs the same matcher on the element libbson finds, so a difference
                // points to the field lookup and not to the condition. ASSERT stops at the first
                // one, as a single fault could repeat over many bytes.
                for (const Matcher* m : {byRegex.get(), present.get()})
                    ASSERT_EQ(m->matches(bytes.data(), static_cast<uint32_t>(bytes.size())), answerWithLibbsonLookup(*m, bytes, "target"))
                        << name << ": byte " << at << " set to " << int(v);
            }
        bson_destroy(&outer);
        bson_destroy(&doc);
    }
}

} // namespace
} // namespace docserver::test

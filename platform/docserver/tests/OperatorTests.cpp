// Query, update and aggregation operators through libmongoc, as tables of
// cases over small collections.

#include "DriverTestBase.h"

namespace docserver::test {
namespace {
// Each test fills small collections with fixed documents, sends operators through the driver and
// compares what comes back with literal expected text. Most tests are tables whose rows are an
// input and its expected output, run by one loop that prints the failing input. Because results
// are compared as strings, field order, array order and the printed form of numbers are all part
// of the expectation, so queries that return several documents mostly carry an explicit sort. The
// query, text search and projection tests share one data set, and changing a document there can
// shift the expected ids in all of them.
class OperatorTest : public DriverTest
{
protected:
    void loadQueryData()
    {
        // The documents differ on purpose in what they lack. The field n is an int, a long, a
        // double, null (4) and missing (5); tags is filled, empty, nested (6) and missing (5);
        // meta is missing from 4 on. The expected ids below depend on these gaps.
        insertMany("q", R"([
            {"_id": 1, "name": "Door Slam", "n": 1, "tags": ["door", "wood"], "meta": {"sr": 48000, "ch": 2}, "searchable": "Door slam wooden heavy"},
            {"_id": 2, "name": "door creak", "n": {"$numberLong": "2"}, "tags": ["door"], "meta": {"sr": 44100, "ch": 1}, "searchable": "door creaking hinge"},
            {"_id": 3, "name": "Rain Loop", "n": 2.5, "tags": [], "meta": {"sr": 96000}, "searchable": "rain on roof loops raining"},
            {"_id": 4, "name": "Thunder", "n": null, "tags": ["storm", "weather"], "searchable": "thunder clap storm café"},
            {"_id": 5, "name": "Wind", "scores": [{"k": "a", "v": 5}, {"k": "b", "v": 9}], "searchable": "wind howling"},
            {"_id": 6, "name": "Birds", "n": 10, "tags": [["nested"]], "when": {"$date": "2020-01-02T00:00:00Z"}, "searchable": "birds singing morning"}
        ])");
    }
};

TEST_F(OperatorTest, QueryOperators)
{
    loadQueryData();
    struct Case
    {
        const char* filter;
        const char* ids;
    };
    // Several rows turn on null and missing values. {"n": null} finds both the stored null (4) and
    // the missing field (5), and $ne and $not return those two as well, while $gt and $lte skip
    // them. An equality on an array field matches a single element or the whole array, so
    // ["nested"] finds document 6, whose one element is that array. The two $elemMatch rows show
    // that one element must meet both conditions: v is 9 only where k is "b", so asking for "a"
    // with v above 8 finds nothing.
    const Case cases[] = {
        {R"({"name": "Thunder"})", "[4]"},
        {R"({"tags": "door"})", "[1, 2]"},
        {R"({"tags": []})", "[3]"},
        {R"({"tags": ["door", "wood"]})", "[1]"},
        {R"({"tags": ["nested"]})", "[6]"},
        {R"({"n": null})", "[4, 5]"},
        {R"({"n": 2})", "[2]"},
        {R"({"n": {"$eq": 2}})", "[2]"},
        {R"({"n": {"$ne": 2}})", "[1, 3, 4, 5, 6]"},
        {R"({"n": {"$gt": 1}})", "[2, 3, 6]"},
        {R"({"n": {"$gte": 2, "$lt": 10}})", "[2, 3]"},
        {R"({"n": {"$lte": 2.5}})", "[1, 2, 3]"},
        {R"({"n": {"$in": [1, 10]}})", "[1, 6]"},
        {R"({"n": {"$nin": [1, 10, null]}})", "[2, 3]"},
        {R"({"name": {"$in": [{"$regularExpression": {"pattern": "^door", "options": "i"}}, "Wind"]}})", "[1, 2, 5]"},
        {R"({"name": {"$nin": [{"$regularExpression": {"pattern": "o", "options": ""}}]}})", "[4, 5, 6]"},
        {R"({"$and": [{"tags": "door"}, {"meta.ch": 1}]})", "[2]"},
        {R"({"$or": [{"n": 1}, {"name": "Wind"}]})", "[1, 5]"},
        {R"({"$nor": [{"n": {"$exists": true}}, {"name": "Wind"}]})", "[]"},
        {R"({"n": {"$not": {"$gt": 2}}})", "[1, 2, 4, 5]"},
        {R"({"meta": {"$exists": false}})", "[4, 5, 6]"},
        {R"({"meta.sr": {"$exists": true}})", "[1, 2, 3]"},
        {R"({"scores": {"$elemMatch": {"k": "b", "v": {"$gt": 8}}}})", "[5]"},
        {R"({"scores": {"$elemMatch": {"k": "a", "v": {"$gt": 8}}}})", "[]"},
        {R"({"tags": {"$size": 2}})", "[1, 4]"},
        {R"({"tags": {"$all": ["door", "wood"]}})", "[1]"},
        {R"({"name": {"$regex": "^door", "$options": "i"}})", "[1, 2]"},
        {R"({"name": {"$regex": "(?i)^door"}})", "[1, 2]"},
        {R"J({"searchable": {"$regex": "^(?=.*door)(?=.*heavy)", "$options": "i"}})J", "[1]"},
        {R"({"searchable": {"$regex": "\\brain\\b"}})", "[3]"},
        {R"({"name": {"$regularExpression": {"pattern": "^Rain", "options": ""}}})", "[3]"},
        {R"({"when": {"$gt": {"$date": "2019-01-01T00:00:00Z"}}})", "[6]"},
        {R"({"meta": {"sr": 96000}})", "[3]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(findIds("q", c.filter, R"({"sort": {"_id": 1}})")), c.ids) << c.filter;

    // Invalid patterns and operators are error replies.
    for (const char* bad : {R"({"name": {"$regex": "(unclosed"}})", R"({"n": {"$frob": 1}})", R"({"n": {"$in": 5}})"})
    {
        Doc reply = run(std::string(R"({"find": "q", "filter": )") + bad + "}", false);
        // A refusal has to arrive as a reply with ok 0 and a positive code; an empty result would
        // hide a mistyped operator from the caller.
        EXPECT_EQ(number(reply.get(), "ok"), 0) << bad;
        EXPECT_GT(number(reply.get(), "code"), 0) << bad;
    }
}

TEST_F(OperatorTest, TextSearch)
{
    loadQueryData();
    // $text needs a text index on the collection, so this has to come before the first search.
    run(R"({"createIndexes": "q", "indexes": [{"key": {"searchable": "text"}, "name": "searchable_text"}]})");
    struct Case
    {
        const char* search;
        const char* ids;
    };
    // Separate words are alternatives, so "wind birds" finds 5 and 6; a leading minus excludes, so
    // "door -heavy" drops document 1. The phrase row is escaped twice: the C++ literal yields a
    // backslash and a quote, which the JSON parser then turns into the plain quote that marks a
    // phrase.
    const Case cases[] = {
        {"door", "[1, 2]"},
        {"DOOR", "[1, 2]"},
        {"rained", "[3]"}, // stemming: rain
        {"cafe", "[4]"},   // diacritics
        {"door -heavy", "[2]"},
        {"\\\"door slam\\\"", "[1]"},
        {"the", "[]"}, // stop word
        {"wind birds", "[5, 6]"},
    };
    for (const auto& c : cases)
    {
        // The search text is pasted into JSON as it stands, so each row must already be escaped
        // for JSON.
        const std::string filter = std::string(R"({"$text": {"$search": ")") + c.search + R"("}})";
        auto ids = findIds("q", filter, R"({"sort": {"_id": 1}})");
        EXPECT_EQ(joined(ids), c.ids) << c.search;
    }
    // Both documents contain "door", but only document 1 also has "wooden", so it scores higher
    // and must come first.
    const auto scored = findAll("q", R"({"$text": {"$search": "door wooden"}})",
                                R"({"projection": {"score": {"$meta": "textScore"}}, "sort": {"score": {"$meta": "textScore"}}})");
    ASSERT_EQ(scored.size(), 2u);
    EXPECT_NE(scored[0].find("\"_id\" : 1"), std::string::npos) << scored[0];
    EXPECT_NE(scored[0].find("score"), std::string::npos);
}

TEST_F(OperatorTest, SortOrderFollowsBsonTypeOrder)
{
    // One value of each kind, inserted out of order: strings, an int, a long, a double, a boolean,
    // a date, an object id, a null and, in document 4, no field at all.
    insertMany("s", R"([{"_id": 1, "v": "b"}, {"_id": 2, "v": 3}, {"_id": 3, "v": {"$numberLong": "1"}}, {"_id": 4},
                         {"_id": 5, "v": null}, {"_id": 6, "v": 2.5}, {"_id": 7, "v": true}, {"_id": 8, "v": "a"},
                         {"_id": 9, "v": {"$date": "2020-01-01T00:00:00Z"}}, {"_id": 10, "v": {"$oid": "5f0000000000000000000000"}}])");
    // Ascending, the groups are missing and null (4, 5), numbers by value (1, 2.5, 3 are ids 3, 6,
    // 2), strings (8, 1), object id (10), boolean (7) and date (9). Missing and null compare as
    // equal, so _id decides between them.
    EXPECT_EQ(joined(findIds("s", "{}", R"({"sort": {"v": 1, "_id": 1}})")), "[4, 5, 3, 6, 2, 8, 1, 10, 7, 9]");
    // Not quite the reverse of the line above: _id still sorts upwards, so the tied pair stays 4,
    // 5 at the end.
    EXPECT_EQ(joined(findIds("s", "{}", R"({"sort": {"v": -1, "_id": 1}})")), "[9, 7, 10, 1, 8, 2, 6, 3, 4, 5]");
    // With nothing deleted or moved, natural order is insertion order, so the two directions start
    // at the first and the last document.
    EXPECT_EQ(findIds("s", "{}", R"({"sort": {"$natural": 1}})").front(), "1");
    EXPECT_EQ(findIds("s", "{}", R"({"sort": {"$natural": -1}})").front(), "10");
    // Numbers of different types compare by value and keep their types.
    const auto docs = findAll("s", R"({"v": {"$gte": 1, "$lte": 3}})", R"({"sort": {"v": 1}})");
    // The range finds the long 1, the double 2.5 and the int 3; strings, dates and the rest are
    // not compared with numbers at all.
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_NE(docs[0].find("\"v\" : 1"), std::string::npos) << docs[0];
}

TEST_F(OperatorTest, ProjectionSkipLimit)
{
    loadQueryData();
    const auto included = findAll("q", R"({"_id": 1})", R"({"projection": {"name": 1, "meta.sr": 1}})");
    ASSERT_EQ(included.size(), 1u);
    // _id comes along although the projection does not name it, and the dotted path keeps meta as
    // a subdocument reduced to sr.
    EXPECT_EQ(included[0], R"({ "_id" : 1, "name" : "Door Slam", "meta" : { "sr" : 48000 } })");
    // _id is the one field whose flag may differ from the others; here it is excluded along with
    // them, which leaves name and n in stored order.
    const auto excluded = findAll("q", R"({"_id": 2})", R"({"projection": {"searchable": 0, "tags": 0, "meta": 0, "_id": 0}})");
    ASSERT_EQ(excluded.size(), 1u);
    EXPECT_EQ(excluded[0], R"({ "name" : "door creak", "n" : 2 })");
}

TEST_F(OperatorTest, UpdateOperators)
{
    struct Case
    {
        const char* before;
        const char* update;
        const char* after;
    };
    // Rows worth tracing: $push with $slice -3 first builds [1, 2, 3, 4, 5] and then keeps the
    // last three. $addToSet with $each skips "x", which is present, and appends "y" and "z" in the
    // order given. $inc creates a missing field from the increment, so z becomes 1. $setOnInsert
    // changes nothing, since the document already exists. The last row has no operator and so
    // replaces the document: a is gone, but _id is kept.
    const Case cases[] = {
        {R"({"_id": 1, "a": 1})", R"({"$set": {"a": 2, "b.c": "x"}})", R"({ "_id" : 1, "a" : 2, "b" : { "c" : "x" } })"},
        {R"({"_id": 1, "a": 1, "b": 2})", R"({"$unset": {"a": ""}})", R"({ "_id" : 1, "b" : 2 })"},
        {R"({"_id": 1, "a": 1})", R"({"$inc": {"a": 2, "z": 1}})", R"({ "_id" : 1, "a" : 3, "z" : 1 })"},
        {R"({"_id": 1, "a": 1.5})", R"({"$inc": {"a": 1}})", R"({ "_id" : 1, "a" : 2.5 })"},
        {R"({"_id": 1, "s": ["x"]})", R"({"$addToSet": {"s": "x"}})", R"({ "_id" : 1, "s" : [ "x" ] })"},
        {R"({"_id": 1, "s": ["x"]})", R"({"$addToSet": {"s": {"$each": ["y", "x", "z"]}}})", R"({ "_id" : 1, "s" : [ "x", "y", "z" ] })"},
        {R"({"_id": 1, "s": [1, 2]})", R"({"$push": {"s": 3}})", R"({ "_id" : 1, "s" : [ 1, 2, 3 ] })"},
        {R"({"_id": 1, "s": [1, 2]})", R"({"$push": {"s": {"$each": [0], "$position": 0}}})", R"({ "_id" : 1, "s" : [ 0, 1, 2 ] })"},
        {R"({"_id": 1, "s": [1, 2, 3]})", R"({"$push": {"s": {"$each": [4, 5], "$slice": -3}}})", R"({ "_id" : 1, "s" : [ 3, 4, 5 ] })"},
        {R"({"_id": 1, "s": [1, 2, 3, 2]})", R"({"$pull": {"s": 2}})", R"({ "_id" : 1, "s" : [ 1, 3 ] })"},
        {R"({"_id": 1, "s": [1, 5, 9]})", R"({"$pull": {"s": {"$gte": 5}}})", R"({ "_id" : 1, "s" : [ 1 ] })"},
        {R"({"_id": 1, "s": [{"k": 1}, {"k": 2}]})", R"({"$pull": {"s": {"k": 2}}})", R"({ "_id" : 1, "s" : [ { "k" : 1 } ] })"},
        {R"({"_id": 1, "s": [1, 2, 3]})", R"({"$pullAll": {"s": [1, 3]}})", R"({ "_id" : 1, "s" : [ 2 ] })"},
        {R"({"_id": 1, "a": 1})", R"({"$setOnInsert": {"b": 1}})", R"({ "_id" : 1, "a" : 1 })"},
        {R"({"_id": 1, "a": 1})", R"({"x": 5})", R"({ "_id" : 1, "x" : 5 })"},
    };
    for (const auto& c : cases)
    {
        // Limit 0 deletes every match, so each row starts from an empty collection and findAll
        // sees only its own document.
        run(R"({"delete": "u", "deletes": [{"q": {}, "limit": 0}]})");
        insertMany("u", std::string("[") + c.before + "]");
        Doc reply = run(std::string(R"({"update": "u", "updates": [{"q": {"_id": 1}, "u": )") + c.update + "}]}");
        // An update that fails on its own is listed in writeErrors while the command as a whole
        // still reports ok, so this has to be looked at separately.
        EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << c.update << " " << reply.str();
        const auto docs = findAll("u", "{}");
        ASSERT_EQ(docs.size(), 1u) << c.update;
        EXPECT_EQ(docs[0], c.after) << c.update;
    }

    // Repeated operator keys in one update document are all applied.
    run(R"({"delete": "u", "deletes": [{"q": {}, "limit": 0}]})");
    insertMany("u", R"([{"_id": 1}])");
    // Built by appending, because libbson does not check for repeated keys here, and so the
    // document really carries $set twice. Each subdocument must be ended before anything else is
    // appended to its parent.
    bson_t* update = bson_new();
    bson_t set1, set2;
    BSON_APPEND_DOCUMENT_BEGIN(update, "$set", &set1);
    BSON_APPEND_INT32(&set1, "a", 1);
    bson_append_document_end(update, &set1);
    BSON_APPEND_DOCUMENT_BEGIN(update, "$set", &set2);
    BSON_APPEND_INT32(&set2, "b", 2);
    bson_append_document_end(update, &set2);
    Doc selector(R"({"_id": 1})");
    bson_error_t error;
    EXPECT_TRUE(mongoc_collection_update_one(collection("u"), selector.get(), update, nullptr, nullptr, &error)) << error.message;
    bson_destroy(update);
    // Treating the operators as a map would keep just one of the two $set entries, and either a or
    // b would be absent.
    EXPECT_EQ(findAll("u", "{}")[0], R"({ "_id" : 1, "a" : 1, "b" : 2 })");
}

TEST_F(OperatorTest, UpsertSeedsFromEqualityFields)
{
    // No document matches, so a new one is made from the filter's equalities, including those
    // inside $and: path and lib. The $gt condition on size names no single value and leaves no
    // field behind. $set and $setOnInsert are applied on top of that.
    Doc reply = run(R"({"update": "up", "updates": [{"q": {"$and": [{"path": "/a.wav"}, {"lib": "x"}], "size": {"$gt": 1}},
                       "u": {"$set": {"t": 1}, "$setOnInsert": {"fresh": true}}, "upsert": true}]})");
    // An upsert that inserts counts in n but not in nModified.
    EXPECT_EQ(number(reply.get(), "n"), 1);
    EXPECT_EQ(number(reply.get(), "nModified"), 0);
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init(&it, reply.get()) && bson_iter_find_descendant(&it, "upserted.0._id", &it));
    // The filter gives no _id, so a new object id is generated; the document is read back without
    // it below, as its value differs on each run.
    EXPECT_TRUE(BSON_ITER_HOLDS_OID(&it));
    const auto docs = findAll("up", "{}", R"({"projection": {"_id": 0}})");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0], R"({ "path" : "/a.wav", "lib" : "x", "t" : 1, "fresh" : true })");
}

TEST_F(OperatorTest, AggregationStages)
{
    // The arrays have two, one and no elements, which lets the $unwind row show that an empty
    // array yields no output document.
    insertMany("a", R"([{"_id": 1, "g": "x", "n": 1, "arr": [1, 2]}, {"_id": 2, "g": "y", "n": 2, "arr": [3]},
                         {"_id": 3, "g": "x", "n": 3, "arr": []}])");
    struct Case
    {
        const char* pipeline;
        const char* expected;
    };
    // For the first $group row, g "x" gathers n 1 and 3, giving sum 4 and first 1, while "y" has
    // only 2. That row sorts by _id downwards, since group output has no promised order. In the
    // $skip row n runs 3, 2, 1 after sorting, so skipping one and taking one leaves _id 2.
    const Case cases[] = {
        {R"([{"$match": {"g": "x"}}, {"$project": {"n": 1}}])", R"([{ "_id" : 1, "n" : 1 }, { "_id" : 3, "n" : 3 }])"},
        {R"([{"$match": {"_id": 1}}, {"$project": {"arr": 0, "g": 0}}])", R"([{ "_id" : 1, "n" : 1 }])"},
        {R"([{"$match": {"_id": 2}}, {"$addFields": {"m": "$n", "both": {"$concatArrays": ["$arr", [9]]}}}, {"$unset": ["arr", "g"]}])",
         R"([{ "_id" : 2, "n" : 2, "m" : 2, "both" : [ 3, 9 ] }])"},
        {R"([{"$match": {"_id": 2}}, {"$set": {"k": 1}}, {"$project": {"k": 1, "_id": 0}}])", R"([{ "k" : 1 }])"},
        {R"([{"$group": {"_id": "$g", "s": {"$sum": "$n"}, "f": {"$first": "$n"}}}, {"$sort": {"_id": -1}}])",
         R"([{ "_id" : "y", "s" : 2, "f" : 2 }, { "_id" : "x", "s" : 4, "f" : 1 }])"},
        {R"([{"$sort": {"n": -1}}, {"$skip": 1}, {"$limit": 1}, {"$project": {"_id": 1}}])", R"([{ "_id" : 2 }])"},
        {R"([{"$match": {"n": {"$gt": 1}}}, {"$count": "c"}])", R"([{ "c" : 2 }])"},
        {R"([{"$unwind": "$arr"}, {"$project": {"arr": 1}}])", R"([{ "_id" : 1, "arr" : 1 }, { "_id" : 1, "arr" : 2 }, { "_id" : 2, "arr" : 3 }])"},
        {R"([{"$group": {"_id": null, "n": {"$sum": 1}}}])", R"([{ "_id" : null, "n" : 3 }])"},
    };
    for (const auto& c : cases)
    {
        // The pipeline is wrapped as the field p because its array is wanted as a field value that
        // an iterator can find.
        Doc pipeline(std::string(R"({"p": )") + c.pipeline + "}");
        bson_iter_t it;
        bson_iter_init_find(&it, pipeline.get(), "p");
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_array(&it, &len, &data);
        // The pointer from the iterator leads into the wrapper's own buffer; this makes a separate
        // copy, which is freed once the cursor has been drained.
        bson_t* array = bson_new_from_data(data, len);
        const auto out = drainCursor(mongoc_collection_aggregate(collection("a"), MONGOC_QUERY_NONE, array, nullptr, nullptr), relaxedJson);
        bson_destroy(array);
        EXPECT_EQ(joined(out), c.expected) << c.pipeline;
    }
}

TEST_F(OperatorTest, MergeIntoACollectionOnAUniqueIndex)
{
    insertMany("src", R"([{"_id": 1, "path": "/a", "v": 1}, {"_id": 2, "path": "/b", "v": 2}])");
    insertMany("dst", R"([{"path": "/a", "v": 0, "keep": true}])");
    // $merge accepts "on": "path" only if a unique index covers exactly that field, so the index
    // has to exist before the aggregate runs.
    run(R"({"createIndexes": "dst", "indexes": [{"key": {"path": 1}, "name": "path_1", "unique": true}]})");
    // Dropping _id from the source documents lets "/a" update a target with a different _id and
    // gives "/b" a new one. In whenMatched, $$new is the incoming document, so v goes from 0 to 1
    // while keep survives.
    run(R"({"aggregate": "src", "pipeline": [{"$project": {"_id": 0, "path": 1, "v": 1}},
            {"$merge": {"into": "dst", "on": "path", "whenMatched": [{"$set": {"v": "$$new.v"}}], "whenNotMatched": "insert"}}], "cursor": {}})");
    const auto docs = findAll("dst", "{}", R"({"sort": {"path": 1}, "projection": {"_id": 0}})");
    EXPECT_EQ(joined(docs), R"([{ "path" : "/a", "v" : 1, "keep" : true }, { "path" : "/b", "v" : 2 }])");
}
} // namespace
} // namespace docserver::test

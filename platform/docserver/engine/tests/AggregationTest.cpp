#include "EngineTestSupport.h"

namespace docserver::test {
namespace {

class EngineAggregationTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        insertAll({
            R"({"_id": 1, "cat": "a", "v": 1, "tags": ["x", "y"]})",
            R"({"_id": 2, "cat": "b", "v": 2, "tags": []})",
            R"({"_id": 3, "cat": "a", "v": 3.5, "tags": ["z"]})",
            R"({"_id": 4, "cat": "c", "v": {"$numberLong": "4"}})",
        });
    }
};

TEST_F(EngineAggregationTest, StageTable)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {R"([{"$match": {"cat": "a"}}, {"$project": {"v": 1}}])",
         {R"({ "_id" : 1, "v" : 1 })", R"({ "_id" : 3, "v" : 3.5 })"}},
        {R"([{"$match": {"_id": 2}}, {"$project": {"_id": 0, "tags": 0, "cat": 0}}])", {R"({ "v" : 2 })"}},
        {R"([{"$match": {"_id": 1}}, {"$addFields": {"w": "$v", "both": {"$concatArrays": ["$tags", ["q"]]}}}, {"$unset": ["tags", "cat"]}])",
         {R"({ "_id" : 1, "v" : 1, "w" : 1, "both" : [ "x", "y", "q" ] })"}},
        {R"([{"$match": {"_id": 1}}, {"$set": {"n": {"$ifNull": ["$missing", "dflt"]}, "s": {"$concat": ["$cat", "-", "$cat"]}}}, {"$project": {"n": 1, "s": 1, "_id": 0}}])",
         {R"({ "n" : "dflt", "s" : "a-a" })"}},
        {R"([{"$group": {"_id": "$cat", "total": {"$sum": "$v"}, "n": {"$sum": 1}, "first": {"$first": "$_id"}}}, {"$sort": {"_id": 1}}])",
         {R"({ "_id" : "a", "total" : 4.5, "n" : 2, "first" : 1 })", R"({ "_id" : "b", "total" : 2, "n" : 1, "first" : 2 })",
          R"({ "_id" : "c", "total" : 4, "n" : 1, "first" : 4 })"}},
        {R"([{"$sort": {"v": -1}}, {"$skip": 1}, {"$limit": 2}, {"$project": {"_id": 1}}])", {R"({ "_id" : 3 })", R"({ "_id" : 2 })"}},
        {R"([{"$unwind": "$tags"}, {"$project": {"tags": 1}}])",
         {R"({ "_id" : 1, "tags" : "x" })", R"({ "_id" : 1, "tags" : "y" })", R"({ "_id" : 3, "tags" : "z" })"}},
        {R"([{"$match": {"v": {"$gte": 2}}}, {"$count": "many"}])", {R"({ "many" : 3 })"}},
        {R"([{"$match": {"v": {"$gte": 100}}}, {"$count": "many"}])", {}},
        {R"([{"$match": {}}, {"$skip": 1}, {"$group": {"_id": 1, "n": {"$sum": 1}}}])", {R"({ "_id" : 1, "n" : 3 })"}},
        {R"([{"$match": {"cat": "a"}}, {"$limit": 1}, {"$group": {"_id": 1, "n": {"$sum": 1}}}])", {R"({ "_id" : 1, "n" : 1 })"}},
        {R"([{"$group": {"_id": null, "all": {"$push": "$cat"}, "set": {"$addToSet": "$cat"}, "max": {"$max": "$v"}}}])",
         {R"({ "_id" : null, "all" : [ "a", "b", "a", "c" ], "set" : [ "a", "b", "c" ], "max" : 4 })"}},
        {R"([{"$replaceRoot": {"newRoot": {"c": "$cat"}}}, {"$limit": 1}])", {R"({ "c" : "a" })"}},
    };
    for (auto& c : cases) EXPECT_EQ(aggregate(c.first), c.second) << c.first;
}

TEST_F(EngineAggregationTest, ErrorsAreStatuses)
{
    const std::pair<const char*, int> cases[] = {
        {R"([{"$bogus": 1}])", 16436},
        {R"([{"$match": {"a": {"$bad": 1}}}])", 2},
        {R"([{"$project": {"a": {"$nosuch": 1}}}])", 168},
        {R"([{"$group": {"n": {"$sum": 1}}}])", 15955},
        {R"([{"$match": {}, "$limit": 1}])", 40323},
        {R"([{"$merge": {"into": "x"}}, {"$limit": 1}])", 40602},
        {R"([{"$merge": {"into": "other", "on": ["k"]}}])", 51183},
    };
    for (auto& c : cases)
    {
        Status st;
        aggregate(c.first, &st);
        EXPECT_EQ(st.code, c.second) << c.first;
    }
}

TEST_F(EngineAggregationTest, MergeCopiesSoundsBetweenUsersAsTheStoreDoes)
{
    Status st;
    Collection* sounds = db->getCollection("sounds", true, st);
    ASSERT_TRUE(sounds);
    Document spec = json(R"({"key": {"marlUUID": -1, "userId": -1}, "unique": true})");
    bool created;
    ASSERT_TRUE(sounds->createIndex(spec.get(), created).ok());
    insertAll({
        R"({"marlUUID": "s1", "userId": "u1", "userLib": ["L1"], "collectionsToSync": []})",
        R"({"marlUUID": "s2", "userId": "u1", "userLib": ["L1"], "collectionsToSync": []})",
        R"({"marlUUID": "s1", "userId": "u2", "userLib": ["M1"], "collectionsToSync": ["M1"]})",
    }, sounds);
    EXPECT_TRUE(aggregate(R"([
        {"$match": {"userLib": "L1"}},
        {"$project": {"_id": 0, "userLib": 0, "collectionsToSync": 0, "userId": 0}},
        {"$addFields": {"userLib": ["N"], "collectionsToSync": ["N"], "userId": "u2"}},
        {"$merge": {"into": "sounds", "on": ["marlUUID", "userId"],
                    "whenMatched": [{"$addFields": {"userLib": {"$concatArrays": ["$userLib", ["N"]]},
                                                    "collectionsToSync": {"$concatArrays": ["$collectionsToSync", ["N"]]}}}],
                    "whenNotMatched": "insert"}}])", nullptr, "sounds").empty());

    Document q = json(R"({"userId": "u2"})"), proj = json(R"({"_id": 0})"), sort = json(R"({"marlUUID": 1})");
    FindOptions o;
    o.filter = q.get();
    o.projection = proj.get();
    o.sort = sort.get();
    auto r = sounds->find(o, st);
    ASSERT_TRUE(r);
    EXPECT_EQ(jsonOf(*r), (std::vector<std::string>{
        R"({ "marlUUID" : "s1", "userId" : "u2", "userLib" : [ "M1", "N" ], "collectionsToSync" : [ "M1", "N" ] })",
        R"({ "marlUUID" : "s2", "userLib" : [ "N" ], "collectionsToSync" : [ "N" ], "userId" : "u2" })"}));
    EXPECT_EQ(sounds->documentCount(), 4);
}

TEST_F(EngineAggregationTest, TextScoreInPipeline)
{
    Document spec = json(R"({"key": {"cat": "text"}})");
    bool created;
    ASSERT_TRUE(coll->createIndex(spec.get(), created).ok());
    auto out = aggregate(R"([{"$match": {"$text": {"$search": "a"}}}, {"$project": {"_id": 1}}])");
    // "a" is a stop word: nothing matches
    EXPECT_TRUE(out.empty());
    out = aggregate(R"([{"$match": {"$text": {"$search": "b"}}}, {"$project": {"s": {"$meta": "textScore"}, "_id": 0}}])");
    EXPECT_EQ(out, std::vector<std::string>{R"({ "s" : 1.0 })"});
}

} // namespace
} // namespace docserver::test

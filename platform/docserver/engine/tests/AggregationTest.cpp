/*
 * Runs aggregation pipelines written as JSON against a small engine and compares the resulting
 * documents, or the error code, with fixed expectations. Later tests cover one special pipeline,
 * which lists the distinct words of an array field that start with a prefix. For it, the
 * recogniser is tested alone on parsed stages, then the index lookup is called directly, and
 * finally whole pipelines run on an indexed collection and on an unindexed twin that must agree.
 * The helpers that build this pipeline escape the prefix twice, first for the regular expression
 * and then for JSON.
 */
#include "EngineTestSupport.h"

#include "CollectionState.h"
#include "PrefixGroupShape.h"

#include <algorithm>
#include <string_view>

namespace docserver::test {
namespace {

// Four documents whose differences matter to the cases: "v" mixes 32-bit, double and 64-bit
// numbers, and "tags" is filled, empty or, in document 4, absent.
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

// Results are compared as JSON text and in order, so field order and number formatting count as
// well as values. Group "a" sums 1 and 3.5 to 4.5. Sorting by "v" downwards gives ids 4, 3, 2, 1,
// of which skip 1 and limit 2 leave 3 and 2. $unwind yields nothing for the empty "tags" of
// document 2 or the missing one of document 4, and $count over no input gives no document rather
// than a zero.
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

// Each pipeline is wrong in one way: an unknown stage, match operator or expression, a $group
// without _id, two operators in one stage, a $merge that is not last, and a $merge on a field for
// which no unique index was made.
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
        // A fresh status for each case, so a code left by the previous pipeline cannot make this
        // one pass.
        Status st;
        aggregate(c.first, &st);
        EXPECT_EQ(st.code, c.second) << c.first;
    }
}

// Copies the sounds of u1 in library L1 to u2. The copy of s1 meets the s1 that u2 already has, so
// the $merge appends "N" to both its arrays; s2 has no counterpart and is inserted.
TEST_F(EngineAggregationTest, MergeCopiesSoundsBetweenUsersAsTheStoreDoes)
{
    Status st;
    Collection* sounds = db->getCollection("sounds", true, st);
    ASSERT_TRUE(sounds);
    // $merge needs a unique index over exactly its "on" fields, here marlUUID and userId, to be
    // sure that at most one document matches.
    Document spec = json(R"({"key": {"marlUUID": -1, "userId": -1}, "unique": true})");
    bool created;
    ASSERT_TRUE(sounds->createIndex(spec.get(), created).ok());
    insertAll({
                  R"({"marlUUID": "s1", "userId": "u1", "userLib": ["L1"], "collectionsToSync": []})",
                  R"({"marlUUID": "s2", "userId": "u1", "userLib": ["L1"], "collectionsToSync": []})",
                  R"({"marlUUID": "s1", "userId": "u2", "userLib": ["M1"], "collectionsToSync": ["M1"]})",
              },
              sounds);
    // A pipeline ending in $merge returns no documents; its effect is read back below. The
    // projection drops _id, since an inserted copy that kept the _id of its source would collide
    // with it in the same collection.
    EXPECT_TRUE(aggregate(R"([
        {"$match": {"userLib": "L1"}},
        {"$project": {"_id": 0, "userLib": 0, "collectionsToSync": 0, "userId": 0}},
        {"$addFields": {"userLib": ["N"], "collectionsToSync": ["N"], "userId": "u2"}},
        {"$merge": {"into": "sounds", "on": ["marlUUID", "userId"],
                    "whenMatched": [{"$addFields": {"userLib": {"$concatArrays": ["$userLib", ["N"]]},
                                                    "collectionsToSync": {"$concatArrays": ["$collectionsToSync", ["N"]]}}}],
                    "whenNotMatched": "insert"}}])",
                          nullptr, "sounds")
                    .empty());

    // The options take raw pointers, so these documents stay in named variables until the find is
    // done.
    Document q = json(R"({"userId": "u2"})"), proj = json(R"({"_id": 0})"), sort = json(R"({"marlUUID": 1})");
    FindOptions o;
    o.filter = q.get();
    o.projection = proj.get();
    o.sort = sort.get();
    auto r = sounds->find(o, st);
    ASSERT_TRUE(r);
    // The field order shows which path was taken: the matched s1 keeps its stored order, while in
    // the inserted s2 userId comes last, because the pipeline removed it and $addFields put it
    // back at the end.
    EXPECT_EQ(jsonOf(*r), (std::vector<std::string>{
                              R"({ "marlUUID" : "s1", "userId" : "u2", "userLib" : [ "M1", "N" ], "collectionsToSync" : [ "M1", "N" ] })",
                              R"({ "marlUUID" : "s2", "userLib" : [ "N" ], "collectionsToSync" : [ "N" ], "userId" : "u2" })"}));
    // Three documents were inserted, and the merge adds only s2: 3 + 1 = 4.
    EXPECT_EQ(sounds->documentCount(), 4);
}

TEST_F(EngineAggregationTest, TextScoreInPipeline)
{
    // The index is created after the documents were inserted, so it has to pick up the ones
    // already stored.
    Document spec = json(R"({"key": {"cat": "text"}})");
    bool created;
    ASSERT_TRUE(coll->createIndex(spec.get(), created).ok());
    auto out = aggregate(R"([{"$match": {"$text": {"$search": "a"}}}, {"$project": {"_id": 1}}])");
    // "a" is a stop word: nothing matches
    EXPECT_TRUE(out.empty());
    // Only document 2 has the word "b", so one score is expected; $meta can read it because the
    // $match before it is a $text search.
    out = aggregate(R"([{"$match": {"$text": {"$search": "b"}}}, {"$project": {"s": {"$meta": "textScore"}, "_id": 0}}])");
    EXPECT_EQ(out, std::vector<std::string>{R"({ "s" : 1.0 })"});
}

// The words of an array field beginning with a prefix, as the search field's
// completions ask for them.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        // A backslash goes before each character with a meaning in a pattern, so "a.b(c)" becomes
        // a\.b\(c\). The set is pure ASCII, so the bytes of a UTF-8 letter such as "é" pass
        // through unchanged.
        if (std::string_view("\\*+?|{}[]()^$.#").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Escapes only backslashes and quotes, which is enough for the patterns built here; a prefix with
// control characters would need more. The pattern a\.b becomes a\\.b, which the JSON parser turns
// back.
std::string jsonText(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The same $match stands twice for a reason: the first picks documents with at least one fitting
// word, the second, after $unwind, drops their other words. With "do", the array ["door", "slam"]
// passes the first and only "door" passes the second. $group then removes duplicates.
std::string wordsPipeline(const std::string& prefix)
{
    // The "^" is added after escaping the prefix, so it stays an anchor, while a "^" inside the
    // prefix is matched literally.
    const std::string match = R"({"$match": {"t": {"$regularExpression": {"pattern": ")" + jsonText("^" + escaped(prefix)) + R"(", "options": ""}}}})";
    return "[" + match + R"(, {"$unwind": "$t"}, )" + match + R"(, {"$group": {"_id": "$t"}}, {"$sort": {"_id": 1}}])";
}

// The shape is $match, $unwind, the same $match and a $group by the field alone, with an optional
// ascending $sort. Both spellings of $unwind count, and an escaped dot is still literal, whereas
// \d is a character class and is refused. Near misses must be refused too, such as two different
// prefixes, a dotted path or a further accumulator, because a list of words could not answer them.
TEST(PrefixGroupShapeTest, RecognisesOnlyTheWordsOfALiteralPrefix)
{
    const std::string m = R"({"$match": {"t": {"$regularExpression": {"pattern": "^do", "options": ""}}}})";
    const std::string unwind = R"({"$unwind": "$t"})", group = R"({"$group": {"_id": "$t"}})", sort = R"({"$sort": {"_id": 1}})";
    struct Case
    {
        std::string pipeline;
        const char* prefix; // nullptr: not the shape
    };
    const Case cases[] = {
        {"[" + m + "," + unwind + "," + m + "," + group + "," + sort + "]", "do"},
        {"[" + m + "," + unwind + "," + m + "," + group + "]", "do"},
        {"[" + m + R"(, {"$unwind": {"path": "$t"}},)" + m + "," + group + "]", "do"},
        {wordsPipeline("a.b(c)"), "a.b(c)"},
        {wordsPipeline("été"), "été"},
        // anything more than a literal, or another stage, is not the shape
        {R"([{"$match": {"t": {"$regularExpression": {"pattern": "^do", "options": "i"}}}},)" + unwind + "," + m + "," + group + "]", nullptr},
        {R"([{"$match": {"t": {"$regularExpression": {"pattern": "^d.", "options": ""}}}},)" + unwind + R"(, {"$match": {"t": {"$regularExpression": {"pattern": "^d.", "options": ""}}}},)" + group + "]", nullptr},
        {R"([{"$match": {"t": {"$regularExpression": {"pattern": "do", "options": ""}}}},)" + unwind + R"(, {"$match": {"t": {"$regularExpression": {"pattern": "do", "options": ""}}}},)" + group + "]", nullptr},
        {R"([{"$match": {"t": {"$regularExpression": {"pattern": "^\\d", "options": ""}}}},)" + unwind + R"(, {"$match": {"t": {"$regularExpression": {"pattern": "^\\d", "options": ""}}}},)" + group + "]", nullptr},
        {R"([{"$match": {"t": {"$regularExpression": {"pattern": "^dog", "options": ""}}}},)" + unwind + "," + m + "," + group + "]", nullptr},
        {R"([{"$match": {"u": {"$regularExpression": {"pattern": "^do", "options": ""}}}},)" + unwind + "," + m + "," + group + "]", nullptr},
        {R"([{"$match": {"a.t": {"$regularExpression": {"pattern": "^do", "options": ""}}}}, {"$unwind": "$a.t"}, {"$match": {"a.t": {"$regularExpression": {"pattern": "^do", "options": ""}}}}, {"$group": {"_id": "$a.t"}}])", nullptr},
        {"[" + m + R"(, {"$unwind": {"path": "$t", "preserveNullAndEmptyArrays": true}},)" + m + "," + group + "]", nullptr},
        {"[" + m + "," + unwind + "," + m + R"(, {"$group": {"_id": "$t", "n": {"$sum": 1}}}])", nullptr},
        {"[" + m + "," + unwind + "," + m + "," + group + R"(, {"$sort": {"_id": -1}}])", nullptr},
        {"[" + m + "," + unwind + "," + m + "," + group + "," + sort + R"(, {"$limit": 5}])", nullptr},
        {"[" + m + "," + unwind + "," + group + "]", nullptr},
        {R"([{"$match": {"t": {"$regularExpression": {"pattern": "^do", "options": ""}}, "x": 1}},)" + unwind + "," + m + "," + group + "]", nullptr},
    };
    for (const auto& c : cases)
    {
        // A BSON document cannot have an array at its top, so the pipeline is wrapped in a field
        // "p" and its array taken out again.
        Document p = json("{\"p\": " + c.pipeline + "}");
        bson_iter_t it;
        ASSERT_TRUE(bson_iter_init_find(&it, p.get(), "p")) << c.pipeline;
        uint32_t len;
        const uint8_t* data;
        bson_iter_array(&it, &len, &data);
        bson_t stages;
        // This is a view without a copy: the bytes belong to p, which has to live as long as
        // stages is used.
        bson_init_static(&stages, data, len);
        const auto shape = PrefixGroupShape::recognize(&stages);
        if (c.prefix == nullptr)
        {
            EXPECT_FALSE(shape) << c.pipeline;
            continue;
        }
        EXPECT_TRUE(shape) << c.pipeline;
        // EXPECT_TRUE lets the test go on after a failure, so the shape is checked again before it
        // is dereferenced.
        if (shape)
        {
            EXPECT_EQ(shape->field, "t");
            EXPECT_EQ(shape->prefix, c.prefix) << c.pipeline;
        }
    }
}

// Keeps the same documents in two collections, "coll" with an index on "t" and "plain" without
// one, so that answers from the index can be checked against answers from the documents.
class EngineWordsByPrefixTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Status st;
        plain = db->getCollection("plain", true, st);
        ASSERT_TRUE(plain);
        Document spec = json(R"({"key": {"t": 1}})");
        bool created;
        ASSERT_TRUE(coll->createIndex(spec.get(), created).ok());
        // The values cover what could separate keys from documents: a plain string, which $unwind
        // treats as a single element, an empty array, a missing field, values that are not
        // strings, capitals, pattern characters and multi-byte letters. The second text uses the
        // delimiter j because "(x)" contains the sequence that would end an ordinary raw string.
        bothGet({
            R"({"_id": 1, "t": ["door", "dog", "do", "slam"]})",
            R"j({"_id": 2, "t": ["dog", "a.b", "a+b", "c++", "(x)", "$d", "^c", "b\\s", "[br]", "a|b"]})j",
            R"({"_id": 3, "t": "dot"})",
            R"({"_id": 4, "t": ["été", "étage", "über", "日本", "日", "e"]})",
            R"({"_id": 5, "t": []})",
            R"({"_id": 6})",
            R"({"_id": 7, "t": [1, 2.5, null, {"w": "dog"}, true]})",
            R"({"_id": 8, "t": ["Dog", "DOOR"]})",
            R"({"_id": 9, "t": ["axb", "a.c", "dog"]})",
        });
    }
    void bothGet(const std::vector<std::string>& docs)
    {
        insertAll(docs);
        insertAll(docs, plain);
    }
    /** The answer of the pipeline with the index and without it (read from the documents). */
    void expectSameAnswers(const char* what)
    {
        // Includes prefixes made of pattern characters, multi-byte letters, both cases of "do",
        // and two that no word has, "zzz" and "doors". Two empty answers also compare equal, so
        // the tests check some exact answers besides.
        const char* prefixes[] = {"do", "d", "dog", "a.", "a+", "a|", "c+", "(", "$", "^", "b\\", "[", "é", "ét", "日", "ü", "e",
                                  "zzz", "D", "DO", "doors"};
        for (const char* prefix : prefixes)
            EXPECT_EQ(aggregate(wordsPipeline(prefix)), aggregate(wordsPipeline(prefix), nullptr, "plain")) << what << ": " << prefix;
    }
    Collection* plain = nullptr;
};

TEST_F(EngineWordsByPrefixTest, TheIndexKeysAnswerAsTheDocumentsDo)
{
    std::vector<std::string> words;
    // Called directly because the pipeline's answer alone would not show whether the index gave
    // it; true means that the keys sufficed. "dot" comes from the plain string of document 3,
    // while "Dog" and the "dog" nested in an object stay out.
    ASSERT_TRUE(coll->state()->distinctStringsWithPrefix("t", "do", words));
    EXPECT_EQ(words, (std::vector<std::string>{"do", "dog", "door", "dot"}));
    EXPECT_EQ(aggregate(wordsPipeline("do")),
              (std::vector<std::string>{R"({ "_id" : "do" })", R"({ "_id" : "dog" })", R"({ "_id" : "door" })", R"({ "_id" : "dot" })"}));
    // "axb" would appear here if the dot were taken as a wildcard.
    EXPECT_EQ(aggregate(wordsPipeline("a.")), (std::vector<std::string>{R"({ "_id" : "a.b" })", R"({ "_id" : "a.c" })"}));
    EXPECT_EQ(aggregate(wordsPipeline("日")), (std::vector<std::string>{R"({ "_id" : "日" })", R"({ "_id" : "日本" })"}));
    EXPECT_TRUE(aggregate(wordsPipeline("zzz")).empty());
    expectSameAnswers("index");

    // Changes reach the answer.
    removeWhere(R"({"_id": 1})");
    // This changes only the indexed collection; the block below makes the same removal and push on
    // "plain", without which the comparison would fail.
    updateAll(R"({"_id": 9})", R"({"$push": {"t": "doom"}})");
    {
        Document one = json(R"({"_id": 9})");
        int64_t deleted = 0;
        ASSERT_TRUE(plain->remove(json(R"({"_id": 1})").get(), false, deleted).ok());
        UpdateSpec spec;
        Document u = json(R"({"$push": {"t": "doom"}})");
        spec.q = one.get();
        spec.u = u.get();
        UpdateResult r;
        ASSERT_TRUE(plain->update(spec, r).ok());
    }
    words.clear();
    ASSERT_TRUE(coll->state()->distinctStringsWithPrefix("t", "do", words));
    // "do" and "door" went with document 1, but "dog" stays because documents 2 and 9 still hold
    // it; "doom" is the word just pushed.
    EXPECT_EQ(words, (std::vector<std::string>{"dog", "doom", "dot"}));
    expectSameAnswers("after changes");
}

// When a nested array is present the lookup must decline, returning false with no words, so that
// the pipeline is answered from the documents.
TEST_F(EngineWordsByPrefixTest, ANestedArrayIsLeftToTheDocuments)
{
    // $unwind brings the inner array out whole, and the second $match takes
    // it for its "dot": the keys alone cannot say so.
    bothGet({R"({"_id": 10, "t": ["dog", ["dot", "dune"]]})"});
    std::vector<std::string> words;
    EXPECT_FALSE(coll->state()->distinctStringsWithPrefix("t", "do", words));
    EXPECT_TRUE(words.empty());
    const auto answer = aggregate(wordsPipeline("d"));
    // The inner array becomes a group key as a whole, so "dune" is in the answer only as part of
    // it. The search ignores position, since other words starting with "d" are there too.
    EXPECT_NE(std::find(answer.begin(), answer.end(), R"({ "_id" : [ "dot", "dune" ] })"), answer.end());
    expectSameAnswers("nested array");
}

} // namespace
} // namespace docserver::test

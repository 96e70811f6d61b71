/*
 * Exercises document updates, inserts and removes at two levels: through a collection, where
 * stored documents and counts are checked, and on a compiled Updater by itself, where shortcuts
 * are compared with the general path. Expected documents are written as JSON text, so field order
 * matters as well as values. The last two collection tests run the same statements on two
 * collections, one plain and one inside a batch, and demand equal results. The batch runs take a
 * fixed path: beginBatch, prepareUpdates, writeBehind, then statement and update for each index in
 * order, and finally settle and commit.
 */
#include "EngineTestSupport.h"

#include "Updater.h"
#include "Value.h"

namespace docserver::test {
namespace {

// Adds to the shared fixture a short way to run one update given as JSON text. The tests use the
// fixture's coll as the collection under test and db to open a second one.
class EngineUpdateTest : public EngineFixture
{
protected:
    // The spec holds only raw pointers into qd and ud, which live until the function returns, so
    // the update must be run here and the spec cannot be handed out.
    Status update(const std::string& q, const std::string& u, bool multi = false, bool upsert = false, UpdateResult* out = nullptr)
    {
        Document qd = json(q), ud = json(u);
        UpdateSpec spec;
        spec.q = qd.get();
        spec.u = ud.get();
        spec.multi = multi;
        spec.upsert = upsert;
        UpdateResult local;
        // A caller that wants only the status passes no result; the counts then go to a local that
        // is dropped on return.
        UpdateResult& r = out != nullptr ? *out : local;
        return coll->update(spec, r);
    }
};

// One row of the operator table: the stored document, the update applied to it and the exact JSON
// text expected afterwards, spaces included, because the comparison is between strings.
struct Case
{
    const char* before;
    const char* update;
    const char* after;
};

TEST_F(EngineUpdateTest, OperatorTable)
{
    // Rows worth tracing: 2147483647 plus 1 gives 2147483648, past the 32-bit range, instead of
    // wrapping. $position -1 counts from the end, so 7 lands before the last element and [1, 2]
    // becomes [1, 7, 2]. $slice -2 cuts after the push, so [1, 2, 3, 4] keeps [3, 4]. Setting a.5
    // on a two-element array fills places 2 to 4 with null, and unsetting l.1 leaves a null so
    // that later elements keep their places. One row repeats the key $addToSet, and both
    // occurrences must take effect.
    const Case cases[] = {
        {R"({"_id": 1, "a": 1})", R"({"$set": {"a": 2, "b.c": "x"}})", R"({ "_id" : 1, "a" : 2, "b" : { "c" : "x" } })"},
        {R"({"_id": 1, "a": 1, "b": 2})", R"({"$unset": {"a": ""}})", R"({ "_id" : 1, "b" : 2 })"},
        {R"({"_id": 1, "a": 1})", R"({"$inc": {"a": 2, "n": 1}})", R"({ "_id" : 1, "a" : 3, "n" : 1 })"},
        {R"({"_id": 1, "a": 1})", R"({"$inc": {"a": 0.5}})", R"({ "_id" : 1, "a" : 1.5 })"},
        {R"({"_id": 1, "a": 2147483647})", R"({"$inc": {"a": 1}})", R"({ "_id" : 1, "a" : 2147483648 })"},
        {R"({"_id": 1, "a": 3})", R"({"$mul": {"a": 2}, "$max": {"m": 5}, "$min": {"z": 100}})", R"({ "_id" : 1, "a" : 6, "m" : 5, "z" : 100 })"},
        {R"({"_id": 1, "l": ["a"]})", R"({"$addToSet": {"l": "a"}})", R"({ "_id" : 1, "l" : [ "a" ] })"},
        {R"({"_id": 1, "l": ["a"]})", R"({"$addToSet": {"l": {"$each": ["b", "a", "c", "b"]}}})", R"({ "_id" : 1, "l" : [ "a", "b", "c" ] })"},
        {R"({"_id": 1})", R"({"$addToSet": {"l": "a"}})", R"({ "_id" : 1, "l" : [ "a" ] })"},
        {R"({"_id": 1, "l": [1, 2]})", R"({"$push": {"l": 3}})", R"({ "_id" : 1, "l" : [ 1, 2, 3 ] })"},
        {R"({"_id": 1, "l": [1, 2]})", R"({"$push": {"l": {"$each": [7, 8], "$position": 0}}})", R"({ "_id" : 1, "l" : [ 7, 8, 1, 2 ] })"},
        {R"({"_id": 1, "l": [1, 2]})", R"({"$push": {"l": {"$each": [7], "$position": -1}}})", R"({ "_id" : 1, "l" : [ 1, 7, 2 ] })"},
        {R"({"_id": 1, "l": [1, 2, 3]})", R"({"$push": {"l": {"$each": [4], "$slice": -2}}})", R"({ "_id" : 1, "l" : [ 3, 4 ] })"},
        {R"({"_id": 1, "l": [3, 1]})", R"({"$push": {"l": {"$each": [2], "$sort": 1}}})", R"({ "_id" : 1, "l" : [ 1, 2, 3 ] })"},
        {R"({"_id": 1, "l": [1, 2, 1, 3]})", R"({"$pull": {"l": 1}})", R"({ "_id" : 1, "l" : [ 2, 3 ] })"},
        {R"({"_id": 1, "l": [1, 2, 5, 3]})", R"({"$pull": {"l": {"$gte": 3}}})", R"({ "_id" : 1, "l" : [ 1, 2 ] })"},
        {R"({"_id": 1, "l": ["a", "b", "c"]})", R"({"$pull": {"l": {"$in": ["a", "c"]}}})", R"({ "_id" : 1, "l" : [ "b" ] })"},
        {R"({"_id": 1, "l": [{"k": 1, "v": 2}, {"k": 2}]})", R"({"$pull": {"l": {"k": 1}}})", R"({ "_id" : 1, "l" : [ { "k" : 2 } ] })"},
        {R"({"_id": 1, "l": [1, 2, 3, 2]})", R"({"$pullAll": {"l": [2, 3]}})", R"({ "_id" : 1, "l" : [ 1 ] })"},
        {R"({"_id": 1, "l": [1, 2, 3]})", R"({"$pop": {"l": -1}})", R"({ "_id" : 1, "l" : [ 2, 3 ] })"},
        {R"({"_id": 1, "a": 1})", R"({"$rename": {"a": "b"}})", R"({ "_id" : 1, "b" : 1 })"},
        {R"({"_id": 1, "a": 1})", R"({"$setOnInsert": {"x": 1}})", R"({ "_id" : 1, "a" : 1 })"},
        {R"({"_id": 1, "a": 1})", R"({"b": 2})", R"({ "_id" : 1, "b" : 2 })"},
        {R"({"_id": 1, "l": [1], "m": [1]})", R"({"$addToSet": {"l": 2}, "$addToSet": {"m": 3}})", R"({ "_id" : 1, "l" : [ 1, 2 ], "m" : [ 1, 3 ] })"},
        {R"({"_id": 1, "a": [1, 2]})", R"({"$set": {"a.5": 9}})", R"({ "_id" : 1, "a" : [ 1, 2, null, null, null, 9 ] })"},
        // dotted paths beside undotted ones: through documents and array places
        {R"({"_id": 1, "b": {"c": 1, "d": 2}, "e": 3})", R"({"$unset": {"b.c": "", "e": ""}})", R"({ "_id" : 1, "b" : { "d" : 2 } })"},
        {R"({"_id": 1, "l": [1, 2, 3]})", R"({"$unset": {"l.1": ""}})", R"({ "_id" : 1, "l" : [ 1, null, 3 ] })"},
        {R"({"_id": 1, "b": {"n": 1}})", R"({"$inc": {"b.n": 2, "b.m": 1}, "$push": {"b.l": 4}})", R"({ "_id" : 1, "b" : { "n" : 3, "m" : 1, "l" : [ 4 ] } })"},
    };
    for (const Case& c : cases)
    {
        // Each row stores its document under _id 1, so the collection has to be emptied first or
        // the insert would meet the previous row's key. The count itself is not checked.
        int64_t deleted;
        ASSERT_TRUE(coll->remove(nullptr, true, deleted).ok());
        insertAll({c.before});
        UpdateResult r;
        Status st = update(R"({"_id": 1})", c.update, false, false, &r);
        ASSERT_TRUE(st.ok()) << st.message << " for " << c.update;
        // Matched is 1 even for rows that change nothing, such as adding an element already in the
        // set or $setOnInsert on a stored document. Modified is therefore not checked here.
        EXPECT_EQ(r.matched, 1) << c.update;
        EXPECT_EQ(onlyDocument("{}"), c.after) << c.update;
    }
}

TEST_F(EngineUpdateTest, ErrorsLeaveTheDocumentUnchanged)
{
    // The field a is a string and l a number, so that numeric operators on a, array operators on l
    // and paths through a all meet the wrong type.
    insertAll({R"({"_id": 1, "a": "s", "l": 5})"});
    // Pairs of an update and the error code it must give. 14 covers arithmetic on or with a
    // string, 28 a path that would go through a string, 66 a change of _id by $set or by
    // replacement, and 40 two operators writing the same path or one path inside another, as x and
    // x.y. 9 covers an unknown operator, an operator whose argument is not a document, and
    // operators mixed with plain fields.
    const std::pair<const char*, int> cases[] = {
        {R"({"$inc": {"a": 1}})", 14},
        {R"({"$inc": {"a": "x"}})", 14},
        {R"({"$addToSet": {"l": 1}})", 2},
        {R"({"$set": {"a.b": 1}})", 28},
        {R"({"$set": {"_id": 2}})", 66},
        {R"({"$set": {"a": 1}, "$inc": {"a": 1}})", 40},
        {R"({"$set": {"x": 1}, "$unset": {"x.y": 1}})", 40},
        {R"({"$foo": {"a": 1}})", 9},
        {R"({"$set": 5})", 9},
        {R"({"$set": {"x": 1}, "y": 1})", 9},
        {R"({"_id": 2, "a": 1})", 66},
        // every part of a path is a field name: not empty, not positional
        {R"({"$set": {"": 1}})", 56},
        {R"({"$set": {"x..y": 1}})", 56},
        {R"({"$set": {"x.": 1}})", 56},
        {R"({"$set": {".x": 1}})", 56},
        {R"({"$set": {"$x": 1}})", 2},
        {R"({"$set": {"l.$": 1}})", 2},
        {R"({"$set": {"x.$[].y": 1}})", 2},
    };
    // All rows run against the same stored document, which is compared once after the loop, so a
    // partial write by one of them shows up there.
    for (auto& c : cases)
        EXPECT_EQ(update(R"({"_id": 1})", c.first).code, c.second) << c.first;
    EXPECT_EQ(onlyDocument("{}"), R"({ "_id" : 1, "a" : "s", "l" : 5 })");
    // the field a type error names is the path's last part, dotted or not
    insertAll({R"({"_id": 2, "d": {"e": "t"}})"});
    // Checks the wording of type errors. The message is a fragment searched for in the full text,
    // so the words around it may change without breaking the test.
    struct Named
    {
        const char* filter;
        const char* update;
        const char* message;
    };
    const Named named[] = {
        {R"({"_id": 1})", R"({"$inc": {"a": 1}})", "has the field 'a' of non-numeric type string"},
        {R"({"_id": 2})", R"({"$inc": {"d.e": 1}})", "has the field 'e' of non-numeric type string"},
        {R"({"_id": 1})", R"({"$addToSet": {"a": 1}})", "Field named 'a' has non-array type string"},
        {R"({"_id": 2})", R"({"$addToSet": {"d.e": 1}})", "Field named 'e' has non-array type string"},
    };
    // For the path d.e the message has to name e alone, not the whole path, just as the path a is
    // named a.
    for (auto& c : named)
        EXPECT_NE(update(c.filter, c.update).message.find(c.message), std::string::npos) << c.update;
}

// Separates documents matched from documents changed, and checks that an update without multi
// stops at one document.
TEST_F(EngineUpdateTest, CountsForMultiAndNoOpUpdates)
{
    insertAll({R"({"_id": 1, "k": 1, "v": 0})", R"({"_id": 2, "k": 1, "v": 1})", R"({"_id": 3, "k": 2, "v": 1})"});
    UpdateResult r;
    // Documents 1 and 2 have k 1, but document 2 already holds v 1. Two are matched and only
    // document 1 is modified.
    ASSERT_TRUE(update(R"({"k": 1})", R"({"$set": {"v": 1}})", true, false, &r).ok());
    EXPECT_EQ(r.matched, 2);
    EXPECT_EQ(r.modified, 1);
    EXPECT_FALSE(r.upserted);
    UpdateResult one;
    // By now all three documents hold v 1. Without multi only the first is taken, so document 1
    // alone moves to v 2.
    ASSERT_TRUE(update(R"({"v": 1})", R"({"$inc": {"v": 1}})", false, false, &one).ok());
    EXPECT_EQ(one.matched, 1);
    EXPECT_EQ(findIds(R"({"v": 2})"), std::vector<int>{1});
    UpdateResult none;
    // A filter that matches nothing is not an error: the status is OK and the count is zero, and
    // without upsert no document is made.
    ASSERT_TRUE(update(R"({"k": 9})", R"({"$set": {"v": 1}})", true, false, &none).ok());
    EXPECT_EQ(none.matched, 0);
}

TEST_F(EngineUpdateTest, UpsertSeedsFromEqualityFields)
{
    UpdateResult r;
    // Only conditions that fix a single value seed the new document. Equalities inside $and count,
    // the dotted b.c becomes a nested document, and $in with one element acts as an equality. The
    // $gt on n leaves no field behind.
    ASSERT_TRUE(update(R"({"$and": [{"a": 1}, {"b.c": "x"}], "n": {"$gt": 5}, "t": {"$in": ["only"]}})",
                       R"({"$set": {"z": 1}, "$setOnInsert": {"created": true}, "$addToSet": {"l": 2}})", false, true, &r)
                    .ok());
    EXPECT_TRUE(r.upserted);
    EXPECT_EQ(r.matched, 0);
    // Neither the filter nor the update gives an _id, so an ObjectId is generated and reported.
    // Its value differs on each run, which is why the projection below drops it before the text
    // comparison.
    EXPECT_EQ(r.upsertedId.value_type, BSON_TYPE_OID);
    auto doc = findJson("{}", R"({"_id": 0})");
    ASSERT_EQ(doc.size(), 1u);
    // Field order shows the order of work: the seeded fields a, b and t come first, followed by
    // what the operators add in the order they are written.
    EXPECT_EQ(doc[0], R"({ "a" : 1, "b" : { "c" : "x" }, "t" : "only", "z" : 1, "created" : true, "l" : [ 2 ] })");

    // second time it matches: $setOnInsert does not apply
    UpdateResult again;
    // The document from the first upsert matches now, so this is an ordinary update: z goes from 1
    // to 2, one document is modified and nothing is inserted.
    ASSERT_TRUE(update(R"({"a": 1})", R"({"$set": {"z": 2}, "$setOnInsert": {"created": false}})", false, true, &again).ok());
    EXPECT_FALSE(again.upserted);
    EXPECT_EQ(again.modified, 1);

    // replacement upsert takes _id from the filter
    UpdateResult repl;
    // The replacement has no _id of its own, so the 7 from the filter is used and put first in the
    // stored document.
    ASSERT_TRUE(update(R"({"_id": 7, "key": "name"})", R"({"key": "name", "value": "v"})", false, true, &repl).ok());
    EXPECT_TRUE(repl.upserted);
    EXPECT_EQ(onlyDocument(R"({"_id": 7})"), R"({ "_id" : 7, "key" : "name", "value" : "v" })");
}

// Covers what insert does with _id: it is moved to the front, generated when absent, and refused
// when it is an array or a duplicate.
TEST_F(EngineUpdateTest, InsertAddsObjectIdFirstAndRejectsBadIds)
{
    Document d = json(R"({"a": 1, "_id": 5})");
    bson_value_t id;
    // The id handed back belongs to the caller, who releases it with bson_value_destroy before the
    // same variable is used for the next insert.
    ASSERT_TRUE(coll->insert(d.get(), &id).ok());
    EXPECT_EQ(id.value_type, BSON_TYPE_INT32);
    bson_value_destroy(&id);
    EXPECT_EQ(onlyDocument("{}"), R"({ "_id" : 5, "a" : 1 })");
    Document noId = json(R"({"b": 1})");
    ASSERT_TRUE(coll->insert(noId.get(), &id).ok());
    EXPECT_EQ(id.value_type, BSON_TYPE_OID);
    bson_value_destroy(&id);
    Document arrId = json(R"({"_id": [1]})");
    // A null second argument means the caller does not want the id back. An array as _id is
    // refused with the same code as a document nested too deeply.
    EXPECT_EQ(coll->insert(arrId.get(), nullptr).code, 2);
    Document tooDeep = nested("a", 150);
    EXPECT_EQ(coll->insert(tooDeep.get(), nullptr).code, 2);
    Document dup = json(R"({"_id": 5})");
    Status st = coll->insert(dup.get(), nullptr);
    EXPECT_EQ(st.code, 11000);
    // The whole message is compared, so the namespace, the index name and the printed key are all
    // part of what must stay stable.
    EXPECT_EQ(st.message, "E11000 duplicate key error collection: test.c index: _id_ dup key: { _id: 5 }");
}

TEST_F(EngineUpdateTest, RemoveOneOrAll)
{
    insertAll({R"({"_id": 1, "k": 1})", R"({"_id": 2, "k": 1})", R"({"_id": 3, "k": 2})"});
    int64_t n = 0;
    Document q = json(R"({"k": 1})");
    // With false at most one document goes, even though two match. The first in order is taken,
    // which leaves 2 and 3.
    ASSERT_TRUE(coll->remove(q.get(), false, n).ok());
    EXPECT_EQ(n, 1);
    EXPECT_EQ(findIds("{}"), (std::vector<int>{2, 3}));
    // A null filter matches every document. The count is set afresh by each call and not added up:
    // it reads 2 here, not 3, though n still held 1 from the call before.
    ASSERT_TRUE(coll->remove(nullptr, true, n).ok());
    EXPECT_EQ(n, 2);
    EXPECT_EQ(coll->documentCount(), 0);
}

} // namespace
} // namespace docserver::test

namespace docserver::test {
namespace {

/** An update's status and counts, to compare two ways of running it. */
std::string describe(const Status& status, const UpdateResult& r)
{
    // A refused update with one match, no change and no insert and code 2 reads "2 1 0 -". The
    // generated id is left out because two runs of the same upsert draw different ones.
    return std::to_string(status.code) + " " + std::to_string(r.matched) + " " + std::to_string(r.modified) + " " + (r.upserted ? "u" : "-");
}

// An upsert can build its new document in one go through insertedDocument, or by setting the seed
// fields on an empty Value and applying the operators. Where the first way applies, both must give
// the same bytes.
TEST(UpsertDocument, BuiltDirectlyAsTheGeneralPathBuildsIt)
{
    // The seed is written as a JSON document whose fields stand for the equality fields a filter
    // would give.
    struct UpsertCase
    {
        std::string seed, update;
        bool direct; // whether the direct build applies
    };
    // The direct build is expected for $set, $setOnInsert and $addToSet on undotted names. It must
    // step aside, returning null, for a dotted name in the seed or the update, for $inc, for a
    // replacement, for $addToSet on a field the seed already holds and for an $each that is not an
    // array. Repeated elements such as 1 and 1.0, or two equal documents, must be reduced exactly
    // as the general path reduces them.
    const std::vector<UpsertCase> cases = {
        {R"({"filePath": "/a.wav"})", R"({"$set": {"name": "a", "filePath": "/b.wav", "tags": ["x", {"y": 1}]}})", true},
        {R"({"_id": 7, "userId": "u"})", R"({"$set": {"n": 1}, "$setOnInsert": {"created": 5, "userId": "v"}})", true},
        {R"({})", R"({"$set": {"a": {"b": 1}}})", true},
        {R"({"a.b": 1})", R"({"$set": {"c": 1}})", false},
        {R"({"a": 1})", R"({"$set": {"b.c": 1}})", false},
        {R"({})", R"({"$set": {"a": 1, "b.c": 1, "d": 1}})", false},
        {R"({})", R"({"$set": {"a": 1}, "$inc": {"n": 1}, "$setOnInsert": {"b": 1}})", false},
        // the store's shape: $set and the collections added to a missing array
        {R"({"filePath": "/a.wav"})", R"({"$set": {"name": "a"}, "$addToSet": {"userLib": {"$each": ["c1", "c2", "c1"]}}})", true},
        {R"({})", R"({"$addToSet": {"n": {"$each": [1, 1.0, 2, {"a": 1}, {"a": 1}, [3], [3]]}}, "$set": {"z": 0}})", true},
        {R"({})", R"({"$addToSet": {"tags": "x", "more": {"$each": []}}})", true},
        {R"({"userLib": "c0"})", R"({"$addToSet": {"userLib": "c1"}})", false},
        {R"({})", R"({"$addToSet": {"a": {"$each": 5}}})", false},
        {R"({"a": 1})", R"({"$inc": {"n": 1}})", false},
        {R"({"a": 1})", R"({"x": 1})", false},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.seed + " " + c.update);
        Document seedDoc = json(c.seed), u = json(c.update);
        Status st;
        auto updater = Updater::compile(u.get(), false, st);
        ASSERT_TRUE(updater) << st.message;
        std::vector<Updater::SeedField> seed;
        // A fixed array, because seed keeps pointers to its elements and a growing vector could
        // move them. The values are shallow copies whose strings still lie in seedDoc, so seedDoc
        // must outlive them and they are not destroyed.
        bson_value_t values[8];
        size_t count = 0;
        bson_iter_t it;
        bson_iter_init(&it, seedDoc.get());
        while (bson_iter_next(&it) && count < 8)
        {
            // The iterator reuses its value on the next step, so the struct is copied out before a
            // pointer to it is kept.
            values[count] = *bson_iter_value(&it);
            seed.push_back({bson_iter_key(&it), &values[count++]});
        }
        // Null means the direct build does not apply. Otherwise the caller owns the result and
        // destroys it below.
        bson_t* direct = updater->insertedDocument(seed);
        EXPECT_EQ(direct != nullptr, c.direct);
        if (direct == nullptr) continue;
        Value general = Value::document();
        // The general path splits names at the dots, so a seed field a.b would become a nested
        // document here.
        for (auto& f : seed) ASSERT_TRUE(paths::set(general, paths::split(f.name), Value::fromBsonValue(*f.value)).ok());
        // The true marks an insert, which is what lets $setOnInsert take effect.
        ASSERT_TRUE(updater->apply(general, true).ok());
        bson_t* expected = general.toBson();
        EXPECT_EQ(toJson(direct), toJson(expected));
        // The text comparison above gives a readable difference; this one compares the bytes, so
        // it also catches number types that may print alike.
        EXPECT_TRUE(bson_equal(direct, expected));
        bson_destroy(direct);
        bson_destroy(expected);
    }
}

TEST(UpdaterOfAShape, CompilesAsCompileDoesOrLeavesItToCompile)
{
    // the statements of a command compiled alike share the first one's
    // operations: each must still do and refuse what compiling it alone does
    // an update nested deeper than any document may be (past what the JSON
    // reader takes): {"$set": {"a": {"x": {"x": ...}}}}
    bson_t* deep = bson_new();
    BSON_APPEND_INT32(deep, "x", 1);
    // Builds the document from the inside out. The first 118 rounds wrap it in x, round 118 in a
    // and round 119 in $set, which puts the operator outermost.
    for (int i = 0; i < 120; ++i)
    {
        bson_t* outer = bson_new();
        BSON_APPEND_DOCUMENT(outer, i < 118 ? "x" : i == 118 ? "a"
                                                             : "$set",
                             deep);
        // Appending copies the inner document into the outer one, so the inner one can be freed at
        // once.
        bson_destroy(deep);
        deep = outer;
    }
    // like is compiled first and update is then compiled after its pattern. shared tells whether
    // that is expected to work; the text "deep" stands for the document built above.
    struct ShapeCase
    {
        std::string like, update;
        bool shared;
    };
    // Sharing needs the same operators and the same paths in the same order; only the values may
    // differ, even in type, as when m goes from 1 to [1, 2]. It is declined for reordered, dropped
    // or added fields, for replacements, for $rename, whose value is itself a path, and for values
    // the operator cannot take, such as a string for $inc.
    const std::vector<ShapeCase> cases = {
        {R"({"$set": {"a": 1, "b": "x"}})", R"({"$set": {"a": 2, "b": "y"}})", true},
        {R"({"$set": {"a": 1, "b": "x"}})", R"({"$set": {"b": "y", "a": 2}})", false},
        {R"({"$set": {"a": 1, "b": "x"}})", R"({"$set": {"a": 2}})", false},
        {R"({"$set": {"a": 1, "b": "x"}})", R"({"$set": {"a": 2, "b": "y", "c": 3}})", false},
        {R"({"$set": {"a": 1}})", R"({"$set": {"a": 1}, "x": 1})", false},
        {R"({"$set": {"a": 1}})", R"({"$unset": {"a": 1}})", false},
        {R"({"$set": {"a": 1}})", R"({"a": 1})", false},
        {R"({"a": 1})", R"({"a": 2})", false},
        {R"({"$inc": {"n": 1}, "$set": {"m": 1}})", R"({"$inc": {"n": 2.5}, "$set": {"m": [1, 2]}})", true},
        {R"({"$inc": {"n": 1}})", R"({"$inc": {"n": "x"}})", false},
        {R"({"$pullAll": {"tags": ["x"]}})", R"({"$pullAll": {"tags": "x"}})", false},
        {R"({"$rename": {"a": "b"}})", R"({"$rename": {"a": "m"}})", false},
        {R"({"$set": {"a.b": 1}})", R"({"$set": {"a.b": {"c": 1}}})", true},
        {R"({"$set": {"a": 1}, "$addToSet": {"tags": {"$each": ["x"]}}})", R"({"$set": {"a": 2}, "$addToSet": {"tags": {"$each": ["y", "y"]}}})", true},
        {R"({"$setOnInsert": {"c": 1}, "$set": {"a": 1}})", R"({"$setOnInsert": {"c": 2}, "$set": {"a": 3}})", true},
        {R"({"$set": {"a": 1}})", "deep", false},
    };
    const std::string before = R"({"_id": 1, "a": 0, "n": 1, "m": 0, "tags": ["x", "z"]})";
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.like + " then " + c.update);
        // The case takes a copy because its Document frees what it holds, while deep is freed once
        // at the end of the test.
        Document likeDoc = json(c.like), u = c.update == "deep" ? Document(bson_copy(deep)) : json(c.update);
        Status st;
        auto like = Updater::compile(likeDoc.get(), false, st);
        ASSERT_TRUE(like) << st.message;
        Status alikeStatus, aloneStatus;
        // A null result has two meanings, told apart by the status: OK means the caller should
        // compile the update alone, and an error means the update is refused outright.
        auto alike = Updater::compileLike(*like, u.get(), alikeStatus);
        auto alone = Updater::compile(u.get(), false, aloneStatus);
        EXPECT_EQ(alike != nullptr, c.shared);
        if (!alike)
        {
            // refused only with the error compiling it alone gives
            if (!alikeStatus.ok()) { EXPECT_EQ(alikeStatus.code, aloneStatus.code); }
            // Only the too deep update is refused here. Even {"$inc": {"n": "x"}} comes back with
            // an OK status, leaving its error for compile to report.
            EXPECT_EQ(alikeStatus.ok(), c.update != "deep");
            continue;
        }
        ASSERT_TRUE(alone) << aloneStatus.message;
        // Both modes are run because $setOnInsert acts only when inserting, and a shared operation
        // must keep that distinction.
        for (const bool insert : {false, true})
        {
            Document start = json(before);
            // Applying changes the Value in place, so each updater gets its own copy of the
            // starting document.
            Value a = Value::fromDocument(start.get()), b = Value::fromDocument(start.get());
            const Status sa = alike->apply(a, insert), sb = alone->apply(b, insert);
            EXPECT_EQ(sa.code, sb.code);
            bson_t* da = a.toBson();
            bson_t* db = b.toBson();
            EXPECT_EQ(toJson(da), toJson(db));
            bson_destroy(da);
            bson_destroy(db);
        }
        bson_value_t path;
        // The value borrows a string literal, so it must not be destroyed; the cast is there only
        // because the struct's pointer is not const. The length 6 counts the bytes of /p.wav
        // without the terminator.
        path.value_type = BSON_TYPE_UTF8;
        path.value.v_utf8.str = const_cast<char*>("/p.wav");
        path.value.v_utf8.len = 6;
        const std::vector<Updater::SeedField> seed = {{"filePath", &path}};
        bson_t* fromAlike = alike->insertedDocument(seed);
        bson_t* fromAlone = alone->insertedDocument(seed);
        // An updater made by sharing must also choose the direct build exactly when the one
        // compiled alone does.
        ASSERT_EQ(fromAlike != nullptr, fromAlone != nullptr);
        if (fromAlike != nullptr)
        {
            EXPECT_TRUE(bson_equal(fromAlike, fromAlone)) << toJson(fromAlike) << " " << toJson(fromAlone);
            bson_destroy(fromAlike);
            bson_destroy(fromAlone);
        }
    }
    bson_destroy(deep);
}

// A large command's statements are prepared ahead on other threads and, when
// the caller gets to a statement none of them has taken yet, by the caller
// itself. Either way each statement must give what it gives run alone: the
// same results (matched, modified, upserted, errors) and the same documents,
// including statements that meet documents inserted earlier in the command.
TEST_F(EngineUpdateTest, PreparedStatementsGiveWhatTheyGiveRunAlone)
{
    Status st;
    Collection* plain = db->getCollection("plain", true, st);
    ASSERT_TRUE(plain);
    // Both collections start with the same indexes and the same document. That document is the
    // target of shape 3, and its u value is the key on which shape 4 fails.
    for (Collection* c : {coll, plain})
    {
        bool created = false;
        Document unique = json(R"({"key": {"u": 1}, "unique": true})");
        ASSERT_TRUE(c->createIndex(unique.get(), created).ok());
        Document byPath = json(R"({"key": {"p": 1}})");
        ASSERT_TRUE(c->createIndex(byPath.get(), created).ok());
        insertAll({R"({"p": "old", "n": 1, "u": "taken"})"}, c);
    }
    // statement i's filter and update, by shape (i % 8)
    std::vector<Document> filters, updates;
    // The specs point into filters and updates without owning them, so both vectors have to stay
    // alive while the statements are prepared and run.
    std::vector<UpdateSpec> specs;
    const int count = 3000;
    for (int i = 0; i < count; ++i)
    {
        // Eight statements in a row share one p, while u is new for each. For i from 16 to 23 p is
        // p2: statement 16 inserts, 17 finds that document and gives it u17, and 18 inserts a
        // second one. Statement 23 asks for p2 or u17 (23 - 6) and so reaches both through
        // different indexes, the first by both branches, yet must count it once.
        const std::string p = "\"p" + std::to_string(i / 8) + "\"";
        const std::string n = std::to_string(i), u = "\"u" + n + "\"";
        UpdateSpec spec;
        spec.upsert = true;
        switch (i % 8)
        {
            case 0: // a new document
            case 1: // the same filter again: meets the one just inserted
                filters.push_back(json("{\"p\": " + p + "}"));
                updates.push_back(json("{\"$set\": {\"n\": " + n + ", \"u\": " + u + "}, \"$inc\": {\"seen\": 1}}"));
                break;
            case 2: // a replacement
                filters.push_back(json("{\"p\": " + p + ", \"r\": true}"));
                updates.push_back(json("{\"p\": " + p + ", \"r\": true, \"n\": " + n + ", \"u\": " + u + "}"));
                break;
            case 3: // an update of a document stored before the command
                filters.push_back(json(R"({"p": "old"})"));
                updates.push_back(json(R"({"$inc": {"n": 1}})"));
                spec.upsert = false;
                break;
            case 4: // an upsert whose new document breaks the unique index
                filters.push_back(json("{\"p\": " + p + ", \"dup\": true}"));
                updates.push_back(json(R"({"$set": {"u": "taken"}})"));
                break;
            case 5: // an update that does not compile
                filters.push_back(json("{\"p\": " + p + "}"));
                updates.push_back(json(R"({"$nosuch": {"n": 1}})"));
                break;
            case 6: // a filter that does not compile
                filters.push_back(json(R"({"p": {"$nosuch": 1}})"));
                updates.push_back(json(R"({"$set": {"n": 1}})"));
                break;
            default: // a $or over the two indexes, which an earlier statement matches
                filters.push_back(json("{\"$or\": [{\"p\": " + p + "}, {\"u\": \"u" + std::to_string(i - 6) + "\"}]}"));
                updates.push_back(json("{\"$set\": {\"last\": " + n + "}}"));
                spec.multi = true;
                spec.upsert = false;
                break;
        }
        specs.push_back(spec);
    }
    for (size_t i = 0; i < specs.size(); ++i)
    {
        specs[i].q = filters[i].get();
        specs[i].u = updates[i].get();
    }
    std::vector<std::string> alone, prepared;
    // The reference run goes through the statements one at a time with nothing prepared, giving
    // the results the batch has to repeat.
    for (auto& spec : specs)
    {
        UpdateResult r;
        const Status status = plain->update(spec, r);
        alone.push_back(describe(status, r));
    }
    // another command's statements keep the preparing threads busy, so that
    // the caller gets to most of this command's statements first
    Document otherFilter = json(R"({"p": "elsewhere"})");
    Document otherUpdate = json(R"({"$set": {"a": 1, "b": 2, "c": 3, "d": [1, 2, 3], "e": {"f": "g"}}})");
    UpdateSpec other;
    other.q = otherFilter.get();
    other.u = otherUpdate.get();
    other.upsert = true;
    // These updates are prepared but never applied, so the documents of plain stay as the
    // reference run left them. The filter and update are declared before busy and so outlive it.
    auto busy = plain->prepareUpdates(std::vector<UpdateSpec>(200000, other));
    {
        auto batch = coll->beginBatch();
        auto work = coll->prepareUpdates(specs);
        batch->writeBehind();
        // the caller asks for every statement first, as fast as it can: it
        // prepares those the threads have not taken yet
        for (size_t i = 0; i < specs.size(); ++i)
            ASSERT_NE(work.at(i), nullptr);
        for (size_t i = 0; i < specs.size(); ++i)
        {
            // The batch is told the statement's index before the statement runs, so the two must
            // stay in step.
            batch->statement(static_cast<int64_t>(i));
            UpdateResult r;
            const Status status = coll->update(specs[i], r, work.at(i));
            prepared.push_back(describe(status, r));
        }
        Status error;
        // No statement is reported at the end, though shapes 4 to 6 fail. Those errors are
        // returned by update itself, and the batch still commits.
        EXPECT_EQ(batch->settle(error), -1);
        EXPECT_TRUE(batch->commit().ok());
    }
    ASSERT_EQ(prepared.size(), alone.size());
    // Stops at the first statement that differs, since later ones build on its documents and would
    // only repeat the difference.
    for (size_t i = 0; i < alone.size(); ++i)
        ASSERT_EQ(prepared[i], alone[i]) << "statement " << i;
    // The _id is dropped because each collection generates its own. Sorting by $natural makes the
    // stored order part of the comparison.
    const auto documents = [&](Collection* c) { return findJson("{}", R"({"_id": 0})", R"({"$natural": 1})", c); };
    const auto expected = documents(plain);
    // Guards against two empty lists agreeing. Shapes 0 and 2 each insert one document per group
    // of eight, so 375 groups give 750, and with the document stored beforehand 751, just above
    // 3000 / 4.
    EXPECT_GT(expected.size(), static_cast<size_t>(count / 4));
    EXPECT_EQ(documents(coll), expected);
}

// The entries of the indexes a large command's statements do not read go in
// on threads of their own while the statements are applied. What any read
// sees, between two statements and after the command, must be what the same
// statements run one by one without preparing give: every index holds every
// document written so far, a document an earlier statement inserted is
// updated in every index, an array makes its index multikey, and a failed
// upsert leaves no entry.
TEST_F(EngineUpdateTest, IndexesKeptOnTheirOwnThreadsReadAsThoseKeptByTheStatements)
{
    Status st;
    Collection* plain = db->getCollection("plain", true, st);
    ASSERT_TRUE(plain);
    for (Collection* c : {coll, plain})
    {
        // Seven indexes of different kinds: unique, plain, sparse, compound with a descending
        // part, and text. The field t holds arrays, so its index gets several entries per
        // document.
        for (const char* spec : {R"({"key": {"u": 1}, "unique": true})", R"({"key": {"p": 1}})", R"({"key": {"c": 1}})",
                                 R"({"key": {"t": 1}})", R"({"key": {"s": 1}, "sparse": true})", R"({"key": {"c": 1, "n": -1}})", R"({"key": {"d": "text"}})"})
        {
            bool created = false;
            Document index = json(spec);
            ASSERT_TRUE(c->createIndex(index.get(), created).ok());
        }
        insertAll({R"({"p": "old", "c": "c2", "n": -1, "u": "taken"})"}, c);
    }
    std::vector<Document> filters, updates;
    std::vector<UpdateSpec> specs;
    const int count = 1500;
    for (int i = 0; i < count; ++i)
    {
        // Here each statement has its own p, and previous names the one before it. That lets shape
        // 1 find what shape 0 has just inserted.
        const std::string n = std::to_string(i), p = "\"p" + n + "\"", previous = "\"p" + std::to_string(i - 1) + "\"";
        const std::string c = "\"c" + std::to_string(i % 7) + "\"";
        UpdateSpec spec;
        spec.upsert = true;
        switch (i % 6)
        {
            case 0: // a new document, an array among its values
                filters.push_back(json("{\"p\": " + p + "}"));
                updates.push_back(json("{\"$set\": {\"c\": " + c + ", \"n\": " + n + ", \"u\": \"u" + n + "\", \"t\": [" + std::to_string(i % 5) + ", \"x" + std::to_string(i % 3) + "\"], \"d\": \"gamma w" + std::to_string(i % 5) + "\"}}"));
                break;
            case 1: // the document the statement before inserted, changed in every index
                // Statement 7 finds the document of statement 6 and turns t from [1, "x0"] into
                // ["x2", 3]. The old entries have to leave the index and the new ones enter it,
                // even if the insert's own entries are still on their way.
                filters.push_back(json("{\"p\": " + previous + "}"));
                updates.push_back(json("{\"$set\": {\"c\": \"c" + std::to_string(i % 3) + "\", \"n\": " + n + ", \"s\": " + n + ", \"t\": [\"x2\", " + std::to_string(i % 4) + "]}}"));
                break;
            case 2: // a new document whose unique key is taken
                // The insert fails on u, but its other values would show in the reads below: an
                // entry left under c1 would turn up in the index on c. The repeated 9 gives the
                // array index two equal keys for one document.
                filters.push_back(json("{\"p\": " + p + "}"));
                updates.push_back(json(R"({"$set": {"u": "taken", "c": "c1", "t": [9, 9]}})"));
                break;
            case 3: // a new document in the sparse index, with an empty array
                filters.push_back(json("{\"p\": " + p + "}"));
                updates.push_back(json("{\"$set\": {\"c\": \"c1\", \"n\": " + n + ", \"s\": " + n + ", \"u\": \"u" + n + "\", \"t\": [], \"d\": \"alpha beta " + n + "\"}}"));
                break;
            case 4: // a filter on indexes the upkeep keeps, which finds the document just inserted
                // The two filters take turns: statement 4 looks for c1 with n 3, and statement 10
                // for the text ending in 9. Each finds the document inserted just before it and
                // adds 1000 to n, which moves its entry in the compound index.
                if (i % 12 == 4)
                    filters.push_back(json("{\"c\": \"c1\", \"n\": " + std::to_string(i - 1) + "}"));
                else // a regex the text index's substrings answer
                    filters.push_back(json("{\"d\": {\"$regex\": \"^alpha beta " + std::to_string(i - 1) + "$\"}}"));
                updates.push_back(json(R"({"$inc": {"n": 1000}})"));
                spec.upsert = false;
                break;
            default: // a replacement inserted, an array that a range matches by two elements
                // For statement 5 the array is ["y", 0, 5]. The range from 1 to 3 matches it, as 5
                // meets the lower bound and 0 the upper, though no single element lies between
                // them. An index scan limited to 1 to 3 would lose it.
                filters.push_back(json("{\"p\": " + p + "}"));
                updates.push_back(json("{\"p\": " + p + ", \"c\": \"c4\", \"t\": [\"y\", 0, " + n + "], \"n\": " + n + ", \"u\": \"u" + n + "\"}"));
                break;
        }
        specs.push_back(spec);
    }
    for (size_t i = 0; i < specs.size(); ++i)
    {
        specs[i].q = filters[i].get();
        specs[i].u = updates[i].get();
    }
    // each read through one index (hinted, sorted by its key), or as
    // planned, documents without their _id (drawn afresh by each side)
    struct Read
    {
        // An empty hint leaves the choice of plan to the engine, and an empty sort means sorting
        // by the hinted key.
        std::string filter, hint, sort;
    };
    // The range on t is read twice, once through its index and once unhinted in stored order, so a
    // fault in the array entries is not hidden by a single plan.
    const std::vector<Read> reads = {
        {R"({"c": "c1"})", R"({"c": 1})", ""},
        {R"({"c": {"$gte": "c2", "$lt": "c5"}})", R"({"c": 1})", ""},
        {R"({"t": "x2"})", R"({"t": 1})", ""},
        {R"({"t": {"$gte": 1, "$lte": 3}})", R"({"t": 1})", ""},
        {R"({"t": {"$gte": 1, "$lte": 3}})", "", R"({"$natural": 1})"},
        {R"({"s": {"$gte": 0}})", R"({"s": 1})", ""},
        {R"({"c": "c1", "n": {"$gt": 10}})", R"({"c": 1, "n": -1})", ""},
        {R"({"p": {"$gte": "p1"}})", R"({"p": 1})", ""},
        {R"({"$text": {"$search": "gamma"}})", "", R"({"$natural": 1})"},
        {R"({"d": {"$regex": "beta 1"}})", "", R"({"$natural": 1})"},
    };
    const auto read = [&](Collection* c, const Read& r) {
        Document filter = json(r.filter), hint = json(r.hint.empty() ? "{}" : r.hint), sort = json(r.sort.empty() ? r.hint : r.sort),
                 projection = json(R"({"_id": 0})");
        // The options only point at the parsed documents, so the cursor is read to its end before
        // the lambda returns and they are freed.
        FindOptions options;
        options.filter = filter.get();
        options.hint = r.hint.empty() ? nullptr : hint.get();
        options.projection = projection.get();
        options.sort = sort.get();
        Status found;
        auto cursor = c->find(options, found);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one. A failed find therefore yields an empty list.
        EXPECT_TRUE(found.ok()) << r.filter << ": " << found.message;
        return cursor ? jsonOf(*cursor) : std::vector<std::string>{};
    };
    {
        auto batch = coll->beginBatch();
        auto work = coll->prepareUpdates(specs);
        batch->writeBehind();
        for (size_t i = 0; i < specs.size(); ++i)
        {
            batch->statement(static_cast<int64_t>(i));
            UpdateResult alone, prepared;
            // Both collections advance together, one statement at a time, so that they can be
            // compared in the middle of the command and not just at its end.
            const Status plainStatus = plain->update(specs[i], alone);
            const Status status = coll->update(specs[i], prepared, work.at(i));
            ASSERT_EQ(describe(status, prepared), describe(plainStatus, alone)) << "statement " << i;
            // a reader between two statements of the command
            if (i % 37 != 0) continue;
            // Reads happen after statements 0, 37, 74 and so on. As 37 shares no factor with 6,
            // the stops fall after each of the six shapes in turn.
            for (auto& r : reads)
                ASSERT_EQ(read(coll, r), read(plain, r)) << r.filter << " after statement " << i;
        }
        Status error;
        EXPECT_EQ(batch->settle(error), -1);
        EXPECT_TRUE(batch->commit().ok());
    }
    for (auto& r : reads)
    {
        const auto expected = read(plain, r);
        // Each read has to return a fair number of documents, or equal results would prove little.
        EXPECT_GT(expected.size(), 10u) << r.filter;
        EXPECT_EQ(read(coll, r), expected) << r.filter;
    }
    // and as the indexes are rebuilt from the documents
    reopen();
    // The pointer taken before reopening no longer serves, so plain is looked up again. The false
    // asks for the existing collection without creating one, so a lost collection fails the check
    // below instead of coming back empty.
    plain = db->getCollection("plain", false, st);
    ASSERT_TRUE(coll && plain);
    for (auto& r : reads) EXPECT_EQ(read(coll, r), read(plain, r)) << r.filter << " after reopening";
}

} // namespace
} // namespace docserver::test

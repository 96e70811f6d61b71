/*
 * Exercises indexes from two sides. The fixture tests go through a collection: they create, list
 * and drop indexes, run into unique conflicts, and compare query and sort results before and after
 * indexes exist. Their steps build on one another, since each index or document stays for the rest
 * of its test, so the order of statements matters. The last test leaves the collection out and
 * fills two Index objects directly, checking countPrefix against a count made with scanPrefix.
 */
#include "EngineTestSupport.h"
#include "Index.h"

#include <iterator>

namespace docserver::test {
namespace {

// Adds index helpers that take JSON specs and give back plain names to the engine fixture, whose
// collection they act on.
class EngineIndexTest : public EngineFixture
{
protected:
    // createdOut may be null when a test cares only for the status. The flag starts as false here,
    // so the caller's variable is overwritten on each call and cannot keep an earlier true.
    Status createIndex(const std::string& spec, bool* createdOut = nullptr)
    {
        Document s = json(spec);
        bool created = false;
        Status st = coll->createIndex(s.get(), created);
        if (createdOut != nullptr) *createdOut = created;
        return st;
    }
    std::vector<std::string> indexNames()
    {
        std::vector<Document> list;
        coll->listIndexes(list);
        std::vector<std::string> names;
        for (auto& d : list)
        {
            bson_iter_t it;
            // The text belongs to the listed document, and push_back copies it before that
            // document goes away.
            if (bson_iter_init_find(&it, d.get(), "name")) names.push_back(bson_iter_utf8(&it, nullptr));
        }
        return names;
    }
};

TEST_F(EngineIndexTest, CreateListDropAndNameDerivation)
{
    bool created = false;
    // Without a name in the spec, one is derived from each field and its value joined by
    // underscores: filePath and 1 give filePath_1.
    ASSERT_TRUE(createIndex(R"({"key": {"filePath": 1}})", &created).ok());
    EXPECT_TRUE(created);
    ASSERT_TRUE(createIndex(R"({"key": {"marlUUID": -1, "userId": -1}, "unique": true})").ok());
    ASSERT_TRUE(createIndex(R"({"key": {"searchable": "text"}})").ok());
    // The listing follows creation order with _id_ first, which the positions 2 and 3 used below
    // rely on.
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"_id_", "filePath_1", "marlUUID_-1_userId_-1", "searchable_text"}));

    // asking again for the same index changes nothing
    ASSERT_TRUE(createIndex(R"({"key": {"filePath": 1}, "name": "filePath_1"})", &created).ok());
    EXPECT_FALSE(created);
    // The index is stored under the key { _fts, _ftsx }, as the listing below shows, so a repeat
    // that names the plain field must still be recognised as the same index.
    ASSERT_TRUE(createIndex(R"({"key": {"searchable": "text"}})", &created).ok());
    EXPECT_FALSE(created);
    // conflicts
    EXPECT_EQ(createIndex(R"({"key": {"filePath": 1}, "name": "other"})").code, 85);
    // The reverse of the case above: the name is taken, but by an index on another key.
    EXPECT_EQ(createIndex(R"({"key": {"x": 1}, "name": "filePath_1"})").code, 86);
    // Neither name nor field is in use, yet it is refused: a collection takes a single text index.
    EXPECT_EQ(createIndex(R"({"key": {"other": "text"}})").code, 85);
    EXPECT_EQ(createIndex(R"({"key": {"x": "2dsphere"}})").code, 67);

    std::vector<Document> list;
    coll->listIndexes(list);
    EXPECT_EQ(toJson(list[2].get()), R"({ "v" : 2, "key" : { "marlUUID" : -1, "userId" : -1 }, "name" : "marlUUID_-1_userId_-1", "unique" : true })");
    EXPECT_EQ(toJson(list[3].get()), R"({ "v" : 2, "key" : { "_fts" : "text", "_ftsx" : 1 }, "name" : "searchable_text", "weights" : { "searchable" : 1 }, "default_language" : "english", "language_override" : "language", "textIndexVersion" : 3 })");

    EXPECT_EQ(coll->dropIndex("nope").code, 27);
    EXPECT_EQ(coll->dropIndex("_id_").code, 72);
    ASSERT_TRUE(coll->dropIndex("filePath_1").ok());
    // The key must carry the directions too, as it names the index by its pattern instead of its
    // name.
    Document key = json(R"({"marlUUID": -1, "userId": -1})");
    ASSERT_TRUE(coll->dropIndexByKey(key.get()).ok());
    // By now only the text index and _id_ are left; the star drops the first and keeps the second.
    ASSERT_TRUE(coll->dropIndex("*").ok());
    EXPECT_EQ(indexNames(), std::vector<std::string>{"_id_"});
}

TEST_F(EngineIndexTest, UniqueCompoundIndex)
{
    ASSERT_TRUE(createIndex(R"({"key": {"marlUUID": -1, "userId": -1}, "unique": true})").ok());
    // The two share marlUUID and differ in userId: uniqueness is over the pair, not over each
    // field.
    insertAll({R"({"_id": 1, "marlUUID": "u1", "userId": "a"})", R"({"_id": 2, "marlUUID": "u1", "userId": "b"})"});
    Document dup = json(R"({"_id": 3, "marlUUID": "u1", "userId": "a"})");
    Status st = coll->insert(dup.get(), nullptr);
    EXPECT_EQ(st.code, 11000);
    EXPECT_EQ(st.codeName, "DuplicateKey");
    // The message lists the fields in index order with their values, and names the index rather
    // than its directions.
    EXPECT_EQ(st.message, R"(E11000 duplicate key error collection: test.c index: marlUUID_-1_userId_-1 dup key: { marlUUID: "u1", userId: "a" })");
    // an update into a duplicate fails and leaves the document
    Document q = json(R"({"_id": 2})"), u = json(R"({"$set": {"userId": "a"}})");
    // The spec holds plain pointers, so q and u have to live until the update has run.
    UpdateSpec spec;
    spec.q = q.get();
    spec.u = u.get();
    UpdateResult r;
    // Document 2 would become { "u1", "a" }, the key document 1 already holds.
    EXPECT_EQ(coll->update(spec, r).code, 11000);
    // Still found under its old userId, so the refused update changed neither the document nor
    // what a query sees.
    EXPECT_EQ(findIds(R"({"userId": "b"})"), std::vector<int>{2});
    // creating a unique index over duplicates fails
    insertAll({R"({"_id": 4, "k": 1, "marlUUID": "u4"})", R"({"_id": 5, "k": 1, "marlUUID": "u5"})"});
    // documents without the fields share the key { null, null }
    Document bare = json(R"({"_id": 6})");
    // The first document without both fields is accepted, as nothing holds the null pair yet.
    // Documents 4 and 5 lack only userId, and their keys differ by marlUUID.
    ASSERT_TRUE(coll->insert(bare.get(), nullptr).ok());
    Document bare2 = json(R"({"_id": 7})");
    EXPECT_EQ(coll->insert(bare2.get(), nullptr).code, 11000);
    // Documents 4 and 5 both have k = 1, so the build meets a duplicate.
    EXPECT_EQ(createIndex(R"({"key": {"k": 1}, "unique": true})").code, 11000);
    // _id_ and the compound index: the failed build leaves no entry in the listing.
    EXPECT_EQ(indexNames().size(), 2u);
}

TEST_F(EngineIndexTest, IndexedQueriesGiveTheSameAnswersAsScans)
{
    std::vector<std::string> docs;
    // The periods 17, 23, 3 and 5 share no factor, so the fields vary independently and combined
    // filters meet many mixtures. Document 20 gets n = 3, s = "name20", an empty tags array and d.
    for (int i = 0; i < 300; ++i)
    {
        const std::string tags = i % 3 == 0 ? R"(["a", "b"])" : (i % 3 == 1 ? R"("b")" : "[]");
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i % 17) + ", \"s\": \"name" +
                       std::to_string(i % 23) + "\", \"tags\": " + tags + (i % 5 == 0 ? ", \"d\": 1.5" : "") + "}");
    }
    insertAll(docs);
    // Covers equality, ranges, $in, prefixes with and without case, arrays, and a double against
    // stored integers. Filters on d keep a condition that no index here can serve.
    const char* filters[] = {
        R"({"n": 3})",
        R"({"n": {"$in": [1, 2, 16]}})",
        R"({"n": {"$gt": 4, "$lte": 9}})",
        R"({"n": {"$lt": 2}})",
        R"({"s": {"$regex": "^name1"}})",
        R"({"s": {"$regex": "^name1", "$options": "i"}})",
        R"({"s": "name5", "n": 5})",
        R"({"tags": "a"})",
        R"({"tags": {"$in": ["a", "zz"]}})",
        R"({"n": 3.0})",
        R"({"n": {"$gte": 16}})",
        R"({"s": {"$gte": "name2", "$lt": "name3"}})",
        R"({"tags": []})",
        R"({"d": {"$exists": true}, "n": {"$gt": 10}})",
        // $or: every clause indexed (union of scans), one clause not indexed (full scan), nested $and clauses
        R"({"$or": [{"n": 3}, {"s": "name7"}]})",
        R"({"$or": [{"n": 3}, {"d": {"$exists": true}}]})",
        R"({"$or": [{"$and": [{"n": 2}, {"s": "name2"}]}, {"$and": [{"tags": "a"}, {"n": {"$ne": 0}}]}]})",
        R"({"n": {"$gt": 5}, "$or": [{"s": "name7"}, {"tags": "b"}]})",
    };
    // These answers have to be taken before the first createIndex below; afterwards they would no
    // longer show what a scan gives.
    std::vector<std::vector<int>> before;
    for (const char* f : filters) before.push_back(findIds(f));
    ASSERT_TRUE(createIndex(R"({"key": {"n": 1}})").ok());
    ASSERT_TRUE(createIndex(R"({"key": {"s": -1}})").ok());
    ASSERT_TRUE(createIndex(R"({"key": {"tags": -1}})").ok());
    for (size_t i = 0; i < std::size(filters); ++i)
        EXPECT_EQ(findIds(filters[i]), before[i]) << filters[i];
    // sorted through the index and as a blocking sort agree
    const auto sorted = findIds(R"({"n": {"$gte": 0}})", R"({"n": -1, "_id": 1})");
    // n runs from 0 to 16, so the filter takes in all 300 documents.
    ASSERT_EQ(sorted.size(), 300u);
    // The largest n is 16, and the lowest _id holding it is 16 itself.
    EXPECT_EQ(sorted[0], 16);
    EXPECT_EQ(findIds("{}", R"({"n": 1})", 0, 3), (std::vector<int>{0, 17, 34}));
    // 17 documents have n = 16, so the third and fourth in descending order are still among them.
    // Only n is checked, as this sort does not say which of them come first.
    for (int id : findIds("{}", R"({"n": -1})", 2, 2)) EXPECT_EQ(id % 17, 16);
    // the index follows updates and deletes
    updateAll(R"({"n": 3})", R"({"$set": {"n": 100}})");
    EXPECT_EQ(findIds(R"({"n": 3})"), std::vector<int>{});
    EXPECT_EQ(findIds(R"({"n": 100})").size(), before[0].size());
    int64_t deleted = 0;
    // Every other n is at most 16, so this matches just the documents moved above.
    Document dq = json(R"({"n": {"$gt": 50}})");
    ASSERT_TRUE(coll->remove(dq.get(), true, deleted).ok());
    EXPECT_EQ(deleted, static_cast<int64_t>(before[0].size()));
    EXPECT_EQ(findIds(R"({"n": {"$gt": 50}})"), std::vector<int>{});
}

TEST_F(EngineIndexTest, BlockingSortMemoryLimit)
{
    std::vector<std::string> docs;
    // v falls as _id rises, so the smallest v, 1, belongs to document 49. The padding alone comes
    // to 50 * 100 = 5000 bytes.
    for (int i = 0; i < 50; ++i) docs.push_back("{\"_id\": " + std::to_string(i) + ", \"v\": " + std::to_string(50 - i) + ", \"pad\": \"" + std::string(100, 'x') + "\"}");
    insertAll(docs);
    // Well below the padding of all the documents, but enough to hold two of them. It stays in
    // force until it is raised at the end, so the indexed sort runs under it too.
    engine->setMaxBlockingSortBytes(1000);
    Status st = findStatus("{}", R"({"v": 1})");
    EXPECT_EQ(st.code, 292);
    EXPECT_EQ(st.codeName, "QueryExceededMemoryLimitNoDiskUseAllowed");
    // a small top-k fits; an index makes the sort non-blocking
    EXPECT_EQ(findIds("{}", R"({"v": 1})", 0, 2), (std::vector<int>{49, 48}));
    ASSERT_TRUE(createIndex(R"({"key": {"v": 1}})").ok());
    EXPECT_TRUE(findStatus("{}", R"({"v": 1})").ok());
    // No index covers pad, so this sort still blocks; it succeeds because of the larger limit
    // alone.
    engine->setMaxBlockingSortBytes(1 << 30);
    EXPECT_TRUE(findStatus("{}", R"({"pad": 1})").ok());
}

} // namespace
} // namespace docserver::test

namespace docserver::test {
namespace {

// countPrefix counts what scanPrefix gives (up to the cap), whole leaves at
// a time: runs of every length around a leaf's size, at the start, middle
// and end of the tree, on a single and a compound index.
TEST(IndexCountTest, CountsWhatTheScanGives)
{
    Status st;
    Document single = json(R"({"key": {"u": -1}, "name": "u_-1"})"), compound = json(R"({"key": {"u": 1, "n": 1}, "name": "u_1_n_1"})");
    auto one = Index::fromSpec(single.get(), st);
    auto two = Index::fromSpec(compound.get(), st);
    // The tests below call through both pointers, so a spec that gave no index has to stop here.
    ASSERT_TRUE(one && two);
    // The lengths sit on either side of 64 and 128, where a count by whole leaves could be off by
    // one at a boundary; 700 and 3000 span many leaves.
    const int runs[] = {1, 2, 63, 64, 65, 128, 129, 700, 3000, 5};
    // Runs on across all the runs, so entries with equal keys stay distinct.
    int64_t rowid = 1;
    for (size_t r = 0; r < std::size(runs); ++r)
        for (int k = 0; k < runs[r]; ++k, ++rowid)
        {
            Document d = json("{\"u\": \"v" + std::to_string(r) + "\", \"n\": " + std::to_string(k % 3) + "}");
            std::vector<std::string> keys;
            for (auto* ix : {one.get(), two.get()})
            {
                // The list is refilled for each index, so one vector serves both without carrying
                // keys over.
                ix->keysFor(bson_get_data(d.get()), d.get()->len, keys);
                ix->add(rowid, keys);
            }
        }
    // Goes one past the runs: "v10" has no entries and, compared as text, falls between "v1" and
    // "v2", so the empty count is taken inside the tree and not at its end.
    for (size_t r = 0; r <= std::size(runs); ++r)
    {
        const std::string v = "v" + std::to_string(r); // the last one held by none
        bson_value_t value;
        value.value_type = BSON_TYPE_UTF8;
        // Points into v, which therefore has to outlive every scan and count in this round.
        value.value.v_utf8.str = const_cast<char*>(v.c_str());
        value.value.v_utf8.len = static_cast<uint32_t>(v.size());
        for (auto* ix : {one.get(), two.get()})
        {
            size_t scanned = 0;
            // Returning true keeps the scan going, so this is the full, uncapped count.
            ix->scanPrefix({BoundValue{&value}}, [&](int64_t) { ++scanned; return true; });
            EXPECT_EQ(scanned, r < std::size(runs) ? static_cast<size_t>(runs[r]) : 0u) << v;
            // The caps stop a count at once, at a leaf's size, and inside a later leaf, while 5000
            // exceeds the longest run: 700 entries give 1, 64, 100 and 700.
            for (size_t cap : {size_t{1}, size_t{64}, size_t{100}, size_t{5000}})
                EXPECT_EQ(ix->countPrefix({BoundValue{&value}}, cap), std::min(scanned, cap)) << v << " cap " << cap << " " << ix->name();
        }
        // two fields bound on the compound index
        bson_value_t n;
        n.value_type = BSON_TYPE_INT32;
        // n cycles through 0, 1, 2 within a run, so about a third match: 233 of the 700, 2 of the
        // 5, and none in the run of one.
        n.value.v_int32 = 1;
        size_t scanned = 0;
        two->scanPrefix({BoundValue{&value}, BoundValue{&n}}, [&](int64_t) { ++scanned; return true; });
        // The cap is above the longest run, so the result has to equal the scan exactly.
        EXPECT_EQ(two->countPrefix({BoundValue{&value}, BoundValue{&n}}, 100000), scanned) << v;
    }
}

} // namespace
} // namespace docserver::test

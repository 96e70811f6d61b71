/*
 * Checks which access path the query planner picks and that using an index changes neither the
 * documents found nor, where tested, their order. The fixture tests get a plan from explain on the
 * indexed collection, then run the same filter there and on the unindexed one, so a wrong plan and
 * a wrong answer fail separately. Expected plans rest on how many documents hold each value, so
 * changing the generated data means working those counts out again. The remaining tests need no
 * database: they build Index objects directly to compare prepared with live planning, and to check
 * key statistics and bulk erasure.
 */
#include "EngineTestSupport.h"

#include "CollectionState.h"
#include "Index.h"
#include "QueryPlanner.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace docserver::test {
namespace {

/** The application's sound catalogue, twice: "c" with the application's
    index set, "plain" with only _id, so every answer can be checked
    against a full scan. Three owners of very different sizes ("system"
    and "u1" own most documents), collections as arrays, cloud rows. */
class PlannerTest : public EngineFixture
{
protected:
    // Creates the indexes while the collection is still empty, so their entries come from the
    // inserts that follow. A failed ASSERT here also keeps the test body from running, so the
    // tests can use plain without checking it.
    void SetUp() override
    {
        // Must come first: db and coll, used below, come from the base fixture.
        EngineFixture::SetUp();
        Status st;
        plain = db->getCollection("plain", true, st);
        ASSERT_TRUE(st.ok()) << st.message;
        for (const char* spec : {R"({"key": {"filePath": 1}})", R"({"key": {"marlUUID": -1, "userId": -1}, "unique": true})",
                                 R"({"key": {"searchable": "text"}})", R"({"key": {"category": -1}})", R"({"key": {"userLib": -1}})",
                                 R"({"key": {"collectionsToSync": -1}})", R"({"key": {"userId": -1}})", R"({"key": {"marlUUID": -1}})",
                                 R"({"key": {"soundID": -1}})"})
        {
            Document s = json(spec);
            bool created = false;
            ASSERT_TRUE(coll->createIndex(s.get(), created).ok()) << spec;
        }
        std::vector<std::string> docs;
        const char* categories[] = {"IMPACT", "AMBIENCE", "WHOOSH", "DOOR"};
        for (int i = 0; i < 600; ++i)
        {
            // The number n is both the _id and part of the path and searchable text. Since 300 is
            // a multiple of 3, 4 and 50, u1's copy of a sound at i + 300 gets the same category,
            // userLib and CloudCache marker as system's: uuid-3 is documents 3 and 303, both DOOR.
            const std::string n = std::to_string(i);
            const char* user = i < 300 ? "system" : (i < 590 ? "u1" : "u2");
            // the same sound under two owners: system's copy and u1's
            const std::string uuid = "uuid-" + std::to_string(i < 300 || i >= 590 ? i : i - 300);
            std::string path = i < 300 ? "Cloud" : "/lib/" + std::string(categories[i % 4]) + "/" + n + ".wav";
            // Overrides either kind of path for 12 documents, 7, 57 and so on to 557, six of them
            // system's and six u1's. uuid-7 is thus CloudCache under both owners (7 and 307),
            // which the upsert filter test relies on.
            if (i % 50 == 7) path = "CloudCache";
            std::string doc = R"({"_id": )" + n + R"(, "marlUUID": ")" + uuid + R"(", "userId": ")" + user + R"(", "filePath": ")" + path + R"(", "category": ")" + categories[i % 4] + R"(", "searchable": ")" + categories[i % 4] + " take " + n + R"(", "userLib": ["lib)" + std::to_string(i % 3) + R"(", "all"])";
            if (i < 300) doc += R"(, "soundID": )" + std::to_string(1000 + i);
            // Gives 86 documents a plain string here, unlike the array in userLib. The odd
            // multiples of 7, 43 of them, get "sync1" and the even ones "sync0"; the rest lack the
            // field.
            if (i % 7 == 0) doc += R"(, "collectionsToSync": "sync)" + std::to_string(i % 2) + "\"";
            doc += "}";
            docs.push_back(doc);
        }
        insertAll(docs);
        // Same documents in the same order as in coll, which the test comparing unsorted results
        // depends on.
        insertAll(docs, plain);
    }

    // Sorts the ids, because different plans may visit the same documents in a different order. A
    // failed find records a test failure and returns an empty list; the filter document f has to
    // outlive the use of the raw pointer held in the options.
    std::vector<int> idsIn(Collection* c, const std::string& filter)
    {
        Document f = json(filter);
        FindOptions o;
        o.filter = f.get();
        Status st;
        auto cursor = c->find(o, st);
        EXPECT_TRUE(cursor) << st.message << " for " << filter;
        if (!cursor) return {};
        auto out = ids(*cursor);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Asks only coll, since plain has no index to choose from beyond _id.
    std::string explain(const std::string& filter)
    {
        Document f = json(filter);
        std::string summary;
        Status st = coll->state()->explain(f.get(), summary);
        EXPECT_TRUE(st.ok()) << st.message;
        return summary;
    }

    Collection* plain = nullptr;
};

/** The filter's members in every order, as one object and as a $and. */
std::vector<std::string> orders(std::vector<std::string> members)
{
    std::vector<std::string> out;
    // next_permutation stops after the last order in sorting sequence, so starting from anything
    // but the sorted one would skip orders. Two members give 2 orders and 4 filters, three give 6
    // orders and 12 filters.
    std::sort(members.begin(), members.end());
    do
    {
        std::string object, list;
        for (auto& m : members)
        {
            object += (object.empty() ? "" : ", ") + m;
            list += (list.empty() ? "" : ", ") + ("{" + m + "}");
        }
        out.push_back("{" + object + "}");
        out.push_back(R"({"$and": [)" + list + "]}");
    } while (std::next_permutation(members.begin(), members.end()));
    return out;
}

/** The store's upsert filter for one record, its clauses and their members
    in the given order. */
std::string upsertFilter(const std::string& user, const std::string& uuid, const std::string& path, const std::string& signedIn, bool reversed)
{
    // Three ways to recognise a record: the owner with its uuid, the signed-in user's CloudCache
    // copy of that uuid, and the owner with its path. The second writes its equality as $eq and
    // the third adds a $nin, so the planner has to see through both forms.
    std::vector<std::vector<std::string>> clauses = {
        {R"({"userId": ")" + user + "\"}", R"({"marlUUID": ")" + uuid + "\"}"},
        {R"({"marlUUID": ")" + uuid + "\"}", R"({"userId": {"$eq": ")" + signedIn + "\"}}", R"({"filePath": {"$eq": "CloudCache"}})"}};
    // a cloud sound's path marker is shared by every cloud sound: no path clause
    if (path != "Cloud" && path != "CloudCache")
        clauses.push_back({R"({"userId": ")" + user + "\"}", R"({"filePath": ")" + path + "\"}",
                           R"({"filePath": {"$nin": ["Cloud", "CloudCache"]}})"});
    if (reversed)
    {
        // Reverses the clauses and also the members within each, so neither the first clause nor
        // the first member can decide the plan unnoticed.
        std::reverse(clauses.begin(), clauses.end());
        for (auto& c : clauses) std::reverse(c.begin(), c.end());
    }
    std::string out;
    for (auto& c : clauses)
    {
        std::string members;
        for (auto& m : c) members += (members.empty() ? "" : ", ") + m;
        out += (out.empty() ? "" : ", ") + (R"({"$and": [)" + members + "]}");
    }
    return R"({"$or": [)" + out + "]}";
}

// An $or can use indexes only if each branch has one, as a match in an unindexed branch would
// otherwise be missed. Its cost is then that of its branches together: "u2" with 10 documents and
// "sync1" with 43 make at most 53, far below the 600 that hold "all", so the OR plan wins.
TEST_F(PlannerTest, ChoosesTheMostSelectiveIndexAndAnswersAsAFullScan)
{
    struct Case
    {
        std::vector<std::string> members; // tried in every order
        std::string plan;
    };
    // Plans follow from the counts in SetUp: 290 documents for "u1", 10 for "u2", 200 for each of
    // lib0 to lib2, 150 for each category. With system or u2 (310), lib2 (200) and DOOR (150),
    // category is narrowest. The range from "B" up to "E" covers only DOOR, 150 against u1's 290;
    // "$gt": "A" covers all four categories, so u2 wins there.
    const std::vector<Case> cases = {
        // a sound by owner and path; by collection and cloud id
        {{R"("userId": "u1")", R"("filePath": "/lib/IMPACT/400.wav")"}, "IXSCAN filePath_1"},
        {{R"("userId": "u1")", R"("filePath": "/lib/none.wav")"}, "IXSCAN filePath_1"},
        {{R"("userLib": "lib1")", R"("soundID": 1030)"}, "IXSCAN soundID_-1"},
        // the unique owner-and-uuid index bound in full wins outright
        {{R"("userId": "system")", R"("marlUUID": "uuid-12")"}, "IXSCAN marlUUID_-1_userId_-1"},
        {{R"("marlUUID": "uuid-12")", R"("userId": {"$eq": "u1"})", R"("filePath": {"$eq": "CloudCache"})"}, "IXSCAN marlUUID_-1_userId_-1"},
        // owner "system" or the user, within a collection
        {{R"("userId": {"$in": ["system", "u2"]})", R"("userLib": "lib2")", R"("category": "DOOR")"}, "IXSCAN category_-1"},
        {{R"("userId": {"$in": ["u2"]})", R"("userLib": "lib2")"}, "IXSCAN userId_-1"},
        {{R"("$or": [{"userId": "u1"}, {"userId": "system"}])", R"("marlUUID": "uuid-3")"}, "IXSCAN marlUUID_-1"},
        {{R"("$or": [{"userId": "u2"}, {"collectionsToSync": "sync1"}])", R"("userLib": "all")"}, "OR(IXSCAN userId_-1, IXSCAN collectionsToSync_-1)"},
        {{R"("$or": [{"soundID": {"$in": [1001, 1002]}}, {"marlUUID": {"$in": ["uuid-1", "uuid-2"]}}])", R"("userId": "system")"},
         "OR(IXSCAN soundID_-1, IXSCAN marlUUID_-1)"},
        // a clause without an index: the rest of the filter, or everything
        {{R"("$or": [{"userId": "u2"}, {"searchable": "x"}])", R"("userLib": "lib0")"}, "IXSCAN userLib_-1"},
        {{R"("$or": [{"userId": "u2"}, {"searchable": "x"}])"}, "COLLSCAN"},
        // regexes and ranges
        {{R"("filePath": {"$regex": "^/lib/DOOR/5"})", R"("userId": "u1")"}, "IXSCAN filePath_1"},
        {{R"("filePath": {"$regex": "door", "$options": "i"})", R"("userId": "u2")"}, "IXSCAN userId_-1"},
        {{R"("filePath": {"$regex": "door", "$options": "i"})"}, "COLLSCAN"},
        {{R"("category": {"$gte": "B", "$lt": "E"})", R"("userId": "u1")"}, "IXSCAN category_-1"},
        {{R"("category": {"$gt": "A"})", R"("userId": "u2")"}, "IXSCAN userId_-1"},
        // fields of no index, operators no index answers
        {{R"("searchable": "DOOR take 3")"}, "COLLSCAN"},
        {{R"("userId": {"$ne": "system"})", R"("collectionsToSync": {"$exists": true})"}, "COLLSCAN"},
        {{R"("collectionsToSync": "sync0")", R"("userId": "u1")"}, "IXSCAN collectionsToSync_-1"},
    };
    for (auto& c : cases)
        for (auto& filter : orders(c.members))
        {
            SCOPED_TRACE(filter);
            EXPECT_EQ(explain(filter), c.plan);
            EXPECT_EQ(idsIn(coll, filter), idsIn(plain, filter));
        }

    // the store's upsert filter: every clause through a selective index,
    // whichever order its clauses and their members come in
    for (bool reversed : {false, true})
        for (auto& [user, uuid, path] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"u1", "uuid-100", "/lib/IMPACT/400.wav"}, {"u1", "uuid-new", "/lib/new.wav"}, {"system", "uuid-7", "CloudCache"}})
        {
            // The first record is document 400, which both its uuid clause and its path clause
            // find, so it must come back once. The second matches nothing. The third finds
            // document 7 by the first clause and 307 by the second.
            const auto filter = upsertFilter(user, uuid, path, "u1", reversed);
            SCOPED_TRACE(filter);
            const std::string plan = explain(filter);
            EXPECT_EQ(plan.rfind("OR(", 0), 0u);
            // A branch through userId_-1 alone would read 300 or 290 documents. The search text
            // does not occur in a scan of marlUUID_-1_userId_-1, whose name follows IXSCAN with
            // marlUUID.
            EXPECT_EQ(plan.find("IXSCAN userId_-1"), std::string::npos);
            EXPECT_EQ(idsIn(coll, filter), idsIn(plain, filter));
        }

    // $text goes through the text index, with the other members checked on each document
    EXPECT_EQ(explain(R"({"$text": {"$search": "door"}, "userId": "u1"})"), "TEXT");
    // Compared with a count, since plain has no text index: u1's DOOR documents run from 303 to
    // 587 in steps of 4, which makes 72.
    EXPECT_EQ(idsIn(coll, R"({"$text": {"$search": "door"}, "userId": "u1"})").size(), 72u);
}

TEST_F(PlannerTest, ChoiceFollowsTheDataAsItChanges)
{
    // userLib "lib9" is narrow at first, then most documents join it
    const std::string filter = R"({"userLib": "lib9", "category": "DOOR"})";
    // No document holds "lib9" yet, so its index finds nothing to read, against 150 for DOOR.
    EXPECT_EQ(explain(filter), "IXSCAN userLib_-1");
    updateAll(R"({"category": "DOOR"})", R"({"$set": {"userLib": "lib9"}})");
    // Moves 140 of the 150 DOOR documents to "GONE", leaving the ten from 563 to 599. The next
    // update gives the other 590 documents "lib9" as well, so that value goes from none to all 600
    // while DOOR shrinks to 10, and the choice flips.
    updateAll(R"({"category": "DOOR", "_id": {"$lt": 560}})", R"({"$set": {"category": "GONE"}})");
    updateAll(R"({"category": {"$ne": "DOOR"}})", R"({"$set": {"userLib": "lib9"}})");
    EXPECT_EQ(explain(filter), "IXSCAN category_-1");
    // Leaves 460 documents, all with "lib9", so category with its 10 stays the narrower index.
    removeWhere(R"({"category": "GONE"})");
    EXPECT_EQ(explain(filter), "IXSCAN category_-1");

    // the same writes on the plain copy: answers agree
    Document q = json(R"({"category": "DOOR"})"), u = json(R"({"$set": {"userLib": "lib9"}})");
    // Only the first update is repeated on plain. Its DOOR documents below 560 never became
    // "GONE", which is why the comparison below adds an _id bound to plain's filter.
    UpdateSpec spec;
    spec.q = q.get();
    spec.u = u.get();
    spec.multi = true;
    UpdateResult r;
    ASSERT_TRUE(plain->update(spec, r).ok());
    EXPECT_EQ(idsIn(coll, filter), std::vector<int>({563, 567, 571, 575, 579, 583, 587, 591, 595, 599}));
    EXPECT_EQ(idsIn(plain, R"({"userLib": "lib9", "category": "DOOR", "_id": {"$gte": 560}})"), idsIn(coll, filter));
}

TEST_F(PlannerTest, AnIndexThatFindsMostOfTheCollectionGivesWayToAScanInTheSameOrder)
{
    // the same documents in the same order, whichever way they are read:
    // both copies were written alike, so their slots hold the same rowids
    auto inOrder = [](Collection* c, const std::string& filter) {
        // Unlike idsIn this keeps the cursor's order, so an index plan that returned its rows in
        // key order would fail the comparison.
        Document f = json(filter);
        FindOptions o;
        o.filter = f.get();
        Status st;
        auto cursor = c->find(o, st);
        EXPECT_TRUE(cursor) << st.message;
        return cursor ? ids(*cursor) : std::vector<int>{};
    };
    // Sends one write to both collections, which must change alike for their orders to stay
    // comparable.
    auto onBoth = [&](const std::function<void(Collection*)>& write) { write(coll); write(plain); };
    struct Case
    {
        std::string filter;
        std::string plan;
    };
    // 600 documents: "system" owns 300, "u1" 290, "u2" 10
    const std::vector<Case> cases = {
        {R"({"userId": "u2"})", "IXSCAN userId_-1"},
        {R"({"userId": "system"})", "IXSCAN userId_-1"}, // half: still the index
        {R"({"$or": [{"userId": "system"}, {"userId": "u1"}], "filePath": {"$regex": "7"}})", "COLLSCAN"},
        {R"({"$or": [{"userId": "system"}, {"userId": "u2"}]})", "COLLSCAN"},
        {R"({"$or": [{"userId": "u2"}, {"collectionsToSync": "sync1"}]})", "OR(IXSCAN userId_-1, IXSCAN collectionsToSync_-1)"},
        {R"({"userId": {"$in": ["system", "u2"]}})", "COLLSCAN"},
        {R"({"userLib": "all", "category": {"$gt": "A"}})", "COLLSCAN"},
        {R"({"userLib": "all", "category": "DOOR"})", "IXSCAN category_-1"},
    };
    auto check = [&](const std::vector<Case>& table, bool plans) {
        for (auto& c : table)
        {
            SCOPED_TRACE(c.filter);
            if (plans) { EXPECT_EQ(explain(c.filter), c.plan); }
            const auto got = inOrder(coll, c.filter);
            // Two empty lists would compare equal and prove nothing, so every filter in a table
            // has to match something.
            EXPECT_FALSE(got.empty());
            EXPECT_EQ(got, inOrder(plain, c.filter));
        }
    };
    check(cases, true);

    // after writes the slots still run in rowid order: documents removed,
    // changed in place (grown), and new ones with small _ids at the end
    onBoth([](Collection* c) {
        // Removes 120 of the 600 documents: 60 of system's, 58 of u1's and 2 of u2's. The ASSERTs
        // leave only this lambda when they fail, not the whole test.
        Document q = json(R"({"_id": {"$mod": [5, 1]}})");
        int64_t deleted = 0;
        ASSERT_TRUE(c->remove(q.get(), true, deleted).ok());
        Document uq = json(R"({"_id": {"$mod": [5, 2]}})"), u = json(R"({"$set": {"note": "a longer document than before, moved"}})");
        UpdateSpec spec;
        spec.q = uq.get();
        spec.u = u.get();
        spec.multi = true;
        UpdateResult r;
        ASSERT_TRUE(c->update(spec, r).ok());
    });
    // Negative _ids sort before the existing ones although these documents are written last, so a
    // result ordered by _id instead of by rowid would show. Ten go to system and thirty to u1.
    std::vector<std::string> more;
    for (int i = 0; i < 40; ++i)
        more.push_back(R"({"_id": )" + std::to_string(-1 - i) + R"(, "marlUUID": "new-)" + std::to_string(i) + R"(", "userId": ")" + (i % 4 == 0 ? "system" : "u1") + R"(", "userLib": ["all"], "category": "DOOR", "filePath": "/lib/7.wav"})");
    insertAll(more);
    insertAll(more, plain);
    // Plans are not compared here because the counts have moved: system or u2 is now 250 + 8 = 258
    // of 520, no longer past half.
    check(cases, false);
    // of 520 documents u1 now owns 262, past half: the scan takes over
    check({{R"({"userId": "u1"})", "COLLSCAN"}, {R"({"userId": "system"})", "IXSCAN userId_-1"}, {R"({"userId": "u2"})", "IXSCAN userId_-1"}}, true);
}

TEST_F(PlannerTest, ATinyCollectionKeepsItsIndexWhenItNarrowsTheDocuments)
{
    Status st;
    Collection* tiny = db->getCollection("tiny", true, st);
    ASSERT_TRUE(st.ok()) << st.message;
    Document spec = json(R"({"key": {"userId": -1}})");
    bool created = false;
    ASSERT_TRUE(tiny->createIndex(spec.get(), created).ok());
    insertAll({R"({"_id": 1, "userId": "a"})", R"({"_id": 2, "userId": "b"})", R"({"_id": 3, "userId": "b"})"}, tiny);
    // The same half rule on three documents: "a" is 1 of 3 and keeps the index, "b" is 2 of 3 and
    // is scanned, and a value nobody holds keeps the index with nothing to read.
    for (auto& [filter, plan] : std::vector<std::pair<std::string, std::string>>{
             {R"({"userId": "a"})", "IXSCAN userId_-1"},
             {R"({"userId": "b"})", "COLLSCAN"},
             {R"({"userId": "none"})", "IXSCAN userId_-1"}})
    {
        Document f = json(filter);
        std::string summary;
        ASSERT_TRUE(tiny->state()->explain(f.get(), summary).ok());
        EXPECT_EQ(summary, plan) << filter;
    }
}

TEST(PlannerPrepared, AccessesWorkedOutFromCopiesOfTheDefinitionsPlanAsTheLiveIndexesDo)
{
    // the live indexes hold entries (userLib becomes multikey); the copies
    // are empty, as those the preparing threads read
    std::vector<std::unique_ptr<Index>> live, copies;
    for (const char* spec : {R"({"key": {"_id": 1}, "name": "_id_"})", R"({"key": {"filePath": 1}, "name": "filePath_1"})",
                             R"({"key": {"marlUUID": -1, "userId": -1}, "name": "marlUUID_-1_userId_-1", "unique": true})",
                             R"({"key": {"searchable": "text"}, "name": "searchable_text"})", R"({"key": {"category": -1}, "name": "category_-1"})",
                             R"({"key": {"userLib": -1}, "name": "userLib_-1"})", R"({"key": {"userId": -1}, "name": "userId_-1"})"})
    {
        Document d = json(spec);
        Status st;
        live.push_back(Index::fromSpec(d.get(), st));
        ASSERT_TRUE(live.back()) << st.message;
    }
    // Copied before the loop below adds entries, so the copies cannot know that userLib will hold
    // arrays.
    for (auto& ix : live) copies.push_back(ix->emptyCopy());
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i)
    {
        const std::string n = std::to_string(i);
        Document d = json(R"({"_id": )" + n + R"(, "filePath": "/p/)" + n + R"(", "marlUUID": "u)" + std::to_string(i % 150) + R"(", "userId": ")" + (i < 150 ? "a" : "b") + R"(", "category": "c)" + std::to_string(i % 4) + R"(", "userLib": ["l)" + std::to_string(i % 3) + R"(", "all"], "searchable": "x"})");
        for (auto& ix : live)
        {
            // Entries here are ordinary keys with a rowid, so the text index is left empty.
            if (ix->isText()) continue;
            ix->keysFor(bson_get_data(d.get()), d.get()->len, keys);
            ix->add(i, keys);
        }
    }
    // Position 5 is userLib in the spec list above; reordering that list means changing this
    // number.
    ASSERT_TRUE(live[5]->multikey());

    // The userLib range shows why arrays matter: ["l2", "all"] has one element at or above "l1"
    // and another at or below it, yet none equal to "l1", so a scan narrowed to "l1" would pass it
    // by. The copies hold no arrays, so this must be settled from the live index when planning.
    const char* filters[] = {
        R"({"$or": [{"$and": [{"userId": "a"}, {"marlUUID": "u7"}]}, {"$and": [{"marlUUID": "u7"}, {"userId": {"$eq": "b"}}, {"filePath": {"$eq": "CloudCache"}}]}, {"$and": [{"userId": "a"}, {"filePath": "/p/7"}, {"filePath": {"$nin": ["Cloud", "CloudCache"]}}]}]})",
        R"({"userId": "b", "filePath": "/p/160"})",
        R"({"category": {"$in": ["c1", "c2"]}, "userId": "b"})",
        R"({"category": {"$gte": "c1", "$lt": "c3"}, "userId": "b"})",
        R"({"userLib": {"$gte": "l1", "$lte": "l1"}, "userId": "b"})", // a range on the multikey index: not an access
        R"({"filePath": {"$regex": "^/p/19"}})",
        R"({"$or": [{"userId": "b"}, {"category": "c3"}], "userLib": "l2"})",
        R"({"$or": [{"userId": "b"}, {"searchable": "x"}], "$and": [{"$or": [{"category": "c1"}, {"filePath": "/p/3"}]}]})",
        R"({"searchable": "x"})",
    };
    for (const char* filter : filters)
    {
        SCOPED_TRACE(filter);
        Document f = json(filter);
        Status st;
        auto m = Matcher::compile(f.get(), st);
        ASSERT_TRUE(m) << st.message;
        // The accesses come from the empty copies, but both plans are made over the live indexes.
        // Comparing rowids as well as the summary catches a prepared access with the right index
        // name but the wrong bounds.
        auto prepared = QueryPlanner(copies).prepare(*m);
        const QueryPlan ahead = QueryPlanner(live).plan(*m, prepared.get());
        const QueryPlan here = QueryPlanner(live).plan(*m);
        EXPECT_EQ(ahead.summary(), here.summary());
        EXPECT_EQ(ahead.all, here.all);
        EXPECT_EQ(ahead.rowids, here.rowids);
    }
}

TEST(IndexStatistics, DistinctFirstValuesFollowEveryChange)
{
    Document spec = json(R"({"key": {"a": 1, "b": -1}, "name": "a_1_b_-1"})");
    Status st;
    auto ix = Index::fromSpec(spec.get(), st);
    ASSERT_TRUE(ix) << st.message;
    std::vector<std::string> keys;
    auto add = [&](int64_t rowid, const std::string& doc) {
        Document d = json(doc);
        ix->keysFor(bson_get_data(d.get()), d.get()->len, keys);
        ix->add(rowid, keys);
    };
    // Works the keys out again from the document, so a call must pass the same document that was
    // added under that rowid.
    auto remove = [&](int64_t rowid, const std::string& doc) {
        Document d = json(doc);
        ix->keysFor(bson_get_data(d.get()), d.get()->len, keys);
        ix->remove(rowid, keys);
    };
    add(1, R"({"a": 1, "b": 1})");
    add(2, R"({"a": 1, "b": 2})");
    add(3, R"({"a": 1.0, "b": 3})"); // the same value as 1
    add(4, R"({"a": "x"})");
    add(5, R"({"a": [7, 8, 1]})"); // each element is a value
    // The four values are 1, "x", 7 and 8; field b differs between rows but does not count.
    EXPECT_EQ(ix->distinctFirstValues(), 4u);
    remove(1, R"({"a": 1, "b": 1})");
    remove(3, R"({"a": 1.0, "b": 3})");
    // Still four, because rows 2 and 5 both hold the value 1. Removing row 5 then takes 7 and 8
    // with it, while row 2 keeps 1.
    EXPECT_EQ(ix->distinctFirstValues(), 4u);
    remove(5, R"({"a": [7, 8, 1]})");
    EXPECT_EQ(ix->distinctFirstValues(), 2u);
    // Row 4 does hold "x", but under another rowid, so a count lowered by value alone would go
    // wrong here.
    remove(99, R"({"a": "x"})"); // no such entry
    EXPECT_EQ(ix->distinctFirstValues(), 2u);
    std::unordered_set<int64_t> gone{2};
    // Row 2 was the last one holding 1, which leaves only "x".
    ix->eraseRowids(gone);
    EXPECT_EQ(ix->distinctFirstValues(), 1u);
    ix->clear();
    EXPECT_EQ(ix->distinctFirstValues(), 0u);
}

TEST(IndexErase, ErasedRowsLeaveWhatAnIndexOfTheOtherRowsHolds)
{
    // whole leaves of rows go (a run of rowids), single entries go from
    // leaves that stay (every seventh row), and rows of many keys go
    Document spec = json(R"({"key": {"a": 1}, "name": "a_1"})");
    Status st;
    // One index gets all the rows and loses some, the other never sees those; afterwards the two
    // must be indistinguishable.
    auto erased = Index::fromSpec(spec.get(), st);
    auto fresh = Index::fromSpec(spec.get(), st);
    ASSERT_TRUE(erased && fresh) << st.message;
    std::unordered_set<int64_t> gone;
    std::vector<std::string> keys;
    for (int64_t rowid = 1; rowid <= 6000; ++rowid)
    {
        // Each row has two keys. The number is shared by 120 rows, so erasing 1000 to 2999 takes
        // 40 rows from each number. The string differs for each row, as 7919 and 6007 share no
        // factor and rowids stay below 6007, which scatters the erased rows across the string
        // keys.
        Document d = json("{\"a\": [" + std::to_string(rowid % 50) + ", \"s" + std::to_string(rowid * 7919 % 6007) + "\"]}");
        erased->keysFor(bson_get_data(d.get()), d.get()->len, keys);
        erased->add(rowid, keys);
        if ((rowid >= 1000 && rowid < 3000) || rowid % 7 == 0)
            gone.insert(rowid);
        else
            fresh->add(rowid, keys);
    }
    erased->eraseRowids(gone);
    auto all = [](const Index& ix, bool forward) {
        std::vector<int64_t> out;
        ix.scanAll(forward, [&out](int64_t rowid) { out.push_back(rowid); return true; });
        return out;
    };
    EXPECT_EQ(erased->entryCount(), fresh->entryCount());
    // Walking both ways checks the order of what remains from either end, beyond the bare count.
    EXPECT_EQ(all(*erased, true), all(*fresh, true));
    EXPECT_EQ(all(*erased, false), all(*fresh, false));
    EXPECT_EQ(erased->distinctFirstValues(), fresh->distinctFirstValues());
    // still a sound tree for the changes that follow
    erased->add(1500, {keys.front()});
    EXPECT_EQ(erased->entryCount(), fresh->entryCount() + 1);
    // Erases the new entry along with three old rows, while fresh loses only those three, so the
    // two must match again.
    erased->eraseRowids(std::unordered_set<int64_t>{1500, 1, 2, 3});
    fresh->eraseRowids(std::unordered_set<int64_t>{1, 2, 3});
    EXPECT_EQ(all(*erased, true), all(*fresh, true));
}

} // namespace
} // namespace docserver::test

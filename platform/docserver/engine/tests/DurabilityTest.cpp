#include "EngineTestSupport.h"

#include "EngineState.h"
#include "Storage.h"

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace docserver::test {
namespace {

class EngineDurabilityTest : public EngineFixture
{
protected:
    std::string path() const { return folder; }
};

TEST_F(EngineDurabilityTest, ReopenBringsBackDatabasesCollectionsDocumentsAndIndexes)
{
    insertAll({R"({"_id": 1, "k": "a", "t": "barking dog"})", R"({"_id": 2, "k": "b", "t": "cat"})"});
    Document ix = json(R"({"key": {"k": 1}, "unique": true})"), tx = json(R"({"key": {"t": "text"}})");
    bool created;
    ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
    ASSERT_TRUE(coll->createIndex(tx.get(), created).ok());
    Status st;
    Database* other = engine->getDatabase("other", true);
    ASSERT_TRUE(other->createCollection("misc").ok());
    EXPECT_EQ(other->createCollection("misc").code, 48);
    ASSERT_TRUE(db->createCollection("gone").ok());
    ASSERT_TRUE(db->dropCollection("gone").ok());
    EXPECT_EQ(db->dropCollection("gone").code, 26);
    Document q = json(R"({"_id": 2})"), u = json(R"({"$set": {"k": "c"}})");
    UpdateSpec spec;
    spec.q = q.get();
    spec.u = u.get();
    UpdateResult r;
    ASSERT_TRUE(coll->update(spec, r).ok());

    reopen();
    EXPECT_EQ(engine->listDatabases(), (std::vector<std::string>{"other", "test"}));
    EXPECT_EQ(db->listCollections(), std::vector<std::string>{"c"});
    EXPECT_EQ(onlyDocument(R"({"k": "c"})"), R"({ "_id" : 2, "k" : "c", "t" : "cat" })");
    std::vector<Document> indexes;
    coll->listIndexes(indexes);
    EXPECT_EQ(indexes.size(), 3u);
    EXPECT_EQ(findIds(R"({"$text": {"$search": "dogs"}})"), std::vector<int>{1});
    Document dup = json(R"({"_id": 3, "k": "a"})");
    EXPECT_EQ(coll->insert(dup.get(), nullptr).code, 11000);
    // new documents continue after the stored ones (natural order kept)
    insertAll({R"({"_id": 4})"});
    EXPECT_EQ(findIds("{}"), (std::vector<int>{1, 2, 4}));
    ASSERT_TRUE(engine->dropDatabase("other").ok());
    reopen();
    EXPECT_EQ(engine->listDatabases(), std::vector<std::string>{"test"});
}

TEST_F(EngineDurabilityTest, AcknowledgedWritesSurviveKill9)
{
    engine.reset();
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(acks[0]);
        Status st;
        auto e = Engine::open(path(), st);
        if (!e) _exit(2);
        Collection* c = e->getDatabase("test", true)->getCollection("c", true, st);
        for (int i = 0;; ++i)
        {
            bson_t* d = BCON_NEW("_id", BCON_INT32(i), "pad", BCON_UTF8("0123456789012345678901234567890123456789"));
            std::unique_ptr<WriteBatch> batch;
            if (i % 2 == 0) batch = c->beginBatch(); // half of them in batches of one, like a write command
            const bool ok = c->insert(d, nullptr).ok() && (!batch || batch->commit().ok());
            bson_destroy(d);
            if (!ok) _exit(3);
            if (write(acks[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(4);
        }
    }
    close(acks[1]);
    int last = -1, value = 0;
    while (last < 300 && read(acks[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) last = value;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(acks[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) last = value;
    close(acks[0]);
    ASSERT_GE(last, 300);

    reopen();
    int64_t n = 0;
    Document f = json("{\"_id\": {\"$lte\": " + std::to_string(last) + "}}");
    ASSERT_TRUE(coll->count(f.get(), 0, 0, n).ok());
    EXPECT_EQ(n, last + 1);
    // the folder is usable after the kill
    insertAll({R"({"_id": -1})"});
}

TEST_F(EngineDurabilityTest, InjectedStorageFailuresAreCleanErrors)
{
    insertAll({R"({"_id": 1, "v": 1})", R"({"_id": 2, "v": 2})"});
    Document ix = json(R"({"key": {"v": 1}})");
    bool created;
    ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());

    // a failing insert leaves nothing behind, in memory or on disk
    engine->injectStorageFailure(1);
    Document d = json(R"({"_id": 3, "v": 3})");
    Status st = coll->insert(d.get(), nullptr);
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(findIds(R"({"v": 3})"), std::vector<int>{});

    // a failing commit of a batch undoes the whole batch
    {
        auto batch = coll->beginBatch();
        engine->injectStorageFailure(3); // two inserts, then the commit
        Document a = json(R"({"_id": 10, "v": 10})"), b = json(R"({"_id": 11, "v": 11})");
        ASSERT_TRUE(coll->insert(a.get(), nullptr).ok());
        ASSERT_TRUE(coll->insert(b.get(), nullptr).ok());
        EXPECT_EQ(batch->commit().code, 1);
    }
    EXPECT_EQ(findIds("{}"), (std::vector<int>{1, 2}));
    EXPECT_EQ(findIds(R"({"v": 10})"), std::vector<int>{});

    // a failing update in a multi update stops there; the rest stays consistent
    engine->injectStorageFailure(2);
    Document q = json("{}"), u = json(R"({"$inc": {"v": 100}})");
    UpdateSpec spec;
    spec.q = q.get();
    spec.u = u.get();
    spec.multi = true;
    UpdateResult r;
    EXPECT_EQ(coll->update(spec, r).code, 1);
    const auto afterFailure = findJson("{}");
    reopen();
    EXPECT_EQ(findJson("{}"), afterFailure);
    EXPECT_EQ(findIds(R"({"v": {"$gt": 50}})").size() + findIds(R"({"v": {"$lt": 50}})").size(), 2u);

    // failing index creation, drop and collection creation
    engine->injectStorageFailure(1);
    Document ix2 = json(R"({"key": {"w": 1}})");
    EXPECT_EQ(coll->createIndex(ix2.get(), created).code, 1);
    std::vector<Document> list;
    coll->listIndexes(list);
    EXPECT_EQ(list.size(), 2u);
    engine->injectStorageFailure(1);
    EXPECT_EQ(db->createCollection("new").code, 1);
    EXPECT_EQ(db->getCollection("new", false, st), nullptr);
    // a drop whose commit fails leaves the collection in place, on disk and in memory
    insertAll({R"({"_id": 99})"});
    engine->injectStorageFailure(2);
    EXPECT_EQ(db->dropCollection("c").code, 1);
    EXPECT_EQ(findIds(R"({"_id": 99})"), std::vector<int>{99});
    insertAll({R"({"_id": 100})"});
    reopen();
    EXPECT_EQ(db->listCollections(), std::vector<std::string>{"c"});
    EXPECT_EQ(findIds(R"({"_id": {"$gte": 99}})"), (std::vector<int>{99, 100}));
}

TEST_F(EngineDurabilityTest, AWriteLeftBehindThatFailsTakesBackItsStatementAndTheLaterOnes)
{
    // A large command's storage writes run behind its statements; when one
    // fails, what came before it stays, in memory, on disk and in the
    // indexes, and nothing of its statement or the later ones.
    Document ix = json(R"({"key": {"p": 1}, "unique": true})");
    bool created;
    ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
    insertAll({R"({"_id": 1, "p": "old", "n": 0})"});
    std::vector<Document> filters, updates;
    std::vector<UpdateSpec> specs;
    for (int i = 0; i < 40; ++i)
    {
        // statement 0 changes the stored document, the others insert
        filters.push_back(json(i == 0 ? R"({"p": "old"})" : R"({"p": "p)" + std::to_string(i) + R"("})"));
        updates.push_back(json(R"({"$set": {"n": )" + std::to_string(i + 1) + "}}"));
    }
    for (int i = 0; i < 40; ++i)
    {
        UpdateSpec spec;
        spec.q = filters[static_cast<size_t>(i)].get();
        spec.u = updates[static_cast<size_t>(i)].get();
        spec.upsert = true;
        specs.push_back(spec);
    }
    {
        auto batch = coll->beginBatch();
        auto prepared = coll->prepareUpdates(specs);
        batch->writeBehind();
        engine->injectStorageFailure(13); // the write of statement 12
        for (int i = 0; i < 40; ++i)
        {
            batch->statement(i);
            UpdateResult r;
            ASSERT_TRUE(coll->update(specs[static_cast<size_t>(i)], r, prepared.at(static_cast<size_t>(i))).ok()) << i;
        }
        Status error;
        EXPECT_EQ(batch->settle(error), 12);
        EXPECT_EQ(error.code, 1);
        EXPECT_TRUE(batch->commit().ok());
    }
    const std::vector<std::string> expected = findJson("{}", R"({"_id": 0})");
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(expected.front(), R"({ "p" : "old", "n" : 1 })");
    EXPECT_EQ(expected.back(), R"({ "p" : "p11", "n" : 12 })");
    EXPECT_EQ(findIds(R"({"p": "p12"})"), std::vector<int>{});
    EXPECT_EQ(findJson(R"({"p": {"$gte": "o"}})", R"({"_id": 0, "n": 1})").size(), 12u);
    // the statement that failed can run again: its key is free in the index
    UpdateSpec again = specs[12];
    UpdateResult r;
    EXPECT_TRUE(coll->update(again, r).ok());
    EXPECT_TRUE(r.upserted);
    const auto afterRetry = findJson("{}", R"({"_id": 0})");
    reopen();
    EXPECT_EQ(findJson("{}", R"({"_id": 0})"), afterRetry);
    EXPECT_EQ(afterRetry.size(), 13u);
}

namespace {
/** Upserts of new documents large enough that their writes reach storage
    in many pieces before the command ends: the specs point into the
    documents, which must outlive them. */
struct LargeUpserts
{
    std::vector<Document> filters, updates;
    std::vector<UpdateSpec> specs;
    LargeUpserts(int count, size_t padding)
    {
        const std::string pad(padding, 'x');
        for (int i = 0; i < count; ++i)
        {
            filters.push_back(json(R"({"_id": )" + std::to_string(1000 + i) + "}"));
            updates.push_back(json(R"({"$set": {"pad": ")" + pad + R"("}})"));
        }
        for (int i = 0; i < count; ++i)
        {
            UpdateSpec spec;
            spec.q = filters[static_cast<size_t>(i)].get();
            spec.u = updates[static_cast<size_t>(i)].get();
            spec.upsert = true;
            specs.push_back(spec);
        }
    }
    /** Runs them as one command runs them, up to the commit (not made). */
    bool run(Collection& c, WriteBatch& batch) const
    {
        auto prepared = c.prepareUpdates(specs);
        batch.writeBehind();
        for (size_t i = 0; i < specs.size(); ++i)
        {
            batch.statement(static_cast<int64_t>(i));
            UpdateResult r;
            if (!c.update(specs[i], r, prepared.at(i)).ok() || !r.upserted) return false;
        }
        Status error;
        return batch.settle(error) == -1;
    }
};
} // namespace

TEST_F(EngineDurabilityTest, ALargeCommandsWritesBecomeDurableOnlyWithItsCommit)
{
    // The writes of a large command reach the WAL in pieces while it runs;
    // none of it may count before the commit: not after a failed commit,
    // and not after the process is killed before committing.
    // (prepared on the calling thread: the forked child below has none of
    // the preparing threads)
    insertAll({R"({"_id": 1})"});
    const LargeUpserts upserts(60, 30000); // about 1.8 MB
    {
        auto batch = coll->beginBatch();
        engine->injectStorageFailure(61); // 60 inserts, then the commit
        ASSERT_TRUE(upserts.run(*coll, *batch));
        EXPECT_EQ(batch->commit().code, 1);
    }
    EXPECT_EQ(findIds("{}"), std::vector<int>{1});
    reopen();
    EXPECT_EQ(findIds("{}"), std::vector<int>{1});

    engine.reset();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ready[0]);
        Status st;
        auto e = Engine::open(path(), st);
        if (!e) _exit(2);
        Collection* c = e->getDatabase("test", true)->getCollection("c", true, st);
        auto batch = c->beginBatch();
        if (!upserts.run(*c, *batch)) _exit(3);
        const char done = 1;
        if (write(ready[1], &done, 1) != 1) _exit(4);
        pause(); // killed before the commit
        _exit(5);
    }
    close(ready[1]);
    char done = 0;
    pollfd wait{ready[0], POLLIN, 0};
    const bool written = poll(&wait, 1, 60000) == 1 && read(ready[0], &done, 1) == 1;
    close(ready[0]);
    struct stat wal
    {
    };
    const bool walGrew = ::stat((folder + "/docserver.sqlite-wal").c_str(), &wal) == 0 && wal.st_size > 1000 * 1000;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(written);
    EXPECT_TRUE(walGrew) << "the command's writes reached the WAL before its commit: " << wal.st_size;
    reopen();
    EXPECT_EQ(findIds("{}"), std::vector<int>{1});
    // the same statements run again and commit
    {
        auto batch = coll->beginBatch();
        ASSERT_TRUE(upserts.run(*coll, *batch));
        EXPECT_TRUE(batch->commit().ok());
    }
    reopen();
    EXPECT_EQ(findIds(R"({"_id": {"$gte": 1000}})").size(), 60u);
}

TEST_F(EngineDurabilityTest, TheWalIsCheckpointedIntoTheDatabaseFileOnceItHasGrown)
{
    // Checkpoints run on a thread of the storage's own: without them the
    // WAL file would grow for ever and the database file stay empty.
    const std::string filler(16000, 'x');
    for (int batch = 0; batch < 14; ++batch)
    {
        auto writes = coll->beginBatch();
        for (int i = 0; i < 100; ++i)
        {
            Document d = json(R"({"_id": )" + std::to_string(batch * 100 + i) + R"(, "f": ")" + filler + R"("})");
            ASSERT_TRUE(coll->insert(d.get(), nullptr).ok());
        }
        ASSERT_TRUE(writes->commit().ok());
    }
    Storage& storage = *engine->state().storage;
    for (int wait = 0; wait < 2000 && storage.backgroundCheckpoints() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(storage.backgroundCheckpoints(), 1);
    struct stat file;
    ASSERT_EQ(::stat((folder + "/docserver.sqlite").c_str(), &file), 0);
    EXPECT_GT(file.st_size, 16 * 1000 * 1000) << "the pages are in the database file";
    reopen();
    EXPECT_EQ(findIds(R"({"_id": {"$gte": 1399}})"), std::vector<int>{1399});
}

TEST_F(EngineDurabilityTest, ConcurrentReadersAndWriters)
{
    Document ix = json(R"({"key": {"g": 1}})");
    bool created;
    ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
            {
                bson_t* d = BCON_NEW("_id", BCON_INT32(w * 1000 + i), "g", BCON_INT32(w), "i", BCON_INT32(i));
                if (!coll->insert(d, nullptr).ok()) failed = true;
                bson_destroy(d);
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
            {
                bson_t* f = BCON_NEW("g", "{", "$gte", BCON_INT32(0), "}");
                FindOptions o;
                o.filter = f;
                Status st;
                auto c = coll->find(o, st);
                if (!c)
                    failed = true;
                else
                {
                    Document d;
                    int64_t n = 0;
                    while (c->next(d, st)) ++n;
                    if (!st.ok()) failed = true;
                }
                bson_destroy(f);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(coll->documentCount(), 800);
    EXPECT_EQ(findIds(R"({"g": 3})").size(), 200u);
}

} // namespace
} // namespace docserver::test

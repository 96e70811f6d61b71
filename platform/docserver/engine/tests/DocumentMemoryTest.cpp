#include "EngineTestSupport.h"

#include "DocPtr.h"

namespace docserver::test {
namespace {

using EngineDocumentMemoryTest = EngineFixture;

// Documents loaded at start-up share large chunks of memory; once updates
// have replaced most of a chunk's documents, the rest are copied out and the
// chunk is returned, while cursors keep what they hold.
TEST_F(EngineDocumentMemoryTest, ChunksLeftMostlyEmptyByUpdatesAreReturned)
{
    const std::string filler(1500, 'x');
    std::vector<std::string> docs;
    for (int i = 0; i < 30000; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"group\": " + std::to_string(i % 5) + ", \"pad\": \"" + filler + "\"}");
    insertAll(docs);
    const int before = DocArena::chunksInUse();
    reopen();
    ASSERT_GE(DocArena::chunksInUse(), before + 2);

    // a sorted find holds every document it will return
    FindOptions options;
    Document all = json("{}"), byGroup = json(R"({"group": 1})");
    options.filter = all.get();
    options.sort = byGroup.get();
    Status st;
    auto cursor = coll->find(options, st);
    ASSERT_TRUE(cursor) << st.message;

    updateAll(R"({"group": {"$lt": 3}})", R"({"$set": {"changed": true}})");
    EXPECT_GE(DocArena::chunksInUse(), before + 2);
    int read = 0, unchanged = 0;
    for (Document d; cursor->next(d, st); ++read)
    {
        bson_iter_t it;
        if (!bson_iter_init_find(&it, d.get(), "changed")) ++unchanged;
    }
    EXPECT_EQ(read, 30000);
    EXPECT_EQ(unchanged, 30000);
    cursor.reset();
    EXPECT_EQ(DocArena::chunksInUse(), before);
    EXPECT_EQ(findIds(R"({"changed": true})").size(), 18000u);
    EXPECT_EQ(findIds(R"({"group": 4, "pad": {"$exists": true}})").size(), 6000u);
}

} // namespace
} // namespace docserver::test

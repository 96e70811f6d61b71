#include "EngineTestSupport.h"

#include "DocPtr.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace docserver::test {
namespace {

using EngineDocumentMemoryTest = EngineFixture;

int loadedChunks() { return DocArena::chunksInUse() - DocArena::writtenChunksInUse(); }

std::vector<std::string> paddedDocs(int count)
{
    const std::string filler(1500, 'x');
    std::vector<std::string> docs;
    for (int i = 0; i < count; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"group\": " + std::to_string(i % 5) + ", \"pad\": \"" + filler + "\"}");
    return docs;
}

// Documents loaded at start-up share large chunks of memory; once updates
// have replaced most of a chunk's documents, the rest are copied out and the
// chunk is returned, while cursors keep what they hold.
TEST_F(EngineDocumentMemoryTest, ChunksLeftMostlyEmptyByUpdatesAreReturned)
{
    insertAll(paddedDocs(30000));
    const int before = loadedChunks();
    reopen();
    ASSERT_GE(loadedChunks(), before + 2);

    // a sorted find holds every document it will return
    FindOptions options;
    Document all = json("{}"), byGroup = json(R"({"group": 1})");
    options.filter = all.get();
    options.sort = byGroup.get();
    Status st;
    auto cursor = coll->find(options, st);
    ASSERT_TRUE(cursor) << st.message;

    updateAll(R"({"group": {"$lt": 3}})", R"({"$set": {"changed": true}})");
    EXPECT_GE(loadedChunks(), before + 2);
    int read = 0, unchanged = 0;
    for (Document d; cursor->next(d, st); ++read)
    {
        bson_iter_t it;
        if (!bson_iter_init_find(&it, d.get(), "changed")) ++unchanged;
    }
    EXPECT_EQ(read, 30000);
    EXPECT_EQ(unchanged, 30000);
    cursor.reset();
    EXPECT_EQ(loadedChunks(), before);
    EXPECT_EQ(findIds(R"({"changed": true})").size(), 18000u);
    EXPECT_EQ(findIds(R"({"group": 4, "pad": {"$exists": true}})").size(), 6000u);
}

// Documents written after start-up share the chunks of one arena instead of
// each taking a heap block among the statements' temporaries; a chunk goes
// back to the system with the last of its documents.
TEST_F(EngineDocumentMemoryTest, WrittenDocumentsShareChunksThatGoWithTheirLastDocument)
{
    const int before = DocArena::writtenChunksInUse();
    insertAll(paddedDocs(30000)); // about 46 MB: more than one chunk
    EXPECT_GT(DocArena::writtenChunksInUse(), before);
    EXPECT_GE(DocArena::writtenChunksInUse(), 2);
    updateAll(R"({"group": {"$lt": 2}})", R"({"$set": {"changed": true}})");
    EXPECT_EQ(findIds(R"({"changed": true})").size(), 12000u);
    EXPECT_EQ(findIds(R"({"group": 4, "changed": {"$exists": false}, "pad": {"$exists": true}})").size(), 6000u);

    EXPECT_EQ(removeWhere("{}"), 30000);
    // only the chunk being filled stays
    EXPECT_LE(DocArena::writtenChunksInUse(), 1);
    insertAll(paddedDocs(10));
    EXPECT_EQ(findIds(R"({"pad": {"$exists": true}})").size(), 10u);
}

/** Whether the mapping that holds p was advised to take huge pages (its
    VmFlags in /proc/self/smaps hold "hg"); false when p is in none. */
bool adviseHugePages(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);)
    {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' '))
            inside = at >= from && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.find(" hg") != std::string::npos;
    }
    return false;
}

// A start-up fills its chunks with the stored documents at once: in small
// pages, which the system hands out from whatever memory it has free, where
// a huge page wants 2 MiB in one piece (and waits for the system to make one
// when none is free). Chunks of documents written since keep huge pages.
TEST(EngineDocumentPages, ChunksFilledAtStartUpTakeSmallPagesThoseOfWrittenDocumentsHugeOnes)
{
    const std::string bytes(1500, 'x');
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    DocArena arena;
    const DocPtr loaded = arena.copyOf(data, bytes.size());
    const DocPtr written = DocArena::copyOfWritten(data, bytes.size());
    ASSERT_NE(loaded->arenaChunk(), nullptr);
    ASSERT_NE(written->arenaChunk(), nullptr);
    EXPECT_FALSE(adviseHugePages(loaded->data()));
    struct stat sb;
    if (::stat("/sys/kernel/mm/transparent_hugepage", &sb) == 0)
    {
        EXPECT_TRUE(adviseHugePages(written->data()));
    }
}

} // namespace
} // namespace docserver::test

/*
 * Checks that indexes saved to an SQLite image file come back after a restart with the same
 * answers as before, and that the engine rebuilds them from the documents when the image cannot be
 * used. The usual path is populate, saveIndexImage, some change to the data or to the file, then
 * restartExpecting, which compares answers with those taken beforehand and asks the engine where
 * its indexes came from. Tests that edit the file close the engine first and go through
 * changeImage or their own SQLite connection. The last test leaves the engine aside and writes and
 * reads one Index directly.
 */
#include "EngineTestSupport.h"
#include "Index.h"
#include "IndexImage.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace docserver::test {
namespace {

/** Indexes brought back from an image must answer exactly as indexes built
    from the documents; an image that does not match the data is never used. */
class IndexImageTest : public EngineFixture
{
protected:
    std::string imageFile() const { return folder + "/index-image.sqlite"; }

    /** Restarts the engine and checks where its indexes came from and that
        they answer as wanted. */
    void restartExpecting(bool fromImage, const std::vector<std::string>& wanted)
    {
        // The wanted answers have to be collected before this call, because it closes the engine
        // that gave them.
        reopen();
        EXPECT_EQ(engine->indexesFromImage(), fromImage);
        EXPECT_EQ(answers(), wanted);
    }

    void changeImage(const char* sql)
    {
        sqlite3* image = nullptr;
        ASSERT_EQ(sqlite3_open(imageFile().c_str(), &image), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(image, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        // A pattern that matches no row would leave the image intact and make the later failure
        // hard to read. With several statements in one string, this count covers the last one that
        // changed rows.
        EXPECT_GT(sqlite3_changes(image), 0);
        sqlite3_close(image);
    }

    // Leaves 289 documents under a unique index, a compound index over an array, and a text index.
    // Together they cover single keys, several keys per document, and postings.
    void populate()
    {
        bool created = false;
        for (const char* spec : {R"({"key": {"k": 1}, "unique": true})", R"({"key": {"tags": 1, "n": -1}})",
                                 R"({"key": {"t": "text"}})"})
        {
            Document ix = json(spec);
            ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
        }
        std::vector<std::string> docs;
        // For example, 30 gets k "key30", n 13, tags t0 and t2, and the text "barking dogs at
        // night thunder". For 35 both tags are t0, so an array with equal elements is covered too.
        for (int i = 1; i <= 300; ++i)
            docs.push_back("{\"_id\": " + std::to_string(i) + ", \"k\": \"key" + std::to_string(i) + "\", \"n\": " +
                           std::to_string(i % 17) + ", \"tags\": [\"t" + std::to_string(i % 5) + "\", \"t" +
                           std::to_string(i % 7) + "\"], \"t\": \"" + (i % 3 == 0 ? "barking dogs at night" : "rain on a tin roof") +
                           (i % 10 == 0 ? " thunder" : "") + "\"}");
        insertAll(docs);
        // replaced text (stale postings) and removed documents
        updateAll(R"({"_id": {"$lte": 30}})", R"({"$set": {"t": "distant thunder rolls"}})");
        updateAll(R"({"_id": 31})", R"({"$set": {"n": 99}})");
        // Ids 290 to 300 go, which is 11 documents.
        ASSERT_EQ(removeWhere(R"({"_id": {"$gte": 290}})"), 11);
    }

    /** Answers that depend on every index. */
    std::vector<std::string> answers()
    {
        std::vector<std::string> out;
        // Sorting by score and then _id fixes the order of documents with equal scores, so the
        // strings can be compared one by one. The scores are part of the output, so a restored
        // text index must also reproduce the ranking.
        for (auto& s : findJson(R"({"$text": {"$search": "thunder"}})", R"({"score": {"$meta": "textScore"}, "t": 0, "tags": 0})",
                                R"({"score": {"$meta": "textScore"}, "_id": 1})"))
            out.push_back(s);
        // Each id list becomes one string such as "7,31,", so a mismatch shows up as a single
        // differing line.
        auto add = [&out](const std::vector<int>& ids) {
            std::string s;
            for (int id : ids) s += std::to_string(id) + ",";
            out.push_back(s);
        };
        add(findIds(R"({"$text": {"$search": "dog -thunder"}})", R"({"_id": 1})"));
        add(findIds(R"({"$text": {"$search": "barking"}})", R"({"_id": 1})"));
        add(findIds(R"({"tags": "t3", "n": {"$gte": 5}})", R"({"tags": 1, "n": -1})"));
        // key295 belonged to a document that populate removed, so an index that still held its key
        // would be noticed here.
        add(findIds(R"({"k": {"$in": ["key31", "key295", "key7"]}})"));
        add(findIds(R"({"n": 99})"));
        add(findIds("{}", R"({"k": -1})", 0, 5));
        return out;
    }
};

TEST_F(IndexImageTest, RestoredIndexesAnswerAsRebuiltOnesAndKeepWorking)
{
    populate();
    const auto before = answers();
    // populate has written since the engine was opened, and no image has been taken yet.
    ASSERT_FALSE(engine->indexImageCurrent());
    ASSERT_TRUE(engine->saveIndexImage().ok());
    EXPECT_TRUE(engine->indexImageCurrent());

    restartExpecting(true, before);
    // the unique index holds its keys; writes keep every index right
    Document dup = json(R"({"_id": 500, "k": "key12"})");
    EXPECT_EQ(coll->insert(dup.get(), nullptr).code, 11000);
    // Document 33 is a multiple of 3 above 30, so it still has the barking text. Replacing that
    // text must lower the count by exactly one.
    const size_t barking = findIds(R"({"$text": {"$search": "barking"}})").size();
    updateAll(R"({"_id": 33})", R"({"$set": {"t": "quiet", "tags": ["t9"]}})");
    EXPECT_EQ(findIds(R"({"$text": {"$search": "barking"}})").size(), barking - 1);
    // populate produces tags t0 to t6 only, so t9 can come from this update alone.
    EXPECT_EQ(findIds(R"({"tags": "t9"})"), std::vector<int>{33});
    removeWhere(R"({"_id": 6})", false);
    EXPECT_FALSE(engine->indexImageCurrent());
    const auto after = answers();

    // the changes are logged and applied to the image at the next start
    restartExpecting(true, after);
    // a new index is a catalogue change: the image goes, what is rebuilt agrees
    Document ix = json(R"({"key": {"n": 1}})");
    bool created = false;
    ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
    restartExpecting(false, after);
}

TEST_F(IndexImageTest, ChangesSinceTheImageAreAppliedAtStartUp)
{
    populate();
    ASSERT_TRUE(engine->saveIndexImage().ok());
    // inserts, key and text changes, deletes and an upsert after the image
    insertAll({R"({"_id": 600, "k": "key600", "n": 4, "tags": ["t3"], "t": "thunder over the bay"})",
               R"({"_id": 601, "k": "key601", "n": 9, "tags": ["t3", "t8"], "t": "barking fox"})"});
    // Documents 3, 60 and 61 are in the image with other text, so applying the change has to
    // retire their old postings as well as add new ones.
    updateAll(R"({"_id": {"$in": [3, 60, 61]}})", R"({"$set": {"t": "thunder", "n": 5}})");
    // Moves a unique key, which must free key62 and claim moved62, and turns tags from an array
    // into a single string.
    updateAll(R"({"_id": 62})", R"({"$set": {"k": "moved62", "tags": "t3"}})");
    // Documents 9 and 10 are in the image, while 600 was both added and removed after it, so its
    // two changes have to cancel out.
    removeWhere(R"({"_id": {"$in": [9, 10, 600]}})");
    Document q = json(R"({"k": "fresh"})"), u = json(R"({"$set": {"t": "thunder fresh", "n": 6, "tags": ["t3"]}})");
    UpdateSpec upsert;
    upsert.q = q.get();
    upsert.u = u.get();
    upsert.upsert = true;
    UpdateResult r;
    ASSERT_TRUE(coll->update(upsert, r).ok());
    const auto expected = answers();
    // Confirms on the running engine that the old key is free, before the same is asked of
    // restored indexes.
    const auto freed = findIds(R"({"k": "key62"})");
    ASSERT_TRUE(freed.empty());

    // The second round starts from the same image and log as the first, so it shows that applying
    // the changes once neither uses them up nor doubles them.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        restartExpecting(true, expected); // the log stays until the next image
        EXPECT_TRUE(findIds(R"({"k": "key62"})").empty());
        // The same filter under two sort orders must give the same number of documents, so an
        // entry lost or doubled in the order of the compound index would show as a difference.
        EXPECT_EQ(findIds(R"({"tags": "t3", "n": {"$gte": 4}})", R"({"tags": 1, "n": -1})").size(),
                  findIds(R"({"tags": "t3", "n": {"$gte": 4}})", R"({"_id": 1})").size());
    }
    // the unique index knows the moved and the new keys
    Document dup = json(R"({"_id": 700, "k": "moved62"})"), reuse = json(R"({"_id": 701, "k": "key62"})");
    EXPECT_EQ(coll->insert(dup.get(), nullptr).code, 11000);
    EXPECT_TRUE(coll->insert(reuse.get(), nullptr).ok());
    // a fresh image replaces image and log
    EXPECT_FALSE(engine->indexImageCurrent());
    ASSERT_TRUE(engine->saveIndexImage().ok());
    EXPECT_TRUE(engine->indexImageCurrent());
    const auto now = answers();
    restartExpecting(true, now);
}

TEST_F(IndexImageTest, TooManyChangesEndTheImage)
{
    populate();
    ASSERT_TRUE(engine->saveIndexImage().ok());
    std::vector<std::string> docs;
    // Uses ids 10000 to 20000, clear of those from populate. The keys start with "bulk" and sort
    // below "key", so the five highest k values in answers stay the same.
    for (int i = 0; i < 10001; ++i) docs.push_back("{\"_id\": " + std::to_string(10000 + i) + ", \"k\": \"bulk" + std::to_string(i) + "\"}");
    insertAll(docs);
    const auto expected = answers();
    restartExpecting(false, expected);
}

TEST_F(IndexImageTest, AnImageThatDoesNotMatchTheDataIsNotUsed)
{
    // The trace prints the position in this list, from 0 for catalogueChange to 6 for
    // twelveBytePostings.
    enum class Spoil
    {
        catalogueChange,
        olderImage,
        damagedPart,
        missingPart,
        missingFile,
        sixteenBytePostings,
        twelveBytePostings
    };
    for (Spoil spoil : {Spoil::catalogueChange, Spoil::olderImage, Spoil::damagedPart, Spoil::missingPart, Spoil::missingFile,
                        Spoil::sixteenBytePostings, Spoil::twelveBytePostings})
    {
        SCOPED_TRACE(static_cast<int>(spoil));
        // The framework sets the fixture up once per test, so each case calls both by hand to get
        // an empty folder. The framework's own TearDown then clears the last one.
        TearDown();
        SetUp();
        populate();
        ASSERT_TRUE(engine->saveIndexImage().ok());
        const std::string older = folder + "/older-image";
        // This copy is whole and readable but was taken before document 40 changes. Put back
        // later, it is wrong only in its age.
        std::filesystem::copy_file(imageFile(), older);
        updateAll(R"({"_id": 40})", R"({"$set": {"k": "renamed", "t": "thunder"}})");
        const auto expected = answers();
        ASSERT_TRUE(engine->saveIndexImage().ok());

        switch (spoil)
        {
            // The one case that works through the running engine. The others close it first,
            // because they replace, edit or delete the file underneath it.
            case Spoil::catalogueChange:
                ASSERT_TRUE(db->createCollection("other").ok());
                break;
            case Spoil::olderImage:
                engine.reset();
                std::filesystem::copy_file(older, imageFile(), std::filesystem::copy_options::overwrite_existing);
                break;
            case Spoil::damagedPart:
                engine.reset();
                // The zeros have the same length as the data they replace, so the part's size
                // gives nothing away and its content has to be checked.
                changeImage("UPDATE parts SET data = zeroblob(length(data)) WHERE stream LIKE '%/k_1|0' AND part = 0");
                break;
            case Spoil::missingPart:
                engine.reset();
                changeImage("DELETE FROM parts WHERE stream LIKE '%/t_text:%' AND part = 0");
                break;
            case Spoil::sixteenBytePostings:
                // the text postings under the streams of the earlier layout
                engine.reset();
                // The bytes stay as they are and only the stream names change, so a reader looking
                // for the current name finds no postings.
                changeImage("UPDATE parts SET stream = replace(stream, '/t_text:', '/t_text#')");
                break;
            case Spoil::twelveBytePostings:
                engine.reset();
                changeImage("UPDATE parts SET stream = replace(stream, '/t_text:', '/t_text@')");
                break;
            case Spoil::missingFile:
                engine.reset();
                std::filesystem::remove(imageFile());
                break;
        }
        restartExpecting(false, expected);
        // never trusted again, even when the file is put back
        EXPECT_FALSE(engine->indexImageCurrent());
        // The second start has to rebuild as well, since nothing has saved a new image in between.
        reopen();
        EXPECT_FALSE(engine->indexesFromImage());
    }
}

TEST_F(IndexImageTest, StreamsOfManyPartsComeBackWholeOrNotAtAll)
{
    // streams much longer than a part, with keys and postings running over
    // the parts' ends
    bool created = false;
    for (const char* spec : {R"({"key": {"k": 1}, "unique": true})", R"({"key": {"t": "text"}})"})
    {
        Document ix = json(spec);
        ASSERT_TRUE(coll->createIndex(ix.get(), created).ok());
    }
    std::vector<std::string> docs;
    // The keys are 40 to 62 equal letters followed by the number: 1 gives 41 times "b" and then
    // "1". The number keeps them unique, and the varying length moves the places where parts cut
    // them.
    for (int i = 1; i <= 8000; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"k\": \"" + std::string(static_cast<size_t>(40 + i % 23), 'a' + i % 26) + std::to_string(i) +
                       "\", \"t\": \"word" + std::to_string(i % 700) + " rain" + (i % 9 == 0 ? " thunder" : "") + "\"}");
    insertAll(docs);
    auto query = [this] {
        std::vector<std::vector<int>> out;
        out.push_back(findIds(R"({"$text": {"$search": "thunder"}})", R"({"_id": 1})"));
        out.push_back(findIds(R"({"$text": {"$search": "word17 word699"}})", R"({"_id": 1})"));
        // Skipping 3000 entries reads from deep inside the index, where a later part of the stream
        // has to be right.
        out.push_back(findIds("{}", R"({"k": -1})", 3000, 40));
        // Matches the keys made of the letter z, which are those with i % 26 equal to 25, at the
        // upper end of the index.
        out.push_back(findIds(R"({"k": {"$gte": "zzzz"}})", R"({"k": 1})"));
        return out;
    };
    const auto expected = query();
    // 8000 / 9 rounds down to 888 documents with thunder.
    ASSERT_EQ(expected[0].size(), 888u);
    ASSERT_TRUE(engine->saveIndexImage().ok());
    engine.reset();
    {
        sqlite3* image = nullptr;
        ASSERT_EQ(sqlite3_open(imageFile().c_str(), &image), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(image, "SELECT max(part) FROM parts WHERE stream LIKE '%/k_1|0'", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        // Parts count from 0, so a highest number of 3 or more means that parts 1 and 2, spoiled
        // below, lie inside the stream. If no stream matched, max would be null, read as 0, and
        // fail here.
        EXPECT_GE(sqlite3_column_int64(s, 0), 3);
        sqlite3_finalize(s);
        sqlite3_close(image);
    }
    reopen();
    EXPECT_TRUE(engine->indexesFromImage());
    EXPECT_EQ(query(), expected);

    // a part missing or damaged inside a stream: the indexes are rebuilt
    for (const char* spoil : {"DELETE FROM parts WHERE stream LIKE '%/k_1|0' AND part = 2",
                              "UPDATE parts SET data = zeroblob(length(data)) WHERE stream LIKE '%/k_1|0' AND part = 1"})
    {
        SCOPED_TRACE(spoil);
        // The previous round ended with rebuilt indexes, so a good image has to be written before
        // the next one can be spoiled.
        ASSERT_TRUE(engine->saveIndexImage().ok());
        engine.reset();
        changeImage(spoil);
        reopen();
        EXPECT_FALSE(engine->indexesFromImage());
        EXPECT_EQ(query(), expected);
    }
}

// A large index's entries are imaged in ranges, restored side by side and
// joined: the joined index answers as the built one. Ranges out of order or
// missing, and an image whose entries are in one stream as before the
// ranges, are not read: the indexes are rebuilt from the documents once.
TEST_F(IndexImageTest, EntriesImagedInRangesComeBackAsOneIndex)
{
    const uint64_t rangeEntries = Index::imageRangeEntries;
    // This setting is shared by the whole process. The guard below puts it back even when an
    // ASSERT leaves the test early, so later tests see the usual size.
    Index::imageRangeEntries = 40;
    struct Restore
    {
        ~Restore() { Index::imageRangeEntries = value; }
        uint64_t value;
    } restore{rangeEntries};
    populate();
    const auto expected = answers();
    ASSERT_TRUE(engine->saveIndexImage().ok());
    engine.reset();
    auto count = [this](const char* sql) {
        sqlite3* image = nullptr;
        EXPECT_EQ(sqlite3_open(imageFile().c_str(), &image), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(image, sql, -1, &s, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
        const int64_t n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(image);
        return n;
    };
    // 289 documents, 40 entries a range: k_1 in 7, the tags' two a document in the most there are
    EXPECT_EQ(count("SELECT count(DISTINCT stream) FROM parts WHERE stream LIKE '%/k_1|%'"), 7);
    // Up to 578 entries at 40 each would give more than a dozen ranges, so the 8 expected here is
    // the upper bound. For k_1, 289 / 40 rounds down to 7. The bar in the pattern leaves out the
    // stream with the definition.
    EXPECT_EQ(count("SELECT count(DISTINCT stream) FROM parts WHERE stream LIKE '%/tags_1_n_-1|%'"), 8);
    restartExpecting(true, expected);

    /** The index k_1's streams in the layout before the ranges: its
        definition, then every entry in the one stream. */
    auto olderLayout = [this] {
        sqlite3* image = nullptr;
        ASSERT_EQ(sqlite3_open(imageFile().c_str(), &image), SQLITE_OK);
        std::string name;
        {
            sqlite3_stmt* s = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(image, "SELECT DISTINCT stream FROM parts WHERE stream LIKE '%/k_1'", -1, &s, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            // The text belongs to the statement and is gone after finalize, so it is copied into
            // name first.
            name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
        }
        std::string definition, entries;
        uint8_t multikey = 0;
        uint32_t ranges = 0;
        uint64_t total = 0;
        {
            // The stream named after the index holds the definition, the multikey byte and the
            // number of ranges. The entries are in streams with "|0", "|1" and so on added, each
            // starting with its own count. The readers open the file themselves and are closed
            // before the transaction below begins.
            ImageStreamReader header(imageFile(), name);
            ASSERT_TRUE(header.str(definition) && header.u8(multikey) && header.u32(ranges));
            for (uint32_t r = 0; r < ranges; ++r)
            {
                ImageStreamReader range(imageFile(), name + "|" + std::to_string(r));
                uint64_t n = 0, rowid = 0;
                ASSERT_TRUE(range.u64(n));
                total += n;
                std::string key;
                for (uint64_t i = 0; i < n; ++i)
                {
                    ASSERT_TRUE(range.str(key) && range.u64(rowid));
                    const auto size = static_cast<uint32_t>(key.size());
                    // One entry is a four-byte key length, the key, and an eight-byte row number,
                    // so a key of 10 bytes takes 22.
                    entries.append(reinterpret_cast<const char*>(&size), 4).append(key).append(reinterpret_cast<const char*>(&rowid), 8);
                }
            }
        }
        // The transaction stays open until the COMMIT below, so the old streams disappear and the
        // single new one appears in one step. Both the definition's stream and the ranges have to
        // go, as the new stream reuses the name.
        ASSERT_EQ(sqlite3_exec(image, ("BEGIN; DELETE FROM parts WHERE stream = '" + name + "' OR stream LIKE '" + name + "|%'").c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        {
            ImageStreamWriter out(image, name);
            out.str(definition);
            out.u8(multikey);
            // The total number of entries stands here, where the ranged layout has its number of
            // ranges.
            out.u64(total);
            out.bytes(entries.data(), entries.size());
            ASSERT_TRUE(out.finish().ok());
        }
        ASSERT_EQ(sqlite3_exec(image, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(image);
    };
    enum class Spoil
    {
        swapped,
        missing,
        older
    };
    for (Spoil spoil : {Spoil::swapped, Spoil::missing, Spoil::older})
    {
        SCOPED_TRACE(static_cast<int>(spoil));
        ASSERT_TRUE(engine->saveIndexImage().ok());
        engine.reset();
        // Stream and part number together form the key of the table, so renaming range 1 straight
        // to 2 would collide with the existing rows. Range 1 therefore waits under the name x.
        // Each range stays undamaged and only the order is wrong.
        if (spoil == Spoil::swapped)
            changeImage("UPDATE parts SET stream = replace(stream, '|1', '|x') WHERE stream LIKE '%/k_1|1'; "
                        "UPDATE parts SET stream = replace(stream, '|2', '|1') WHERE stream LIKE '%/k_1|2'; "
                        "UPDATE parts SET stream = replace(stream, '|x', '|2') WHERE stream LIKE '%/k_1|x'");
        else if (spoil == Spoil::missing)
            changeImage("DELETE FROM parts WHERE stream LIKE '%/k_1|3'");
        else
            olderLayout();
        restartExpecting(false, expected);
        // A rejected image must stay rejected at the next start, and the indexes rebuilt then have
        // to agree again.
        reopen();
        EXPECT_FALSE(engine->indexesFromImage());
        EXPECT_EQ(answers(), expected);
    }
}

TEST_F(IndexImageTest, AFailedWriteLeavesTheImageValid)
{
    populate();
    ASSERT_TRUE(engine->saveIndexImage().ok());
    // Makes the insert below fail in storage. The data then still equals what the image describes,
    // so the image has to remain current.
    engine->injectStorageFailure(1);
    Document doc = json(R"({"_id": 1000, "k": "new", "t": "thunder"})");
    EXPECT_NE(coll->insert(doc.get(), nullptr).code, 0);
    EXPECT_TRUE(engine->indexImageCurrent());
    const auto before = answers();
    restartExpecting(true, before);
    // The document must be missing after the restart too, so neither the data nor the change log
    // kept a trace of it.
    EXPECT_TRUE(findIds(R"({"_id": 1000})").empty());
}

TEST_F(IndexImageTest, TheSaverTakesAnImageOnceWritesPause)
{
    populate();
    engine->startIndexImageSaver(std::chrono::milliseconds(50), 0);
    auto waitForImage = [this] {
        // Looks up to 500 times with 10 ms between, about five seconds, and returns as soon as the
        // image is current, so a fast machine does not wait for the full time.
        for (int i = 0; i < 500 && !engine->indexImageCurrent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return engine->indexImageCurrent();
    };
    ASSERT_TRUE(waitForImage());
    updateAll(R"({"_id": 50})", R"({"$set": {"t": "thunder and lightning"}})");
    EXPECT_FALSE(engine->indexImageCurrent());
    ASSERT_TRUE(waitForImage());
    const auto expected = answers();
    restartExpecting(true, expected);
}

TEST_F(IndexImageTest, SmallCataloguesAreNotImaged)
{
    populate();
    // The 289 documents are far below the 100000 passed in. Skipping the image counts as success,
    // so the status is ok although no file appears.
    ASSERT_TRUE(engine->saveIndexImage(100000).ok());
    EXPECT_FALSE(engine->indexImageCurrent());
    EXPECT_FALSE(std::filesystem::exists(imageFile()));
}

TEST_F(IndexImageTest, LargeCollectionsLoadInPartsInNaturalOrder)
{
    // enough documents for the load to be split over several readers, with
    // gaps in the row numbers where documents were removed
    std::vector<std::string> docs;
    for (int i = 0; i < 90000; ++i) docs.push_back("{\"_id\": " + std::to_string(i) + ", \"v\": " + std::to_string(i % 1000) + "}");
    insertAll(docs);
    // Removes 5000 and 7000 documents by range and 78 more by v, since 12 of the 90 with v 999 lie
    // in those ranges. That makes 12078 and leaves 77922.
    const int64_t deleted = removeWhere(R"({"$or": [{"_id": {"$lt": 5000}}, {"_id": {"$gte": 40000, "$lt": 47000}}, {"v": 999}]})");
    const std::vector<int> before = findIds("{}");
    ASSERT_EQ(before.size(), 90000u - static_cast<size_t>(deleted));

    reopen();
    // Without a sort, the documents come in natural order, so comparing the lists shows whether
    // the separately loaded pieces were joined in the right sequence.
    EXPECT_EQ(findIds("{}"), before);
    EXPECT_EQ(coll->documentCount(), static_cast<int64_t>(before.size()));
    insertAll({R"({"_id": -1})"});
    // A document inserted after the load must come last in natural order. Read backwards, it is
    // followed by the highest surviving id, 89998, because 89999 has v 999.
    const std::vector<int> last = findIds("{}", R"({"$natural": -1})", 0, 2);
    EXPECT_EQ(last, (std::vector<int>{-1, before.back()}));
}

TEST_F(IndexImageTest, FirstValuesCountedInRangesMatchTheWholeIndex)
{
    // runs of one first value (in keys of other bytes: 1 and 1.0, other
    // second values) that ranges of every size cut at every place
    Document definition = json(R"({"key": {"a": 1, "b": -1}, "name": "a_1_b_-1"})");
    Status st;
    auto original = Index::fromSpec(definition.get(), st);
    ASSERT_TRUE(original) << st.message;
    std::vector<std::string> keys;
    // The array adds keys for 7, 8 and 1, so the first value 1 has five entries and the twelve
    // documents make fourteen. The repeated "x" and "y" documents give equal keys that differ only
    // in row number.
    const char* docs[] = {R"({"a": 1, "b": 1})", R"({"a": 1, "b": 2})", R"({"a": 1.0, "b": 3})", R"({"a": 1})",
                          R"({"a": 2, "b": 1})", R"({"a": 2.0, "b": 1})", R"({"a": "x"})", R"({"a": "x"})",
                          R"({"a": [7, 8, 1], "b": 5})", R"({"b": 1})", R"({"a": "y", "b": 0})", R"({"a": "y", "b": 0})"};
    int64_t rowid = 0;
    for (const char* doc : docs)
    {
        Document d = json(doc);
        original->keysFor(bson_get_data(d.get()), d.get()->len, keys);
        original->add(++rowid, keys);
    }
    ASSERT_EQ(original->distinctFirstValues(), 7u); // null, 1, 2, 7, 8, "x" and "y"
    const uint64_t rangeEntries = Index::imageRangeEntries;
    struct Restore
    {
        ~Restore() { Index::imageRangeEntries = value; }
        uint64_t value;
    } restore{rangeEntries};
    // With 2 entries a range, the five entries for the value 1 spread over at least three ranges
    // and must still count once. With 100, all entries fit into one range.
    for (uint64_t perRange : {1u, 2u, 3u, 4u, 5u, 100u})
    {
        SCOPED_TRACE(perRange);
        Index::imageRangeEntries = perRange;
        // The table is created anew each round, which would fail on the file left by the previous
        // one.
        std::filesystem::remove(imageFile());
        sqlite3* image = nullptr;
        ASSERT_EQ(sqlite3_open(imageFile().c_str(), &image), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(image, "CREATE TABLE parts (stream TEXT NOT NULL, part INTEGER NOT NULL, data BLOB NOT NULL, "
                                      "sum INTEGER NOT NULL, PRIMARY KEY(stream, part))",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The test takes the engine's place here: it creates the table, passes the stream name
        // itself, and gives a callback that answers true to every call.
        ASSERT_TRUE(original->writeImage(image, "1/a_1_b_-1", [](int64_t, uint32_t) { return true; }).ok());
        sqlite3_close(image);
        auto restored = Index::fromSpec(definition.get(), st);
        ASSERT_TRUE(restored->readImage(imageFile(), "1/a_1_b_-1"));
        EXPECT_EQ(restored->entryCount(), original->entryCount());
        // Adding up the distinct values of each range would count a value twice when a border cuts
        // its run, so the restored total is compared with that of the index built entry by entry.
        EXPECT_EQ(restored->distinctFirstValues(), original->distinctFirstValues());
    }
}

} // namespace
} // namespace docserver::test

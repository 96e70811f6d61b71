/*
 * Drives LocalSource block by block against a test database and checks what its callers are told.
 * A search starts with setQuery, which cancels the old one, and goes on with nextBlock, which asks
 * for up to 50 sounds and keeps the message loop running until the callback has answered. The fake
 * refresher stands in for the web API and can hold back its reply, so that a test decides when
 * cloud sounds arrive. The tests cover the end of the cursor, pooled clients being given back,
 * cancelling, missing parts and driver errors. The last one runs the source through
 * MarlSearchManager.
 */
#include "FindSoundsAsyncJob.h"
#include "LocalSource.h"
#include "SearchFieldParser.h"
#include "SearchServerFixture.h"

#include <LogCapture.h>
#include <MarlDatabaseTestAccess.h>
#include <Remapper.h>

using namespace harkwell::test;
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
/** Refreshes cloud sounds with a title of its own, at once or when told. */
struct FakeRefresher : CloudSoundRefresher
{
    TimerDeleteThreadJobBase* refreshSounds (const juce::Array<MarlSound>& sounds, std::function<void (juce::Array<MarlSound>)> reply) override
    {
        ++requests;
        juce::Array<MarlSound> refreshed;
        for (const auto& s : sounds)
        {
            MarlSound fresh;
            fresh.setProperty ("soundID", s.getSoundId());
            fresh.setProperty ("name", "refreshed " + s.getSoundId());
            refreshed.add (fresh);
        }
        // Both values are captured by copy, so the reply can still be run long after this call has
        // returned.
        pendingReply = [reply, refreshed] { reply (refreshed); };
        if (answerAtOnce)
        {
            // The slot is emptied before the reply runs, so a reply that leads to another refresh
            // does not have its new pendingReply wiped afterwards.
            std::exchange (pendingReply, nullptr)();
            return nullptr;
        }
        // A job is returned only while the reply is outstanding. After an immediate answer the
        // result is null, as there is nothing left to withdraw.
        return &job;
    }

    // Only counts. The pending reply is kept on purpose, so that a test can still deliver it after
    // the withdrawal, as a late answer from the network would be.
    void withdraw (TimerDeleteThreadJobBase*) override { ++withdrawals; }

    struct Job : TimerDeleteThreadJobBase
    {
        JobStatus runJob() override { return jobHasFinished; }
    } job;
    bool answerAtOnce = true;
    std::function<void()> pendingReply;
    int requests = 0;
    int withdrawals = 0;
};

struct Answer
{
    // In these tests 0 comes with a block, also with the empty one that ends a failed search. 1
    // means cancelled or database not ready, and 2 means that there is no refresher. nextBlock
    // puts -99 here when no answer came in time.
    int status;
    juce::Array<MarlSound> sounds;
};

class LocalSourceTest : public SearchServerTest
{
protected:
    void SetUp() override
    {
        SearchServerTest::SetUp();
        if (IsSkipped())
            return;
        // Built only after the base SetUp, because it is given the address of the fixture's
        // database.
        source = std::make_unique<LocalSource> (&refresher, &db());
        source->enabled = true;
    }

    void TearDown() override
    {
        // The source holds pointers to the database and the refresher, so it goes before the base
        // class takes the database down.
        source.reset();
        SearchServerTest::TearDown();
    }

    void insertSounds (int n, const char* word = "rain")
    {
        std::vector<bsoncxx::document::value> docs;
        // Names and paths are numbered from 0, so a test can delete single sounds by name later.
        // The word stands between spaces, as the word searches need it.
        for (int i = 0; i < n; ++i)
            docs.push_back (make_document (kvp ("marlUUID", "s" + std::to_string (i)), kvp ("userId", StoreTestServer::userId),
                                           kvp ("filePath", "/sfx/" + std::to_string (i) + ".wav"), kvp ("searchable", std::string ("file ") + word + " ")));
        sounds().insert_many (docs);
    }

    void setQuery (const char* typed)
    {
        // The order counts: the running search is stopped, and a pending refresh withdrawn, before
        // the query is replaced. finished is cleared last because the previous query may have run
        // to its end.
        source->cancelSearch();
        source->query = SearchFieldParser::queryFromText ({}, typed);
        source->finished = false;
    }

    /** Asks for a block and waits for its answer. */
    Answer nextBlock (int timeoutMs = 15000)
    {
        std::optional<Answer> answer;
        source->getNextBlock (50, [&answer] (int status, juce::Array<MarlSound> s) { answer = Answer { status, s }; });
        EXPECT_TRUE (pumpUntil ([&] { return answer.has_value(); }, timeoutMs));
        // On a timeout the status is -99, which no test expects, so the caller's own check fails
        // too.
        return answer.value_or (Answer { -99, {} });
    }

    FakeRefresher refresher;
    std::unique_ptr<LocalSource> source;
};
} // namespace

TEST_F (LocalSourceTest, BlocksOfFiftyUntilTheCursorRunsOut)
{
    insertSounds (120);
    setQuery ("rain");
    std::vector<int> sizes;
    for (int i = 0; i < 3; ++i)
    {
        const auto a = nextBlock();
        EXPECT_EQ (a.status, 0);
        sizes.push_back (a.sounds.size());
        // The 120 sounds come as 50, 50 and 20. Only the short third block shows that the cursor
        // has run out, so finished must still be false after the first two.
        EXPECT_EQ (source->finished, i == 2);
    }
    EXPECT_EQ (sizes, (std::vector<int> { 50, 50, 20 }));

    // Exactly 100: the third request answers an empty block, which finishes.
    for (int i = 100; i < 120; ++i)
        sounds().delete_one (make_document (kvp ("marlUUID", "s" + std::to_string (i))));
    setQuery ("rain");
    sizes.clear();
    // With 100 sounds left the second block is full, and the source cannot tell from it that
    // nothing follows.
    for (int i = 0; i < 3; ++i)
        sizes.push_back (nextBlock().sounds.size());
    EXPECT_EQ (sizes, (std::vector<int> { 50, 50, 0 }));
    EXPECT_TRUE (source->finished);

    // Local sounds carry the local source's id; no request goes to the web API.
    setQuery ("rain");
    const auto a = nextBlock();
    EXPECT_EQ (a.sounds[0].getProperty ("sourceId").toString(), "localDatabaseSource");
    EXPECT_EQ (refresher.requests, 0);
}

TEST_F (LocalSourceTest, QueriesReplacedBetweenBlocksGiveTheirClientsBack)
{
    // Each query keeps its cursor and pooled client after its first block;
    // replacing it lets them go after the replacing call. More replacements
    // than the pool holds clients must neither starve a search nor leave a
    // client or a job behind.
    insertSounds (120);
    // Counts the clients that can be had right now by taking them until the pool refuses. They go
    // back at the end of the inner block; otherwise the searches below would find the pool empty.
    int free = 0;
    {
        std::vector<mongocxx::pool::entry> held;
        while (auto entry = db().getPool()->try_acquire())
            held.push_back (std::move (*entry));
        free = static_cast<int> (held.size());
    }
    ASSERT_GT (free, 0);
    for (int i = 0; i < free + 5; ++i)
    {
        // Alternates the bare word with the quoted one, which is sent as $text, so both kinds of
        // query have to give their client back.
        setQuery (i % 2 == 0 ? "rain" : "\"rain\"");
        // Five seconds is less than the roughly ten a search waits for a pooled client, so a
        // starved pool fails here instead of only slowing the test.
        const auto a = nextBlock (5000);
        ASSERT_EQ (a.status, 0) << "query " << i;
        ASSERT_EQ (a.sounds.size(), 50) << "query " << i;
    }
    // Replaces the last query without asking for a block, so no cursor should be left open when
    // the clients are counted again.
    setQuery ("rain");
    EXPECT_TRUE (pumpUntil ([&] { return MarlDatabaseTestAccess::numFindsHeld (db()) == 0; }, 5000));
    std::vector<mongocxx::pool::entry> held;
    while (auto entry = db().getPool()->try_acquire())
        held.push_back (std::move (*entry));
    EXPECT_EQ (static_cast<int> (held.size()), free);
}

TEST_F (LocalSourceTest, ASecondRequestWhileABlockIsReadIsIgnored)
{
    insertSounds (60);
    setQuery ("rain");
    int answers = 0;
    source->getNextBlock (50, [&answers] (int, juce::Array<MarlSound>) { ++answers; });
    // Adds 100 rather than 1, so a wrongly answered second request shows up as 100 or 101 and
    // cannot be mistaken for the first.
    source->getNextBlock (50, [&answers] (int, juce::Array<MarlSound>) { answers += 100; });
    ASSERT_TRUE (pumpUntil ([&] { return answers > 0; }));
    // Gives a late second answer some time to arrive before the count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (answers, 1);
}

TEST_F (LocalSourceTest, CancelWhileReadingAnswersStatusOne)
{
    insertSounds (500);
    setQuery ("rain");
    std::optional<int> status;
    source->getNextBlock (50, [&status] (int s, juce::Array<MarlSound>) { status = s; });
    // The find is already registered when getNextBlock returns, so it can be looked up without
    // running the message loop.
    auto* job = db().getCurrentFind();
    ASSERT_NE (job, nullptr);
    source->cancelSearch();
    // The database forgets the find at once, while the callback with status 1 comes later through
    // the message loop.
    EXPECT_EQ (db().getCurrentFind(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return status.has_value(); }));
    EXPECT_EQ (*status, 1);
    // A cancelled search has not reached its end, so finished stays false.
    EXPECT_FALSE (source->finished);
    // The stopped job goes with the pool's next sweep.
    EXPECT_TRUE (pumpUntil ([&] { return MarlDatabaseTestAccess::numFindsHeld (db()) == 0; }, 5000));

    // The next query runs on a new job.
    setQuery ("rain");
    EXPECT_EQ (nextBlock().sounds.size(), 50);
}

TEST_F (LocalSourceTest, NotReadyMissingClientOrDatabase)
{
    insertSounds (3);
    setQuery ("rain");
    // A database that is not ready answers 1 and leaves finished false, so the same request can be
    // made again later. The state is set back below for the rest of the test.
    MarlDatabaseTestAccess::initState (db()) = MarlDatabase::initStateWaitingMemoryAdjustment;
    EXPECT_EQ (nextBlock().status, 1);
    EXPECT_FALSE (source->finished);
    MarlDatabaseTestAccess::initState (db()) = MarlDatabase::initStateCompleted;

    LocalSource noClient (nullptr, &db());
    std::optional<int> status;
    noClient.getNextBlock (50, [&status] (int s, juce::Array<MarlSound>) { status = s; });
    // No message loop runs between the call and this check: without a refresher the answer comes
    // from inside getNextBlock.
    EXPECT_EQ (status.value_or (-1), 2);
    EXPECT_TRUE (noClient.finished);

    LocalSource noDatabase (&refresher, nullptr);
    noDatabase.getNextBlock (50, [&status] (int s, juce::Array<MarlSound>) { status = s; });
    // status still held 2 from the source before, so reading 0 proves that this callback ran as
    // well.
    EXPECT_EQ (status.value_or (-1), 0);
    EXPECT_TRUE (noDatabase.finished);
}

TEST_F (LocalSourceTest, DriverErrorEndsTheSearchWithAnEmptyBlock)
{
    records::test::LogCapture log;
    insertSounds (3);
    // Without its text index the server refuses $text.
    {
        // The inner block returns this client to the pool before the search asks for one.
        auto entry = db().getPool()->acquire();
        (*entry).database (db().getCurrentDatabaseName().toStdString()).run_command (make_document (kvp ("dropIndexes", "sounds"), kvp ("index", "searchable_text")));
    }
    // The quotes matter: they turn the word into a $text query, which needs the index just
    // dropped.
    setQuery ("\"rain\"");
    const auto a = nextBlock();
    // Callers see an ordinary empty last block; the failure itself is only visible in the log.
    EXPECT_EQ (a.status, 0);
    EXPECT_EQ (a.sounds.size(), 0);
    EXPECT_TRUE (source->finished);
    EXPECT_EQ (log.count ("Error while running search query.Database Failure: "), 1);
}

TEST_F (LocalSourceTest, StarvedPoolEndsTheSearchWithinTenSeconds)
{
    records::test::LogCapture log;
    insertSounds (3);
    std::vector<mongocxx::pool::entry> held;
    // Takes every client and keeps it, so the search has to wait until its own time limit.
    while (auto entry = db().getPool()->try_acquire())
        held.push_back (std::move (*entry));
    setQuery ("rain");
    const auto start = juce::Time::getMillisecondCounter();
    const auto a = nextBlock (20000);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    held.clear();
    EXPECT_EQ (a.status, 0);
    EXPECT_EQ (a.sounds.size(), 0);
    EXPECT_TRUE (source->finished);
    // The lower bound shows that the search really waited for a client instead of giving up at
    // once, the upper one that it did not wait much beyond ten seconds.
    EXPECT_GE (elapsed, 9500u);
    EXPECT_LE (elapsed, 12000u);
    EXPECT_EQ (log.count ("Timed out acquiring mongo client from pool (pool starved). Failing this search gracefully."), 1);
}

TEST_F (LocalSourceTest, CloudSoundsAreRefreshedBeforeTheBlockIsAnswered)
{
    // A cloud sound has a soundID and "Cloud" as its path. It is inserted first and is therefore
    // expected at index 0, with the local sound behind it.
    sounds().insert_one (make_document (kvp ("marlUUID", "c1"), kvp ("soundID", "c1"), kvp ("userId", StoreTestServer::userId),
                                        kvp ("filePath", "Cloud"), kvp ("name", "stored"), kvp ("searchable", "file rain ")));
    insertSounds (1);
    refresher.answerAtOnce = false;
    setQuery ("rain");
    std::optional<Answer> answer;
    source->getNextBlock (50, [&answer] (int status, juce::Array<MarlSound> s) { answer = Answer { status, s }; });
    // A pending reply means that the block has been read and its cloud sounds handed over, yet the
    // caller must not have been answered.
    ASSERT_TRUE (pumpUntil ([&] { return refresher.pendingReply != nullptr; }));
    EXPECT_FALSE (answer.has_value());
    // Still refreshing: a further request is ignored.
    source->getNextBlock (50, [] (int, juce::Array<MarlSound>) { FAIL(); });
    std::exchange (refresher.pendingReply, nullptr)();
    // The answer is given from inside the reply, so no message loop is needed here.
    ASSERT_TRUE (answer.has_value());
    ASSERT_EQ (answer->sounds.size(), 2);
    EXPECT_EQ (answer->sounds[0].getProperty ("name").toString(), "refreshed c1");
    EXPECT_EQ (answer->sounds[1].getProperty ("sourceId").toString(), "localDatabaseSource");
    EXPECT_TRUE (source->finished);

    // A refresh that answers after its query was cancelled changes nothing.
    setQuery ("rain");
    answer.reset();
    source->getNextBlock (50, [&answer] (int status, juce::Array<MarlSound> s) { answer = Answer { status, s }; });
    ASSERT_TRUE (pumpUntil ([&] { return refresher.pendingReply != nullptr; }));
    setQuery ("rain");
    EXPECT_EQ (refresher.withdrawals, 1);
    std::exchange (refresher.pendingReply, nullptr)();
    // Two sounds are fewer than 50 and would have ended the old search, so a late reply that was
    // still accepted would set finished on the new query.
    EXPECT_FALSE (source->finished);
}

TEST_F (LocalSourceTest, ThroughTheManager)
{
    insertSounds (70);
    Remapper remapper;
    MarlSearchManager manager;
    manager.remapper = &remapper;
    RecordingListener listener;
    manager.addListener (&listener);
    auto* local = new LocalSource (&refresher, &db());
    local->enabled = true;
    manager.sources.add (local);

    manager.resetSearchQuery (SearchFieldParser::queryFromText ({}, "rain"));
    manager.getNextBlock();
    ASSERT_TRUE (pumpUntil ([&] { return listener.readies == 1; }));
    EXPECT_EQ (listener.lastResults.size(), 50);
    manager.getNextBlock();
    ASSERT_TRUE (pumpUntil ([&] { return listener.readies == 2; }));
    // The manager collects blocks: the list holds the first 50 and the 20 that followed.
    EXPECT_EQ (listener.lastResults.size(), 70);
    EXPECT_TRUE (local->finished);

    // A new query while a block is read: the old answer never reaches the list.
    manager.resetSearchQuery (SearchFieldParser::queryFromText ({}, "rain"));
    manager.getNextBlock();
    manager.resetSearchQuery (SearchFieldParser::queryFromText ({}, "nothing"));
    manager.getNextBlock();
    // Only one more ready may come, the one for "nothing". The pause after it leaves time for a
    // stray answer with "rain" sounds, which would fill the empty list.
    ASSERT_TRUE (pumpUntil ([&] { return listener.readies == 3; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (manager.results.size(), 0);
    manager.sources.clear();
    // The updater thread must have ended before the remapper is destroyed at the end of this test.
    remapper.updater.stopThread (2000);
}

#include "SearchTestSupport.h"

#include <LogCapture.h>
#include <Remapper.h>

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
class SearchManagerTest : public ::testing::Test
{
protected:
    SearchManagerTest()
    {
        juce::MessageManager::getInstance();
        manager.remapper = &remapper;
        manager.addListener (&listener);
    }

    ~SearchManagerTest() override { remapper.updater.stopThread (2000); }

    FakeSource& addSource (const juce::String& id, bool enabled = true)
    {
        return *static_cast<FakeSource*> (manager.sources.add (new FakeSource (id, enabled)));
    }

    juce::StringArray resultIds() const
    {
        juce::StringArray ids;
        for (const auto& s : listener.lastResults)
            ids.add (s.getProperty ("marlUUID").toString() + "@" + s.getProperty ("sourceId").toString());
        return ids;
    }

    Remapper remapper;
    MarlSearchManager manager;
    RecordingListener listener;
};
} // namespace

TEST_F (SearchManagerTest, NoEnabledSourceAnswersEmptyAtOnce)
{
    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    EXPECT_EQ (listener.starts, 1);
    EXPECT_EQ (listener.readies, 1);

    auto& disabled = addSource ("local", false);
    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    EXPECT_EQ (listener.starts, 2);
    EXPECT_EQ (listener.readies, 2);
    EXPECT_EQ (disabled.requests, 0);

    // Enabled but finished sources: the start only, nothing else.
    disabled.enabled = true;
    manager.resetSearchQuery ({});
    disabled.finished = true;
    manager.getNextBlock (0);
    manager.getNextBlock (0);
    EXPECT_EQ (listener.starts, 3);
    EXPECT_EQ (listener.readies, 2);
    EXPECT_EQ (disabled.requests, 0);
}

TEST_F (SearchManagerTest, ResetHandsEachSourceItsFiltersAndCancels)
{
    auto& local = addSource (Search::SourceId::Local);
    auto& cloud = addSource ("holt");
    Search::Query q;
    q.addFilter ({ Search::Filter::Collection, "collectionId", { "a" }, Search::SourceId::All, "All" });
    q.addFilter ({ Search::Filter::Import, "maintenanceTransaction", { "t" }, Search::SourceId::Local, "Import" });
    q.addFilter ({ Search::Filter::Collection, "collectionId", { "c" }, "holt", "Cloud" });
    local.finished = cloud.finished = true;
    manager.resetSearchQuery (q);

    EXPECT_EQ (local.cancels, 1);
    EXPECT_EQ (cloud.cancels, 1);
    EXPECT_FALSE (local.finished);
    EXPECT_FALSE (cloud.finished);
    ASSERT_EQ (local.query.filters.size(), 2u);
    EXPECT_EQ (local.query.filters[1].sourceId, Search::SourceId::Local);
    ASSERT_EQ (cloud.query.filters.size(), 2u);
    EXPECT_EQ (cloud.query.filters[1].sourceId, "holt");
    EXPECT_EQ (manager.query.filters.size(), 3u);
}

// A growing result array moved every row inside one block's append (over
// 100 ms at a million rows); the rows delivered stay where they are, and each
// id is still shown once.
TEST_F (SearchManagerTest, AppendedBlocksNeitherMoveTheRowsShownNorRepeatAnId)
{
    manager.removeListener (&listener);
    auto& local = addSource (Search::SourceId::Local);
    manager.resetSearchQuery ({});

    const MarlSound* first = nullptr;
    for (int block = 0; block < 400; ++block)
    {
        manager.getNextBlock (0);
        juce::Array<MarlSound> sounds;
        for (int i = 0; i < 50; ++i)
            sounds.add (soundWithId ("id" + juce::String (block * 50 + i)));
        if (block > 0)
            sounds.add (soundWithId ("id" + juce::String (block * 50 - 7))); // delivered in the block before
        local.answer (0, std::move (sounds));

        if (first == nullptr)
            first = &manager.results.getReference (0);
        ASSERT_EQ (&manager.results.getReference (0), first) << "block " << block;
    }
    EXPECT_EQ (manager.results.size(), 20000);
    EXPECT_EQ (manager.deliveredIds.size(), 20000);
    EXPECT_EQ (manager.results.getReference (19999).getProperty ("marlUUID").toString(), "id19999");

    // A new search starts empty and delivers the same ids again.
    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    local.answer (0, { soundWithId ("id1"), soundWithId ("id1") });
    EXPECT_EQ (manager.results.size(), 1);
}

TEST_F (SearchManagerTest, OldRowsAreFreedOnceTheNewQueryHasAnAnswerOrAtTheNextReset)
{
    // A cloud source: the path remapper, which holds the trees it walks,
    // follows only local answers.
    manager.removeListener (&listener);
    auto& cloud = addSource ("holt");
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    cloud.answer (0, { soundWithId ("a") });
    const auto old = manager.results.getReference (0).getMetadataTree();
    const auto* firstRows = manager.results.getRawDataPointer();
    const auto* firstIds = manager.deliveredIds.strings.getRawDataPointer();
    ASSERT_EQ (old.getReferenceCount(), 2); // here and the manager's row

    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    pump();
    EXPECT_EQ (manager.results.size(), 0);
    EXPECT_EQ (old.getReferenceCount(), 2) << "kept until the new query's first answer";
    cloud.answer (0, { soundWithId ("b") });
    pump();
    EXPECT_EQ (old.getReferenceCount(), 1);

    // A query replaced before any answer: the rows before it go at that reset.
    const auto unanswered = manager.results.getReference (0).getMetadataTree();
    manager.resetSearchQuery ({});
    // The first query's arrays, emptied, come back with their room.
    EXPECT_EQ (manager.results.getRawDataPointer(), firstRows);
    EXPECT_EQ (manager.deliveredIds.strings.getRawDataPointer(), firstIds);
    manager.resetSearchQuery ({});
    pump();
    EXPECT_EQ (unanswered.getReferenceCount(), 1);

    // Rows of the arrays taken again are freed all the same.
    manager.getNextBlock (0);
    cloud.answer (0, { soundWithId ("c") });
    const auto reused = manager.results.getReference (0).getMetadataTree();
    manager.resetSearchQuery ({});
    EXPECT_EQ (manager.results.size(), 0);
    manager.getNextBlock (0);
    cloud.answer (0, {});
    pump();
    EXPECT_EQ (reused.getReferenceCount(), 1);
    EXPECT_EQ (manager.results.size(), 0);
}

TEST_F (SearchManagerTest, MergesAnswersSkippingDeliveredIdsAndStaleOrFailedAnswers)
{
    records::test::LogCapture log;
    auto& local = addSource (Search::SourceId::Local);
    auto& cloud = addSource ("holt");
    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    manager.getNextBlock (0); // a second request does not start the search again
    EXPECT_EQ (listener.starts, 1);
    EXPECT_EQ (local.lastBlockSize, 50);

    local.answer (0, { soundWithId ("a"), soundWithId ("b"), soundWithId (""), soundWithId ("") });
    EXPECT_EQ (resultIds().joinIntoString (","), "a@localDatabaseSource,b@localDatabaseSource,@localDatabaseSource,@localDatabaseSource");

    // The same sound from another source is merged once, with the first source's id;
    // a sound without an id never counts as delivered.
    cloud.answer (-1, { soundWithId ("b"), soundWithId ("c"), soundWithId ("") });
    EXPECT_EQ (resultIds().joinIntoString (","),
               "a@localDatabaseSource,b@localDatabaseSource,@localDatabaseSource,@localDatabaseSource,c@holt,@holt");
    EXPECT_EQ (manager.deliveredIds.joinIntoString (","), "a,b,c");
    EXPECT_EQ (listener.readies, 2);

    // A failure changes nothing and calls no listener.
    manager.getNextBlock (0);
    cloud.answer (2, { soundWithId ("d") });
    EXPECT_EQ (listener.readies, 2);
    EXPECT_EQ (log.count ("An error occurred: response status: 2"), 1);

    // An answer of the previous query is dropped.
    manager.resetSearchQuery ({});
    local.answer (0, { soundWithId ("x") });
    EXPECT_EQ (listener.readies, 2);
    EXPECT_EQ (manager.results.size(), 0);
    EXPECT_EQ (log.count ("request hash does not match but was not cancelled!"), 1);

    // An empty answer still tells the listeners.
    manager.getNextBlock (0);
    cloud.answer (0, {});
    EXPECT_EQ (listener.readies, 3);
}

TEST_F (SearchManagerTest, AnswerOfARemovedSourceIsIgnored)
{
    auto& local = addSource (Search::SourceId::Local);
    manager.resetSearchQuery ({});
    manager.getNextBlock (0);
    auto callback = std::move (local.pending);
    manager.sources.clear();
    callback (0, { soundWithId ("a") });
    EXPECT_EQ (manager.results.size(), 0);
}

TEST_F (SearchManagerTest, PathRemapperFollowsOnlyTheFirstLocalAnswer)
{
    auto& local = addSource (Search::SourceId::Local);
    auto& cloud = addSource ("holt");
    remapper.updater.index = 7;
    manager.resetSearchQuery ({});
    EXPECT_TRUE (remapper.updater.paused.load());
    EXPECT_EQ (remapper.updater.index.load(), 0);
    EXPECT_EQ (remapper.updater.limit.load(), -1);

    manager.getNextBlock (0);
    cloud.answer (0, { soundWithId ("c") });
    EXPECT_TRUE (remapper.updater.paused.load());
    EXPECT_FALSE (remapper.updater.isThreadRunning());

    local.answer (0, { soundWithId ("a") });
    EXPECT_FALSE (remapper.updater.paused.load());
    EXPECT_EQ (remapper.updater.limit.load(), 50);
    EXPECT_EQ (remapper.updater.results.load(), &manager.results);

    // A later local block leaves the updater's range alone.
    remapper.updater.limit = 3;
    manager.getNextBlock (0);
    local.answer (0, { soundWithId ("b") });
    EXPECT_EQ (remapper.updater.limit.load(), 3);
}

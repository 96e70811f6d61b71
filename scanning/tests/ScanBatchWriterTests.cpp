#include "DatabaseFieldNames.h"
#include "InMemoryCatalogue.h"
#include "ScanBatchWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace scanning::test;

namespace
{
MarlSound sound (int i)
{
    MarlSound s;
    s.setProperty (metadata::uuid, "uuid-" + juce::String (i));
    s.setProperty (metadata::filePath, "/lib/" + juce::String (i) + ".wav");
    s.setProperty (metadata::userId, "system");
    return s;
}
} // namespace

TEST (ScanBatchWriter, WritesFullBatchesBehindTheScannerAndLeavesTheRestForTheFinalFlush)
{
    InMemoryCatalogue catalogue;
    {
        ScanBatchWriter writer (catalogue, 100);
        for (int i = 0; i < 450; ++i)
            writer.add (sound (i));
        EXPECT_TRUE (writer.finish());
    }
    // four batches stored by the writer, the last 50 queued for the scanner's flush
    EXPECT_EQ (catalogue.numFlushes.load(), 4);
    EXPECT_EQ (catalogue.getSounds().size(), 400);
    EXPECT_EQ (catalogue.getNumQueued(), 50);
    ASSERT_TRUE (catalogue.flushToMongo (catalogue.getCurrentDatabaseName()));
    const auto stored = catalogue.getSounds();
    ASSERT_EQ (stored.size(), 450);
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_EQ (stored[i].getProperty (metadata::filePath).toString(), "/lib/" + juce::String (i) + ".wav");
}

TEST (ScanBatchWriter, AFailedBatchIsReported)
{
    InMemoryCatalogue catalogue;
    catalogue.failFlushes = true;
    ScanBatchWriter writer (catalogue, 10);
    for (int i = 0; i < 25; ++i)
        writer.add (sound (i));
    EXPECT_FALSE (writer.finish());
    EXPECT_EQ (catalogue.numFlushes.load(), 2);
    EXPECT_EQ (catalogue.getNumQueued(), 5);
}

namespace
{
/** Notes the size of every flush; each flush can be made to take a while, as
    a busy catalogue's does. */
struct SlowCatalogue : InMemoryCatalogue
{
    bool flushToMongo (const juce::String& name) override
    {
        flushSizes.push_back (getNumQueued());
        std::this_thread::sleep_for (flushTime);
        return InMemoryCatalogue::flushToMongo (name);
    }
    std::vector<int> flushSizes; // written by the writer thread only
    std::chrono::milliseconds flushTime { 0 };
};
} // namespace

TEST (ScanBatchWriter, AnIdleWriterTakesTheSmallestBatchWithoutWaitingForAFullOne)
{
    SlowCatalogue catalogue;
    ScanBatchWriter writer (catalogue, 1000, 10);
    for (int i = 0; i < 10; ++i)
        writer.add (sound (i));
    // the catalogue stores the first ten while the scanner reads on
    for (int wait = 0; wait < 500 && catalogue.numFlushes.load() == 0; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (catalogue.numFlushes.load(), 1);
    EXPECT_TRUE (writer.finish());
    EXPECT_EQ (catalogue.getSounds().size(), 10);
}

TEST (ScanBatchWriter, BatchesOfAnySizeUpToTheLimitStoreEveryRecordOnceInOrder)
{
    // A slow catalogue: the scanner collects while each batch is stored, and
    // the writer takes what was collected, never more than the batch size.
    SlowCatalogue catalogue;
    catalogue.flushTime = std::chrono::milliseconds (20);
    {
        ScanBatchWriter writer (catalogue, 100, 10);
        for (int i = 0; i < 1000; ++i)
        {
            writer.add (sound (i));
            if (i % 50 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_TRUE (writer.finish());
    }
    ASSERT_TRUE (catalogue.flushToMongo (catalogue.getCurrentDatabaseName()));
    for (size_t i = 0; i + 1 < catalogue.flushSizes.size(); ++i)
    {
        EXPECT_GE (catalogue.flushSizes[i], 10) << i;
        EXPECT_LE (catalogue.flushSizes[i], 100) << i;
    }
    const auto stored = catalogue.getSounds();
    ASSERT_EQ (stored.size(), 1000);
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_EQ (stored[i].getProperty (metadata::filePath).toString(), "/lib/" + juce::String (i) + ".wav") << i;
}

namespace
{
/** Keeps the records handed over as they are, sharing their trees, as the
    application's store queue does; a failed flush keeps them queued for the
    next one, and a flush stores copies of what the trees hold then. */
struct SharingCatalogue : InMemoryCatalogue
{
    void addQueuedSound (const MarlSound& s) override
    {
        const std::lock_guard<std::mutex> l (queueLock);
        MarlSound shared;
        shared = s;
        queued.push_back (std::move (shared));
    }
    void addQueuedSounds (std::vector<MarlSound>& batch) override
    {
        const std::lock_guard<std::mutex> l (queueLock);
        for (auto& s : batch)
            queued.push_back (std::move (s));
    }
    bool flushToMongo (const juce::String&) override
    {
        const std::lock_guard<std::mutex> l (queueLock);
        if (++flushes <= failingFlushes)
            return false;
        // what the writer's side does meanwhile has time to happen
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        for (auto& s : queued)
            stored.push_back (s.getMetadataTree().createCopy());
        queued.clear();
        return true;
    }
    std::mutex queueLock;
    std::vector<MarlSound> queued;
    std::vector<juce::ValueTree> stored;
    int flushes = 0, failingFlushes = 0;
};

MarlSound fullSound (int i)
{
    auto s = sound (i);
    s.setProperty (metadata::description, "Door slam, take " + juce::String (i));
    s.setProperty (metadata::durationSeconds, 3.0 + i / 1000.0);
    s.setProperty (metadata::channelNumber, 2);
    return s;
}
} // namespace

TEST (ScanBatchWriter, RecordsTheStoreStillHoldsStayWholeWhenTheWriterLetsGoOfThem)
{
    // The writer lets go of each batch's trees after its flush, on a thread
    // of its own; batches whose flush failed are still queued then, and the
    // scanner's final flush stores them with every field, in order.
    SharingCatalogue catalogue;
    catalogue.failingFlushes = 3;
    {
        ScanBatchWriter writer (catalogue, 100, 10);
        for (int i = 0; i < 1000; ++i)
        {
            writer.add (fullSound (i));
            if (i % 40 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_FALSE (writer.finish());
        // the freeing thread has had its time before the final flush
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_TRUE (catalogue.flushToMongo (catalogue.getCurrentDatabaseName()));
    }
    ASSERT_EQ (catalogue.stored.size(), 1000u);
    for (size_t i = 0; i < catalogue.stored.size(); ++i)
        EXPECT_TRUE (catalogue.stored[i].isEquivalentTo (fullSound ((int) i).getMetadataTree())) << i << ": " << catalogue.stored[i].toXmlString();
}

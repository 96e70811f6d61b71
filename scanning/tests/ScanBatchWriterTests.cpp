#include "DatabaseFieldNames.h"
#include "InMemoryCatalogue.h"
#include "ScanBatchWriter.h"

#include <gtest/gtest.h>

#include <chrono>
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

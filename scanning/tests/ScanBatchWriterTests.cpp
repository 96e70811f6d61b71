#include "DatabaseFieldNames.h"
#include "InMemoryCatalogue.h"
#include "ScanBatchWriter.h"

#include <gtest/gtest.h>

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

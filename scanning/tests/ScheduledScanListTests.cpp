/*
 * Pins down how ScheduledScanList combines requests and when it hands them out. Scans of the same
 * or nested folders become one entry that covers both, and schedule returns true when that
 * happens. Times are plain numbers passed in by the tests, so the debounce is checked without
 * waiting.
 */
#include "ScheduledScanList.h"

#include <gtest/gtest.h>

namespace
{
ScheduledScan scanOf (const char* folder, bool files, bool folders, bool recurse, bool checkOnly, juce::int64 time)
{
    ScheduledScan s;
    s.folder = folder;
    s.scanFiles = files;
    s.scanFolders = folders;
    s.recurse = recurse;
    s.checkOnly = checkOnly;
    s.scheduledTime = time;
    return s;
}
} // namespace

TEST (ScheduledScanList, BurstInOneFolderMergesIntoOneEntry)
{
    ScheduledScanList list;
    int merged = 0;
    for (int i = 0; i < 10; ++i)
        merged += list.schedule (scanOf ("/w/a", true, false, false, false, 1000 + i * 50)) ? 1 : 0;
    // The first call adds the entry and the other nine merge into it; the last time, 1000 + 9 * 50
    // = 1450, replaces the earlier ones.
    EXPECT_EQ (merged, 9);
    ASSERT_EQ (list.size(), 1);
    auto e = list.getEntries()[0];
    EXPECT_TRUE (e.scanFiles);
    EXPECT_FALSE (e.recurse);
    EXPECT_EQ (e.scheduledTime, 1450);
}

TEST (ScheduledScanList, NestingWidensToTheOuterFolder)
{
    {
        ScheduledScanList list;
        list.schedule (scanOf ("/w/a", true, false, false, false, 0));
        list.schedule (scanOf ("/w/a/b/c", true, false, false, false, 10)); // two levels below
        auto e = list.getEntries()[0];
        EXPECT_EQ (e.folder, "/w/a");
        // Neither request recursed, but c is reached from /w/a only by recursing, so merging turns
        // it on.
        EXPECT_TRUE (e.recurse);
    }
    {
        ScheduledScanList list;
        list.schedule (scanOf ("/w/a/b", true, false, false, false, 0));
        list.schedule (scanOf ("/w/a", true, false, false, false, 10)); // the parent
        auto e = list.getEntries()[0];
        EXPECT_EQ (e.folder, "/w/a");
        EXPECT_TRUE (e.recurse);
        EXPECT_EQ (list.size(), 1);
    }
    {
        ScheduledScanList list;
        list.schedule (scanOf ("/w/A", true, false, false, false, 0));
        EXPECT_TRUE (list.schedule (scanOf ("/w/a", false, true, true, false, 10)));    // case only
        // The text /w/ab begins with /w/a, so comparing bare prefixes would merge the two; a
        // separator has to follow.
        EXPECT_FALSE (list.schedule (scanOf ("/w/ab", true, false, false, false, 10))); // sibling, not nested
        EXPECT_EQ (list.size(), 2);
    }
}

TEST (ScheduledScanList, FullScanWinsOverCheckOnly)
{
    ScheduledScanList list;
    list.schedule (scanOf ("/w/a", true, false, false, true, 0));
    EXPECT_TRUE (list.getEntries()[0].checkOnly);
    list.schedule (scanOf ("/w/a", true, false, false, false, 10));
    EXPECT_FALSE (list.getEntries()[0].checkOnly);
    // A later check-only request must not downgrade the waiting full scan.
    list.schedule (scanOf ("/w/a", true, false, false, true, 20));
    EXPECT_FALSE (list.getEntries()[0].checkOnly);
}

TEST (ScheduledScanList, DebounceAndOrder)
{
    ScheduledScanList list;
    list.schedule (scanOf ("/w/a", true, false, false, false, 5000));
    list.schedule (scanOf ("/w/b", true, false, false, false, 1000)); // older but behind

    // The entry at the front decides: /w/a is only 900 old here, so /w/b behind it waits although
    // it is 4900 old.
    EXPECT_FALSE (list.takeFirstDue (5900).has_value());
    EXPECT_FALSE (list.takeFirstDue (6000).has_value()); // exactly the debounce: not yet
    auto first = list.takeFirstDue (6001);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->folder, "/w/a");

    auto second = list.takeFirstDue (6001);
    ASSERT_TRUE (second.has_value());
    // Putting a taken scan back counts one attempt and gives it the new time.
    list.requeue (*second, 7000);
    auto again = list.getEntries();
    ASSERT_EQ (again.size(), 1);
    EXPECT_EQ (again[0].attempt, 1);
    EXPECT_EQ (again[0].scheduledTime, 7000);

    list.clear();
    EXPECT_EQ (list.size(), 0);
}

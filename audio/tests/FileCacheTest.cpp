/*
 * Runs the file cache against real folders on disk and checks which entries survive: eviction by
 * age, protection of files in use, the scan at start, vanished files and marks of incomplete
 * files. Each test uses a root folder name of its own, so the leftovers of one cannot count as
 * entries in another. Most steps go through the cache and are then checked both in its entry count
 * and on disk.
 */
#include "MarlFileCache.h"
#include "ResourceUtilities.h"

#include <gtest/gtest.h>

namespace
{
// Adds an entry whose key and file name are the same, then writes one byte so that a real file
// stands behind it.
juce::File touch (MarlFileCache& cache, const juce::String& name)
{
    auto f = cache.addFileToCache (name, name);
    f.replaceWithText ("x");
    return f;
}
} // namespace

TEST (MarlFileCache, EvictsTheLeastRecentlyUsedEntryThatIsNotInUse)
{
    {
        // The inner scope ends the cache's life before the last check, because the root folder is
        // removed on destruction.
        MarlFileCache cache ("Project", 5, "FileCacheLru", true);
        for (auto n : { "a", "b", "c", "d", "e" })
            touch (cache, n);
        cache.markFileInUse ("a", true);
        cache.markFileInUse ("b", true);

        // This is the sixth entry in a cache of five. The entries a and b were added first but are
        // in use, so c, the next oldest, has to go.
        auto f = touch (cache, "f");
        EXPECT_EQ (cache.getNumEntries(), 5);
        EXPECT_FALSE (cache.contains ("c")) << "oldest not in use";
        EXPECT_FALSE (cache.getCacheFolder().getChildFile ("c").exists());
        EXPECT_TRUE (cache.contains ("a"));
        EXPECT_TRUE (cache.contains ("f"));
        EXPECT_EQ (cache.getCachedPath ("f"), f.getFullPathName());
    }
    EXPECT_FALSE (ResourceUtilities::getApplicationSupportDirectory().getChildFile ("FileCacheLru").exists())
        << "the preview cache removes its whole root";
}

TEST (MarlFileCache, WhenEverythingElseIsInUseTheNewEntryIsTheOneDropped)
{
    MarlFileCache cache ("Project", 2, "FileCacheInUse", true);
    touch (cache, "a");
    touch (cache, "b");
    cache.markFileInUse ("a", true);
    cache.markFileInUse ("b", true);
    // Both older entries are in use, so c, which is not marked yet, is the only one that can be
    // dropped. This happens within the add itself: the count is 2 right after it.
    const auto file = cache.addFileToCache ("c", "c");
    EXPECT_EQ (cache.getNumEntries(), 2);
    EXPECT_FALSE (cache.contains ("c"));

    // Marking a key that has already been dropped must not bring it back as an entry. After a trim
    // and another add the count is still 2.
    cache.markFileInUse ("c", true);
    cache.trimCacheToMaxSize();
    touch (cache, "d");
    EXPECT_EQ (cache.getNumEntries(), 2) << "the new entry itself went again";
}

TEST (MarlFileCache, StartsFromTheFilesOnDiskSkippingDSStoreAndKeepsThemWhenAsked)
{
    // The folder is filled before the cache exists, because the entries come from what the
    // constructor finds there. Five files are written and four are counted.
    auto folder = MarlFileCache::getMainCacheDirectory ("ImageCacheScan").getChildFile ("artwork");
    folder.createDirectory();
    for (auto n : { ".DS_Store", "1.jpg", "2.jpg", "3.jpg", "4.jpg" })
        folder.getChildFile (n).replaceWithText ("x");
    {
        MarlFileCache cache ("artwork", 300, "ImageCacheScan", false);
        EXPECT_EQ (cache.getNumEntries(), 4);
        EXPECT_TRUE (cache.contains ("3.jpg"));
    }
    EXPECT_TRUE (folder.getChildFile ("3.jpg").existsAsFile());
}

TEST (MarlFileCache, VanishedFilesAreForgottenAndForgetLeavesTheDiskAlone)
{
    MarlFileCache cache ("Project", 5, "FileCacheVanish", true);
    auto a = touch (cache, "a");
    auto b = touch (cache, "b");
    a.deleteFile();
    // The first lookup finds the file gone, returns an empty path and takes the entry with it, so
    // the count falls from 2 to 1. A second lookup of the same key is just as empty.
    EXPECT_TRUE (cache.getCachedPath ("a").isEmpty());
    EXPECT_EQ (cache.getNumEntries(), 1);
    EXPECT_TRUE (cache.getCachedPath ("a").isEmpty());

    // A path that belongs to no entry changes nothing.
    cache.forgetCachedFile (juce::File ("/nowhere/x"));
    EXPECT_EQ (cache.getNumEntries(), 1);
    cache.forgetCachedFile (b);
    EXPECT_EQ (cache.getNumEntries(), 0);
    EXPECT_TRUE (b.existsAsFile());

    // Clearing the mark of an unknown key must not leave a marked one behind.
    cache.markFileInUse ("never", false);
    EXPECT_FALSE (cache.isInUse ("never"));
}

TEST (MarlFileCache, AFileStillMarkedIncompleteAtStartIsDeletedAndTheRestKept)
{
    // As a run that ended abruptly leaves the folder: one whole file, one
    // half-written file with its mark, and a mark whose file never came.
    auto folder = MarlFileCache::getMainCacheDirectory ("FileCacheMarks").getChildFile ("Project");
    folder.createDirectory();
    const auto whole = folder.getChildFile ("whole.wav");
    const auto partial = folder.getChildFile ("partial.wav");
    whole.replaceWithText ("x");
    partial.replaceWithText ("x");
    for (const auto& f : { partial, folder.getChildFile ("never.wav") })
    {
        MarlFileCache::getIncompleteMark (f).getParentDirectory().createDirectory();
        ASSERT_TRUE (MarlFileCache::getIncompleteMark (f).create().wasOk());
    }
    // The marks lie inside the cache folder itself, so the scan has to keep them out of the entry
    // count, which must be 1 below.
    ASSERT_TRUE (MarlFileCache::getIncompleteMark (partial).isAChildOf (folder));

    // The cleaning up is done in the constructor, so the files and marks have to be in place
    // before this line.
    MarlFileCache cache ("Project", 5, "FileCacheMarks", true);
    EXPECT_EQ (cache.getNumEntries(), 1);
    EXPECT_TRUE (cache.contains ("whole.wav"));
    EXPECT_FALSE (cache.contains ("partial.wav"));
    EXPECT_FALSE (partial.exists());
    EXPECT_TRUE (whole.existsAsFile());
    EXPECT_FALSE (MarlFileCache::getIncompleteMark (partial).getParentDirectory().exists()) << "every mark goes";
}

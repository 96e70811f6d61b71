#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "FolderWatcher.h"
#include "InMemoryCatalogue.h"
#include "MarlScanner.h"
#include "ScanTestListener.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace scanning::test;

namespace
{
/** The watcher's timer starts the framework's timer thread, which runs until
    the framework's singletons are deleted; the application deletes them when
    it quits. This program deletes them after its tests, before the process's
    static objects go: at exit the thread would still run while statics it
    uses are destroyed. (Done here and not in the shared test main: programs
    that shut the framework down themselves end with an error when it is
    shut down twice.) */
struct FrameworkTeardown : ::testing::Environment
{
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
auto* const frameworkTeardown = ::testing::AddGlobalTestEnvironment (new FrameworkTeardown());

class FolderWatcherTest : public ::testing::Test
{
protected:
    FolderWatcherTest()
    {
        juce::MessageManager::getInstance(); // before the watcher starts its timer
        watcher = std::make_unique<FolderWatcher>();
    }

    ~FolderWatcherTest() override
    {
        watcher.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    CollectionInfo collectionFor (const juce::File& folder)
    {
        return catalogue.findCollectionForFolder (folder.getFullPathName());
    }

    juce::ValueTree soundIn (const juce::String& collectionId, const juce::File& file)
    {
        for (auto& s : catalogue.soundsIn (collectionId))
            if (s.getProperty (metadata::filePath).toString() == file.getFullPathName())
                return s;
        return {};
    }

    /** Waits until the watcher has nothing queued, scheduled or running. */
    bool settle (int timeoutMs = 15000)
    {
        return pumpUntil ([this] { return ! watcher->scanning && watcher->getNumQueued() == 0
                                          && watcher->getScheduledScans().isEmpty(); }, timeoutMs);
    }

    void editStored (const juce::File& file, const juce::Identifier& field, const juce::var& value)
    {
        auto record = catalogue.findDocument ({}, file.getFullPathName());
        record.setProperty (field, value);
        catalogue.addQueuedSound (record);
        catalogue.flushToMongo ({});
    }

    harkwell::test::TemporaryFolder temp;
    InMemoryCatalogue catalogue;
    FakeCollectionsPanel panel { catalogue };
    std::unique_ptr<FolderWatcher> watcher;
};
} // namespace

TEST_F (FolderWatcherTest, WatchedFolderFollowsChangesOnDisk)
{
    auto lib = temp.getChildFile ("Library");
    writeWav (lib.getChildFile ("a.wav"), {});
    writeWav (lib.getChildFile ("del.wav"), {});
    writeWav (lib.getChildFile ("case.wav"), {});
    writeWav (lib.getChildFile ("m.L.wav"), {});
    writeWav (lib.getChildFile ("m.R.wav"), {});
    writeWav (lib.getChildFile ("Sub/s.wav"), {});
    lib.getChildFile ("notes.txt").replaceWithText ("x");

    watcher->beginScanning (catalogue, panel);
    ASSERT_EQ (watcher->watchFolder (lib), FolderWatcher::done);

    ASSERT_TRUE (pumpUntil ([&] { auto c = collectionFor (lib.getChildFile ("Sub"));
                                  return c.collectionId().isNotEmpty() && catalogue.soundsIn (c.collectionId()).size() == 1; }, 15000));
    ASSERT_TRUE (settle());

    auto root = collectionFor (lib);
    ASSERT_TRUE (root.collectionId().isNotEmpty());
    EXPECT_EQ (catalogue.soundsIn (root.collectionId()).size(), 4); // a, del, case, the m set
    EXPECT_TRUE (watcher->isAlreadyWatched (lib.getChildFile ("Sub")));
    EXPECT_EQ (watcher->watchFolder (lib.getChildFile ("Sub")), FolderWatcher::alreadyWatched);

    const auto caseUuid = soundIn (root.collectionId(), lib.getChildFile ("case.wav")).getProperty (metadata::uuid).toString();
    editStored (lib.getChildFile ("case.wav"), metadata::category, "Edited");
    const auto setRecord = soundIn (root.collectionId(), lib.getChildFile ("m.L.wav"));
    const auto setTime = (juce::int64) setRecord.getProperty (metadata::fileModified);

    // Change things while watched.
    WavSpec longer;
    longer.numFrames = 96000;
    writeWav (lib.getChildFile ("new.wav"), {});
    writeWav (lib.getChildFile ("a.wav"), longer);
    setModificationTime (lib.getChildFile ("a.wav"), juce::Time::currentTimeMillis() + 5000);
    ASSERT_TRUE (lib.getChildFile ("del.wav").deleteFile());
    ASSERT_TRUE (lib.getChildFile ("case.wav").moveFileTo (lib.getChildFile ("CASE.wav")));
    writeWav (lib.getChildFile ("m.R.wav"), longer);
    setModificationTime (lib.getChildFile ("m.R.wav"), juce::Time::currentTimeMillis() + 7000);
    writeWav (lib.getChildFile ("NewSub/n.wav"), {});
    ASSERT_TRUE (lib.getChildFile ("Sub").deleteRecursively());

    ASSERT_TRUE (pumpUntil ([&] {
        auto newSub = collectionFor (lib.getChildFile ("NewSub"));
        return soundIn (root.collectionId(), lib.getChildFile ("new.wav")).isValid()
               && ! soundIn (root.collectionId(), lib.getChildFile ("del.wav")).isValid()
               && soundIn (root.collectionId(), lib.getChildFile ("CASE.wav")).isValid()
               && newSub.collectionId().isNotEmpty() && catalogue.soundsIn (newSub.collectionId()).size() == 1
               && collectionFor (lib.getChildFile ("Sub")).collectionId().isEmpty(); }, 20000));
    ASSERT_TRUE (settle());

    EXPECT_DOUBLE_EQ ((double) soundIn (root.collectionId(), lib.getChildFile ("a.wav")).getProperty (metadata::durationSeconds), 2.0);

    // A case-only rename keeps the record, its edits and its memberships.
    auto renamed = soundIn (root.collectionId(), lib.getChildFile ("CASE.wav"));
    EXPECT_EQ (renamed.getProperty (metadata::uuid).toString(), caseUuid);
    EXPECT_EQ (renamed.getProperty (metadata::category).toString(), "Edited");
    EXPECT_FALSE (soundIn (root.collectionId(), lib.getChildFile ("case.wav")).isValid());

    // A change to the second file of a multi-mono set is seen.
    auto set = soundIn (root.collectionId(), lib.getChildFile ("m.L.wav"));
    EXPECT_GT ((juce::int64) set.getProperty (metadata::fileModified), setTime);
    EXPECT_DOUBLE_EQ ((double) set.getProperty (metadata::durationSeconds), 0.1); // the set stands for m.L's reader

    EXPECT_EQ (catalogue.soundsIn (root.collectionId()).size(), 4); // a, new, CASE and the m set; nothing for notes.txt
}

// A folder's collection is made on a later pass of the worker (up to 2 s):
// watching the folder again meanwhile (a second drop on the import panel,
// which offers the choice while the folder is not yet watched) is the
// folder already being watched, not a second collection of it.
TEST_F (FolderWatcherTest, AFolderWatchedAgainBeforeItsCollectionIsMadeGetsOneCollection)
{
    auto lib = temp.getChildFile ("Twice");
    writeWav (lib.getChildFile ("a.wav"), {});
    writeWav (lib.getChildFile ("Sub/s.wav"), {});

    watcher->beginScanning (catalogue, panel);
    ASSERT_EQ (watcher->watchFolder (lib), FolderWatcher::done);
    EXPECT_TRUE (watcher->isAlreadyWatched (lib));
    EXPECT_TRUE (watcher->isAlreadyWatched (lib.getChildFile ("Sub")));
    EXPECT_EQ (watcher->watchFolder (lib), FolderWatcher::alreadyWatched);
    EXPECT_EQ (watcher->watchFolder (lib.getChildFile ("Sub")), FolderWatcher::alreadyWatched);

    ASSERT_TRUE (pumpUntil ([&] { return collectionFor (lib).collectionId().isNotEmpty(); }, 15000));
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel.childNames (CollectionInfoConstants::sectionIdSystem).joinIntoString ("|"), "Twice");
    EXPECT_EQ (watcher->watchFolder (lib), FolderWatcher::alreadyWatched);

    // A pending one that is cancelled is no longer being watched.
    auto other = temp.getChildFile ("Other");
    ASSERT_TRUE (other.createDirectory().wasOk());
    ASSERT_EQ (watcher->watchFolder (other), FolderWatcher::done);
    watcher->cancelPendingScans();
    EXPECT_FALSE (watcher->isAlreadyWatched (other));
}

TEST_F (FolderWatcherTest, FileStageLeavesUnregisteredFilesAndRebuildsRecordsWithoutTime)
{
    auto lib = temp.getChildFile ("W");
    writeWav (lib.getChildFile ("nomtime.wav"), {});
    lib.getChildFile ("keep.xyz").replaceWithText ("not audio for us");

    auto collection = panel.addNewCollection ("W", {}, lib, -1, false, false, false);
    collection.setWatchedPath (lib.getFullPathName());
    catalogue.saveUserCollection (collection, false, false);

    auto seed = [&] (const juce::String& path, const juce::var& modified, const juce::String& uuid) {
        MarlSound s;
        s.setProperty (metadata::uuid, uuid);
        s.setProperty (metadata::userId, "system");
        s.setProperty (metadata::filePath, path);
        s.setProperty (metadata::userLib, juce::Array<juce::var> { collection.collectionId() });
        if (! modified.isVoid())
            s.setProperty (metadata::fileModified, modified);
        catalogue.addQueuedSound (s);
    };
    seed (lib.getChildFile ("keep.xyz").getFullPathName(), (juce::int64) 1, "u-keep");
    seed (lib.getChildFile ("gone.wav").getFullPathName(), (juce::int64) 5, "u-gone");
    seed (lib.getChildFile ("nomtime.wav").getFullPathName(), {}, "u-nomtime");
    seed (lib.getChildFile ("nomtime-gone.wav").getFullPathName(), {}, "u-nothing");
    catalogue.flushToMongo ({});

    watcher->beginScanning (catalogue, panel); // the collection is a watched root
    ASSERT_TRUE (pumpUntil ([&] { return ! soundIn (collection.collectionId(), lib.getChildFile ("gone.wav")).isValid(); }));
    ASSERT_TRUE (settle());

    EXPECT_TRUE (soundIn (collection.collectionId(), lib.getChildFile ("keep.xyz")).isValid());
    EXPECT_TRUE (soundIn (collection.collectionId(), lib.getChildFile ("nomtime-gone.wav")).isValid());
    auto rebuilt = soundIn (collection.collectionId(), lib.getChildFile ("nomtime.wav"));
    EXPECT_EQ (rebuilt.getProperty (metadata::uuid).toString(), "u-nomtime");
    EXPECT_TRUE (rebuilt.getProperty (metadata::fileModified).isInt64());
    EXPECT_FALSE ((bool) panel.getCollectionNode (collection.collectionId()).getProperty (CollectionInfoFields::needsRescanProperty));
}

// A large folder's status calls are split over threads: the rescan must still
// find exactly the files whose time moved, wherever they lie in the listing,
// and take the stored files that are gone for removed.
TEST_F (FolderWatcherTest, ARescanOfALargeFolderFindsExactlyTheChangedFiles)
{
    auto lib = temp.getChildFile ("Large");
    constexpr int numFiles = 4400;
    CollectionInfo collection;
    collection.setCollectionId ("large");
    collection.setUserId ("system");
    collection.setName ("Large");
    collection.setWatchedPath (lib.getFullPathName());

    std::set<juce::String> changed;
    for (int i = 0; i < numFiles; ++i)
    {
        const auto file = lib.getChildFile ("take_" + juce::String (i).paddedLeft ('0', 5) + ".wav");
        writeWav (file, {});
        MarlSound s;
        s.setProperty (metadata::uuid, "u" + juce::String (i));
        s.setProperty (metadata::userId, "system");
        s.setProperty (metadata::filePath, file.getFullPathName());
        s.setProperty (metadata::userLib, juce::Array<juce::var> { collection.collectionId() });
        // every 97th file's stored time is older than the file's
        const bool isChanged = i % 97 == 5;
        s.setProperty (metadata::fileModified, MarlScanner::fileModifiedMillis (file) - (isChanged ? 60000 : 0));
        if (isChanged)
            changed.insert (file.getFullPathName());
        catalogue.addQueuedSound (s);
    }
    for (int i = 0; i < 3; ++i)
    {
        MarlSound s;
        s.setProperty (metadata::uuid, "gone" + juce::String (i));
        s.setProperty (metadata::userId, "system");
        s.setProperty (metadata::filePath, lib.getChildFile ("gone_" + juce::String (i) + ".wav").getFullPathName());
        s.setProperty (metadata::userLib, juce::Array<juce::var> { collection.collectionId() });
        s.setProperty (metadata::fileModified, (juce::int64) 5);
        catalogue.addQueuedSound (s);
    }
    ASSERT_TRUE (catalogue.flushToMongo ({}));

    watcher->beginScanning (catalogue, panel); // the collection is no watched root: nothing else scans it
    FolderWatcher::Scanner job (*watcher, collection, true, false, false, false);
    job.calculateFileChanges();
    watcher->stopScanning();

    std::set<juce::String> found;
    for (auto& sound : job.soundsToAdd)
        found.insert (sound.getProperty (metadata::filePath).toString());
    EXPECT_EQ (found, changed);
    auto removed = job.removedSoundIds;
    removed.sort (false);
    EXPECT_EQ (removed, juce::StringArray ({ "gone0", "gone1", "gone2" }));
}

TEST_F (FolderWatcherTest, EventsAreDebouncedAndMerged)
{
    auto lib = temp.getChildFile ("E");
    lib.createDirectory();
    for (int i = 0; i < 10; ++i)
        watcher->fileChanged (lib.getChildFile ("f" + juce::String (i) + ".wav"), FileSystemWatcher::fileCreated);
    watcher->fileChanged (lib.getChildFile (".DS_Store"), FileSystemWatcher::fileUpdated);
    watcher->fileChanged (lib.getChildFile ("gone.wav"), FileSystemWatcher::fileDeleted);

    auto entries = watcher->getScheduledScans();
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0].folder, lib.getFullPathName());
    EXPECT_TRUE (entries[0].scanFiles);
    EXPECT_TRUE (entries[0].scanFolders); // from the deletion
    EXPECT_FALSE (entries[0].recurse);

    // A folder without a collection is put back three times, then dropped.
    watcher->beginScanning (catalogue, panel);
    ASSERT_TRUE (pumpUntil ([&] { return watcher->getScheduledScans().isEmpty(); }, 12000));
}

TEST_F (FolderWatcherTest, AWriteBackCopyBeingWrittenSchedulesNoScan)
{
    auto lib = temp.getChildFile ("W");
    lib.createDirectory();
    const auto copy = lib.getChildFile (".harkwell-rewrite-0123456789abcdef");
    copy.replaceWithText ("samples");
    watcher->fileChanged (copy, FileSystemWatcher::fileCreated);
    watcher->fileChanged (copy, FileSystemWatcher::fileUpdated);
    watcher->fileChanged (copy, FileSystemWatcher::fileRenamedOldName);
    EXPECT_TRUE (watcher->getScheduledScans().isEmpty());
}

TEST_F (FolderWatcherTest, PauseCancelAndStop)
{
    watcher->resumeScanning(); // not running: nothing
    watcher->pauseScanning();
    EXPECT_FALSE (watcher->isPaused());

    watcher->beginScanning (catalogue, panel);
    watcher->pauseScanning();
    EXPECT_TRUE (watcher->isPaused());

    auto lib = temp.getChildFile ("P");
    writeWav (lib.getChildFile ("a.wav"), {});
    auto collection = panel.addNewCollection ("P", {}, lib, -1, false, false, false);
    collection.setWatchedPath (lib.getFullPathName());
    catalogue.saveUserCollection (collection, false, false);

    EXPECT_EQ (watcher->scanCollection (collection, true, true, true, false), FolderWatcher::done);
    EXPECT_EQ (watcher->scanCollection (collection, true, true, true, false), FolderWatcher::alreadyWatched);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (watcher->getNumQueued(), 2); // paused: nothing runs

    watcher->cancelPendingScans();
    EXPECT_EQ (watcher->getNumQueued(), 0);
    watcher->resumeScanning();
    EXPECT_FALSE (watcher->isPaused());
    EXPECT_TRUE (catalogue.soundsIn (collection.collectionId()).isEmpty());

    CollectionInfo noPath;
    EXPECT_EQ (watcher->scanCollection (noPath, true, true, true, false), FolderWatcher::notAFolder);
    EXPECT_EQ (watcher->watchFolder (lib.getChildFile ("a.wav")), FolderWatcher::notAFolder);
    EXPECT_EQ (watcher->stopScanning(), FolderWatcher::done);
}

TEST_F (FolderWatcherTest, HandOffsPostedFromAWorkerAreDroppedOnceTheWatcherIsGone)
{
    CollectionInfo c;
    c.setCollectionId ("x");
    std::thread worker ([&] {
        watcher->markCollectionStale (c, true);
        watcher->notifyChangesFound();
        watcher->addOrUpdateSounds (c, {});
    });
    worker.join();
    watcher.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    SUCCEED();
}

/*
 * The folder watcher is run here against real files in a temporary folder, an in-memory catalogue
 * and a fake panel. Some tests let it work on its own while they pump the message loop and poll
 * for the outcome; others build one Scanner job by hand, run calculateFileChanges on the test's
 * thread and read the sounds to add and the ids to remove. File times are set explicitly wherever
 * a change must be noticed, because a rescan compares them with the stored ones. The message
 * manager has to exist before a watcher is made, and the framework is shut down only after the
 * last test.
 */
#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "FolderWatcher.h"
#include "InMemoryCatalogue.h"
#include "MarlScanner.h"
#include "MultimonoFileCollector.h"
#include "ScanTestListener.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <unordered_map>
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
        // The framework's singletons go first, while the message manager that they may still use
        // exists.
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
// Registered during static initialisation, so it is in place before the tests run. The test
// framework owns the object and deletes it; nothing here may do so.
auto* const frameworkTeardown = ::testing::AddGlobalTestEnvironment (new FrameworkTeardown());

// Each test gets a new folder, catalogue, panel and watcher. The watcher is handed references to
// the catalogue and the panel in beginScanning, so it has to go before both of them.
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
        // The watcher is destroyed first, while the catalogue and the panel still exist. The short
        // run of the message loop then delivers what was already posted, so that it does not spill
        // over into the next test.
        watcher.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** A watched collection of the system user's over the folder. */
    static CollectionInfo watchedCollection (const juce::String& collectionId, const juce::File& folder)
    {
        CollectionInfo collection;
        collection.setCollectionId (collectionId);
        collection.setUserId ("system");
        collection.setWatchedPath (folder.getFullPathName());
        return collection;
    }

    CollectionInfo collectionFor (const juce::File& folder)
    {
        // The lookup is by exact path, and an empty collection id in the result means that the
        // folder has no collection, which the tests use as their "not yet" and "no longer" signal.
        return catalogue.findCollectionForFolder (folder.getFullPathName());
    }

    // The path comparison minds case, so "case.wav" and "CASE.wav" are told apart even on a volume
    // that treats them as one file. Without a match the returned tree is invalid.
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
        // Work can sit in any of these three places, so the watcher counts as idle only when one
        // poll finds all of them empty.
        return pumpUntil ([this] { return ! watcher->scanning && watcher->getNumQueued() == 0
                                          && watcher->getScheduledScans().isEmpty(); }, timeoutMs);
    }

    void editStored (const juce::File& file, const juce::Identifier& field, const juce::var& value)
    {
        // With no uuid given, the record is looked up by its path. The whole record is queued
        // again with the one field changed, and the flush is what makes the edit visible to later
        // reads.
        auto record = catalogue.findDocument ({}, file.getFullPathName());
        record.setProperty (field, value);
        catalogue.addQueuedSound (record);
        catalogue.flushToMongo ({});
    }

    // The order of these members matters: the panel is built on the catalogue, and members are
    // destroyed in reverse, so neither outlives what it refers to.
    harkwell::test::TemporaryFolder temp;
    InMemoryCatalogue catalogue;
    FakeCollectionsPanel panel { catalogue };
    std::unique_ptr<FolderWatcher> watcher;
};
} // namespace

// One library is taken through its first scan and then through a batch of simultaneous changes: a
// new file, a changed one, a deleted one, a rename of case only, a changed set member, and a
// folder added and another removed.
TEST_F (FolderWatcherTest, WatchedFolderFollowsChangesOnDisk)
{
    auto lib = temp.getChildFile ("Library");
    writeWav (lib.getChildFile ("a.wav"), {});
    writeWav (lib.getChildFile ("del.wav"), {});
    writeWav (lib.getChildFile ("case.wav"), {});
    writeWav (lib.getChildFile ("m.L.wav"), {});
    writeWav (lib.getChildFile ("m.R.wav"), {});
    writeWav (lib.getChildFile ("Sub/s.wav"), {});
    // A file that is not audio, which must not show up in the counts below.
    lib.getChildFile ("notes.txt").replaceWithText ("x");

    watcher->beginScanning (catalogue, panel);
    ASSERT_EQ (watcher->watchFolder (lib), FolderWatcher::done);

    // watchFolder returns before the collection exists, so the test polls until the subfolder has
    // its own collection with its one sound.
    ASSERT_TRUE (pumpUntil ([&] { auto c = collectionFor (lib.getChildFile ("Sub"));
                                  return c.collectionId().isNotEmpty() && catalogue.soundsIn (c.collectionId()).size() == 1; }, 15000));
    ASSERT_TRUE (settle());

    auto root = collectionFor (lib);
    ASSERT_TRUE (root.collectionId().isNotEmpty());
    // The top folder holds five WAV files, but m.L and m.R make one record, which leaves four. The
    // file in Sub belongs to Sub's own collection.
    EXPECT_EQ (catalogue.soundsIn (root.collectionId()).size(), 4); // a, del, case, the m set
    EXPECT_TRUE (watcher->isAlreadyWatched (lib.getChildFile ("Sub")));
    EXPECT_EQ (watcher->watchFolder (lib.getChildFile ("Sub")), FolderWatcher::alreadyWatched);

    // The uuid is noted and a field edited before the rename, so the test can later tell a record
    // that was kept from one that was built anew.
    const auto caseUuid = soundIn (root.collectionId(), lib.getChildFile ("case.wav")).getProperty (metadata::uuid).toString();
    editStored (lib.getChildFile ("case.wav"), metadata::category, "Edited");
    const auto setRecord = soundIn (root.collectionId(), lib.getChildFile ("m.L.wav"));
    const auto setTime = (juce::int64) setRecord.getProperty (metadata::fileModified);

    // Change things while watched.
    WavSpec longer;
    // Twice the frames of one second at 48000, so a record that was really read again shows a
    // duration of 2.0.
    longer.numFrames = 96000;
    writeWav (lib.getChildFile ("new.wav"), {});
    writeWav (lib.getChildFile ("a.wav"), longer);
    // The time is pushed five seconds ahead, because a rewrite soon after the first scan might
    // otherwise carry a time too close to the stored one to be told apart.
    setModificationTime (lib.getChildFile ("a.wav"), juce::Time::currentTimeMillis() + 5000);
    ASSERT_TRUE (lib.getChildFile ("del.wav").deleteFile());
    ASSERT_TRUE (lib.getChildFile ("case.wav").moveFileTo (lib.getChildFile ("CASE.wav")));
    writeWav (lib.getChildFile ("m.R.wav"), longer);
    setModificationTime (lib.getChildFile ("m.R.wav"), juce::Time::currentTimeMillis() + 7000);
    writeWav (lib.getChildFile ("NewSub/n.wav"), {});
    ASSERT_TRUE (lib.getChildFile ("Sub").deleteRecursively());

    // The wait covers files and folders that appear or vanish. The rewritten a.wav and the set are
    // present all along, so their new values are relied on only after settle.
    ASSERT_TRUE (pumpUntil ([&] {
        auto newSub = collectionFor (lib.getChildFile ("NewSub"));
        return soundIn (root.collectionId(), lib.getChildFile ("new.wav")).isValid()
               && ! soundIn (root.collectionId(), lib.getChildFile ("del.wav")).isValid()
               && soundIn (root.collectionId(), lib.getChildFile ("CASE.wav")).isValid()
               && newSub.collectionId().isNotEmpty() && catalogue.soundsIn (newSub.collectionId()).size() == 1
               && collectionFor (lib.getChildFile ("Sub")).collectionId().isEmpty(); }, 20000));
    ASSERT_TRUE (settle());

    // The old record would still give the short duration; 2.0 shows that the changed file was read
    // again.
    EXPECT_DOUBLE_EQ ((double) soundIn (root.collectionId(), lib.getChildFile ("a.wav")).getProperty (metadata::durationSeconds), 2.0);

    // A case-only rename keeps the record, its edits and its memberships.
    auto renamed = soundIn (root.collectionId(), lib.getChildFile ("CASE.wav"));
    EXPECT_EQ (renamed.getProperty (metadata::uuid).toString(), caseUuid);
    EXPECT_EQ (renamed.getProperty (metadata::category).toString(), "Edited");
    // The old spelling must be gone, or the rename would have left two records for one file.
    EXPECT_FALSE (soundIn (root.collectionId(), lib.getChildFile ("case.wav")).isValid());

    // A change to the second file of a multi-mono set is seen.
    auto set = soundIn (root.collectionId(), lib.getChildFile ("m.L.wav"));
    // Only m.R was touched, while the record's path is that of m.L, so a larger time can only come
    // from the newest member.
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
    // No message loop has run since watchFolder returned, so these answers must come from the
    // pending request and not from a finished collection. They cover the folders below it too.
    EXPECT_TRUE (watcher->isAlreadyWatched (lib));
    EXPECT_TRUE (watcher->isAlreadyWatched (lib.getChildFile ("Sub")));
    EXPECT_EQ (watcher->watchFolder (lib), FolderWatcher::alreadyWatched);
    EXPECT_EQ (watcher->watchFolder (lib.getChildFile ("Sub")), FolderWatcher::alreadyWatched);

    ASSERT_TRUE (pumpUntil ([&] { return collectionFor (lib).collectionId().isNotEmpty(); }, 15000));
    ASSERT_TRUE (settle());
    // The joined names would read "Twice|Twice" if the second request had made a collection of its
    // own.
    EXPECT_EQ (panel.childNames (CollectionInfoConstants::sectionIdSystem).joinIntoString ("|"), "Twice");
    EXPECT_EQ (watcher->watchFolder (lib), FolderWatcher::alreadyWatched);

    // A pending one that is cancelled is no longer being watched.
    auto other = temp.getChildFile ("Other");
    // The folder has to exist, since watchFolder turns down what is not a directory.
    ASSERT_TRUE (other.createDirectory().wasOk());
    ASSERT_EQ (watcher->watchFolder (other), FolderWatcher::done);
    watcher->cancelPendingScans();
    EXPECT_FALSE (watcher->isAlreadyWatched (other));
}

// Four stored records stand for four cases: an existing file of an unregistered type is kept, a
// missing file with a stored time is removed, an existing file without a stored time is rebuilt,
// and a missing file without a stored time is kept.
TEST_F (FolderWatcherTest, FileStageLeavesUnregisteredFilesAndRebuildsRecordsWithoutTime)
{
    auto lib = temp.getChildFile ("W");
    writeWav (lib.getChildFile ("nomtime.wav"), {});
    lib.getChildFile ("keep.xyz").replaceWithText ("not audio for us");

    auto collection = panel.addNewCollection ("W", {}, lib, -1, false, false, false);
    collection.setWatchedPath (lib.getFullPathName());
    catalogue.saveUserCollection (collection, false, false);

    // Queues a bare record; a void time leaves the field out altogether, which is the case of a
    // record that never had one stored.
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
    // The casts matter: a stored time counts only when it is a 64-bit integer, and a plain int
    // would be read as no time at all.
    seed (lib.getChildFile ("keep.xyz").getFullPathName(), (juce::int64) 1, "u-keep");
    seed (lib.getChildFile ("gone.wav").getFullPathName(), (juce::int64) 5, "u-gone");
    seed (lib.getChildFile ("nomtime.wav").getFullPathName(), {}, "u-nomtime");
    seed (lib.getChildFile ("nomtime-gone.wav").getFullPathName(), {}, "u-nothing");
    catalogue.flushToMongo ({});

    watcher->beginScanning (catalogue, panel); // the collection is a watched root
    // The removal of gone.wav is the visible sign that the file stage has run; the records that
    // must stay could not show that.
    ASSERT_TRUE (pumpUntil ([&] { return ! soundIn (collection.collectionId(), lib.getChildFile ("gone.wav")).isValid(); }));
    ASSERT_TRUE (settle());

    EXPECT_TRUE (soundIn (collection.collectionId(), lib.getChildFile ("keep.xyz")).isValid());
    // Without a stored time, a missing file is no ground for taking the record out.
    EXPECT_TRUE (soundIn (collection.collectionId(), lib.getChildFile ("nomtime-gone.wav")).isValid());
    auto rebuilt = soundIn (collection.collectionId(), lib.getChildFile ("nomtime.wav"));
    // The same uuid shows that the existing record was refreshed and not replaced by a new one.
    EXPECT_EQ (rebuilt.getProperty (metadata::uuid).toString(), "u-nomtime");
    // The rebuild stores a proper 64-bit time, so the next rescan can compare the file normally.
    EXPECT_TRUE (rebuilt.getProperty (metadata::fileModified).isInt64());
    // After the scan, the collection must not be left marked as needing another.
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
        // Zero-padded numbers make the order by name equal to the order by index, so the changed
        // files are spread evenly over the listing.
        const auto file = lib.getChildFile ("take_" + juce::String (i).paddedLeft ('0', 5) + ".wav");
        writeWav (file, {});
        MarlSound s;
        s.setProperty (metadata::uuid, "u" + juce::String (i));
        s.setProperty (metadata::userId, "system");
        s.setProperty (metadata::filePath, file.getFullPathName());
        s.setProperty (metadata::userLib, juce::Array<juce::var> { collection.collectionId() });
        // every 97th file's stored time is older than the file's
        const bool isChanged = i % 97 == 5;
        // The files numbered 5, 102, 199 and so on get a stored time one minute too old, 46 of the
        // 4400. The files themselves stay untouched, so only the comparison of times can find
        // them.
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
        // Any time other than 0 will do, but there must be one: a missing file whose record has no
        // stored time is not removed.
        s.setProperty (metadata::fileModified, (juce::int64) 5);
        catalogue.addQueuedSound (s);
    }
    ASSERT_TRUE (catalogue.flushToMongo ({}));

    watcher->beginScanning (catalogue, panel); // the collection is no watched root: nothing else scans it
    // The job is made directly and run on this thread, so its results can be read without waiting
    // for the watcher's worker.
    FolderWatcher::Scanner job (*watcher, collection, true, false, false, false);
    job.calculateFileChanges();
    watcher->stopScanning();

    // Gathered into a set, because this test is about which files are found and not about their
    // order.
    std::set<juce::String> found;
    for (auto& sound : job.soundsToAdd)
        found.insert (sound.getProperty (metadata::filePath).toString());
    EXPECT_EQ (found, changed);
    auto removed = job.removedSoundIds;
    // Sorted first, so the check does not depend on the order in which missing files were noticed.
    removed.sort (false);
    // These records have no sound id, so the removal names them by uuid.
    EXPECT_EQ (removed, juce::StringArray ({ "gone0", "gone1", "gone2" }));
}

namespace
{
/** A stored record of `files` (a set when more than one) with the newest
    member's time as the stored file time, or none when `withTime` is false. */
MarlSound storedRecordOf (const juce::String& collectionId, const juce::String& uuid, const juce::Array<juce::File>& files, bool withTime = true)
{
    MarlSound s;
    s.setProperty (metadata::uuid, uuid);
    s.setProperty (metadata::userId, "system");
    s.setProperty (metadata::filePath, files.getFirst().getFullPathName());
    s.setProperty (metadata::userLib, juce::Array<juce::var> { collectionId });
    // The newest member's time is what SoundMetadataReader stores for a set, so a record made here
    // matches an unchanged set on disk.
    juce::int64 newest = 0;
    for (auto& f : files)
        newest = juce::jmax (newest, MarlScanner::fileModifiedMillis (f));
    if (withTime)
        s.setProperty (metadata::fileModified, newest);
    // For a single file both fields stay out, and StoredFileState then reads the record as not
    // being a set.
    if (files.size() > 1)
    {
        s.setProperty (metadata::multimono, 1);
        juce::Array<juce::var> members;
        for (auto& f : files)
            members.add (f.getFullPathName());
        s.setProperty (metadata::multimonoFiles, members);
    }
    return s;
}

// Reduces a job's sounds to their paths. Order and repeats are lost, so a test that cares about
// either has to read soundsToAdd itself.
std::set<juce::String> changedPathsOf (const FolderWatcher::Scanner& job)
{
    std::set<juce::String> paths;
    for (auto& sound : job.soundsToAdd)
        paths.insert (sound.getProperty (metadata::filePath).toString());
    return paths;
}
} // namespace

// An unchanged folder is told apart in one pass over the stored states; each
// kind of change, and each stored state that pass leaves to the whole
// comparison, must still come out as the whole comparison finds it.
TEST_F (FolderWatcherTest, ARescanFindsEachKindOfChangeAndNothingInAnUnchangedFolder)
{
    // Each case starts from the same folder and records. Its change may alter the files, the
    // stored records or both, and runs before the records reach the catalogue; the two lists are
    // the whole expected outcome.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& lib, std::vector<MarlSound>& stored)> change;
        std::set<juce::String> changed; // file names
        juce::StringArray removed;      // uuids
    };
    // A minute ahead of now, so a file given this time cannot match its stored one by chance.
    const auto later = juce::Time::currentTimeMillis() + 60000;
    const std::vector<Case> cases = {
        { "unchanged", [] (const juce::File&, std::vector<MarlSound>&) {}, {}, {} },
        { "a file's time moved", [&] (const juce::File& lib, std::vector<MarlSound>&) { setModificationTime (lib.getChildFile ("b.wav"), later); }, { "b.wav" }, {} },
        { "a file grown", [&] (const juce::File& lib, std::vector<MarlSound>&) {
             WavSpec longer;
             longer.numFrames = 9600;
             writeWav (lib.getChildFile ("c.wav"), longer);
             setModificationTime (lib.getChildFile ("c.wav"), later);
         },
          { "c.wav" },
          {} },
        { "a file replaced by one of the same size", [&] (const juce::File& lib, std::vector<MarlSound>&) {
             const auto d = lib.getChildFile ("d.wav");
             // The size is noted to prove that the replacement has the same one, so the size
             // cannot be what gives the change away. A failed ASSERT in here leaves only this
             // lambda, not the whole test.
             const auto size = d.getSize();
             ASSERT_TRUE (d.deleteFile());
             WavSpec other;
             other.seed = 7;
             writeWav (d, other);
             ASSERT_EQ (d.getSize(), size);
             setModificationTime (d, later);
         },
          { "d.wav" },
          {} },
        { "a file removed", [] (const juce::File& lib, std::vector<MarlSound>&) { ASSERT_TRUE (lib.getChildFile ("e.wav").deleteFile()); }, {}, { "u-e.wav" } },
        { "a file added", [] (const juce::File& lib, std::vector<MarlSound>&) { writeWav (lib.getChildFile ("f.wav"), {}); }, { "f.wav" }, {} },
        { "a set gained an older member", [] (const juce::File& lib, std::vector<MarlSound>&) {
             // The new member is a minute older than m.L, so the set's newest time stays the same
             // and only the list of members differs. The set is still named by m.L.wav, which is
             // the path expected.
             const auto c = writeWav (lib.getChildFile ("m.C.wav"), {});
             setModificationTime (c, MarlScanner::fileModifiedMillis (lib.getChildFile ("m.L.wav")) - 60000);
         },
          { "m.L.wav" },
          {} },
        { "a stored record of an unrecognised file", [] (const juce::File& lib, std::vector<MarlSound>& stored) {
             // The file exists but is no sound, so it is missing from the listing of sounds. Its
             // record must be neither rebuilt nor taken for removed.
             stored.push_back (storedRecordOf ("rescan", "u-notes", { lib.getChildFile ("notes.txt") }));
         },
          {},
          {} },
        { "a path stored twice at its time", [] (const juce::File& lib, std::vector<MarlSound>& stored) {
             // A second record with its own uuid shares path and time with the first. Both agree
             // with the file, so there is nothing to report.
             auto again = storedRecordOf ("rescan", "u-a-again", { lib.getChildFile ("a.wav") });
             stored.push_back (again);
         },
          {},
          {} },
        { "a stored record without a time", [] (const juce::File& lib, std::vector<MarlSound>& stored) {
             // Replaces b.wav's record by one without a time, which is read as 0 and so can never
             // equal the file's real time: the file is reported as changed.
             for (auto& s : stored)
                 if (s.getProperty (metadata::filePath).toString() == lib.getChildFile ("b.wav").getFullPathName())
                     s = storedRecordOf ("rescan", "u-b.wav", { lib.getChildFile ("b.wav") }, false);
         },
          { "b.wav" },
          {} },
    };

    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case has its own catalogue, folder and watcher, so one case's changes cannot reach
        // the next.
        InMemoryCatalogue store;
        const auto lib = temp.getChildFile ("Rescan" + juce::String (n++));
        std::vector<MarlSound> stored;
        for (auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" })
        {
            const auto file = writeWav (lib.getChildFile (name), {});
            stored.push_back (storedRecordOf ("rescan", juce::String ("u-") + name, { file }));
        }
        // The pair is stored as one record under the path of the first file, as a scan would store
        // it.
        const auto left = writeWav (lib.getChildFile ("m.L.wav"), {});
        const auto right = writeWav (lib.getChildFile ("m.R.wav"), {});
        stored.push_back (storedRecordOf ("rescan", "u-m", { left, right }));
        lib.getChildFile ("notes.txt").replaceWithText ("not a sound");

        // The change runs before the records are queued, since some cases edit the list of records
        // itself.
        c.change (lib, stored);
        for (auto& s : stored)
            store.addQueuedSound (s);
        ASSERT_TRUE (store.flushToMongo ({}));

        const auto collection = watchedCollection ("rescan", lib);
        // Declared after the store, so it is destroyed before it. The collection is never saved in
        // that store, so the watcher has no root of its own to scan meanwhile.
        FolderWatcher own;
        own.beginScanning (store, panel);
        FolderWatcher::Scanner job (own, collection, true, false, false, false);
        job.calculateFileChanges();
        own.stopScanning();

        // The cases give bare file names; the full paths are known only now that the folder has
        // been chosen.
        std::set<juce::String> expected;
        for (auto& name : c.changed)
            expected.insert (lib.getChildFile (name).getFullPathName());
        EXPECT_EQ (changedPathsOf (job), expected);
        // The removals are compared as a list, so a record reported twice would fail here.
        EXPECT_EQ (job.removedSoundIds, c.removed);
    }
}

// A folder large enough for its status calls to be split over threads: as
// it was, nothing; one file's time moved, that file.
TEST_F (FolderWatcherTest, ALargeUnchangedFolderGivesNothingAndOneMovedTimeIsFound)
{
    const auto lib = temp.getChildFile ("LargeUnchanged");
    const auto collection = watchedCollection ("large-unchanged", lib);
    constexpr int numFiles = 4300;
    for (int i = 0; i < numFiles; ++i)
    {
        const auto file = writeWav (lib.getChildFile ("take_" + juce::String (i).paddedLeft ('0', 5) + ".wav"), {});
        catalogue.addQueuedSound (storedRecordOf (collection.collectionId(), "u" + juce::String (i), { file }));
    }
    ASSERT_TRUE (catalogue.flushToMongo ({}));

    watcher->beginScanning (catalogue, panel);
    // Each call makes a new job, so the second answer cannot draw on what the first one kept. The
    // results are copied out before the job goes.
    auto rescan = [&] {
        FolderWatcher::Scanner job (*watcher, collection, true, false, false, false);
        job.calculateFileChanges();
        return std::make_pair (changedPathsOf (job), job.removedSoundIds);
    };
    const auto unchanged = rescan();
    EXPECT_TRUE (unchanged.first.empty());
    EXPECT_TRUE (unchanged.second.isEmpty());

    // Index 3001 of 4300 lies well inside the listing, away from both ends.
    const auto moved = lib.getChildFile ("take_03001.wav");
    setModificationTime (moved, juce::Time::currentTimeMillis() + 60000);
    const auto one = rescan();
    EXPECT_EQ (one.first, std::set<juce::String> { moved.getFullPathName() });
    EXPECT_TRUE (one.second.isEmpty());

    // One job compared again, while what its unchanged comparison left is
    // still being freed: the second comparison's answer is whole. (The
    // moved file's record is brought up to its time first.)
    {
        // The uuid is the one this file was stored under, so the record is brought up to date and
        // no second one is added.
        catalogue.addQueuedSound (storedRecordOf (collection.collectionId(), "u3001", { moved }));
        ASSERT_TRUE (catalogue.flushToMongo ({}));
        FolderWatcher::Scanner job (*watcher, collection, true, false, false, false);
        job.calculateFileChanges();
        EXPECT_TRUE (changedPathsOf (job).empty());
        const auto other = lib.getChildFile ("take_00007.wav");
        setModificationTime (other, juce::Time::currentTimeMillis() + 60000);
        // The same job runs again on purpose: it must see the time that moved since its first
        // comparison and must not answer from what it held then.
        job.calculateFileChanges();
        EXPECT_EQ (changedPathsOf (job), std::set<juce::String> { other.getFullPathName() });
        EXPECT_TRUE (job.removedSoundIds.isEmpty());
    }
    watcher->stopScanning();
}

// The changed and new files of a rescan are stored in the order of the
// comparison's table of paths (hashed as the library hashes strings): the
// order the new sounds' documents take in the catalogue.
TEST_F (FolderWatcherTest, ChangedFilesAreHandedOnInTheOrderOfThePathTable)
{
    const auto lib = temp.getChildFile ("Order");
    const auto collection = watchedCollection ("order", lib);
    juce::StringArray storedPaths;
    // The remainder by 3 sorts the 60 files into three groups of 20: 0 is new, 1 is changed and 2
    // is unchanged.
    for (int i = 0; i < 60; ++i)
    {
        const auto file = writeWav (lib.getChildFile ("take" + juce::String (i) + ".wav"), {});
        if (i % 3 == 0)
            continue; // a new file
        auto record = storedRecordOf (collection.collectionId(), "u" + juce::String (i), { file });
        if (i % 3 == 1)
            record.setProperty (metadata::fileModified, (juce::int64) 5); // a changed one
        catalogue.addQueuedSound (record);
        storedPaths.add (file.getFullPathName());
    }
    ASSERT_TRUE (catalogue.flushToMongo ({}));

    watcher->beginScanning (catalogue, panel);
    FolderWatcher::Scanner job (*watcher, collection, true, false, false, false);
    job.calculateFileChanges();
    watcher->stopScanning();

    // the plain table: the stored paths in the catalogue's order, then the
    // listed ones in the listing's
    struct PlainHash
    {
        // The hash has to be the one that the comparison uses, since it decides the bucket of each
        // path and with it the order of iteration.
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
    std::unordered_map<juce::String, int, PlainHash> table;
    // The order of iteration also depends on the number of buckets, so the table reserves for its
    // 40 stored paths up front: 40 * 2 + 64 is 144. Another size, or growth halfway, could give
    // another order.
    table.reserve ((size_t) storedPaths.size() * 2 + 64);
    auto stored = catalogue.getSoundFileStatesInCollectionThreadSafe (collection.collectionId());
    ASSERT_TRUE (stored.has_value());
    // Order of insertion matters as well. Stored paths go in first, and a listed path that is
    // already present keeps its place.
    for (auto& state : *stored)
        table[state.path] = 0;
    for (auto& entry : MultimonoFileCollector (lib).entries)
        table[entry.files.getFirst().getFullPathName()] = 0;
    juce::StringArray expected, found;
    // Keeps new and changed files: "take16.wav" gives 16, and 16 % 3 is 1, so it is a changed one.
    // A path that was never stored is new whatever its number.
    for (auto& [path, unused] : table)
        if (! storedPaths.contains (path) || path.fromLastOccurrenceOf ("take", false, false).getIntValue() % 3 == 1)
            expected.add (path);
    for (auto& sound : job.soundsToAdd)
        found.add (sound.getProperty (metadata::filePath).toString());
    // The 20 new and the 20 changed files; checked first because it shows a wrong count more
    // plainly than a difference between two long lists.
    EXPECT_EQ (found.size(), 40);
    // String arrays compare item by item, so this checks the order and not only the contents.
    EXPECT_EQ (found, expected);
}

TEST_F (FolderWatcherTest, EventsAreDebouncedAndMerged)
{
    auto lib = temp.getChildFile ("E");
    lib.createDirectory();
    // The watcher has not begun scanning, so the entries stay in the list and can be inspected.
    for (int i = 0; i < 10; ++i)
        watcher->fileChanged (lib.getChildFile ("f" + juce::String (i) + ".wav"), FileSystemWatcher::fileCreated);
    watcher->fileChanged (lib.getChildFile (".DS_Store"), FileSystemWatcher::fileUpdated);
    watcher->fileChanged (lib.getChildFile ("gone.wav"), FileSystemWatcher::fileDeleted);

    auto entries = watcher->getScheduledScans();
    // All the events concern one folder, so they have merged into a single entry.
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (entries[0].folder, lib.getFullPathName());
    EXPECT_TRUE (entries[0].scanFiles);
    EXPECT_TRUE (entries[0].scanFolders); // from the deletion
    // A change to files directly in the folder gives no reason to go into its subfolders.
    EXPECT_FALSE (entries[0].recurse);

    // A folder without a collection is put back three times, then dropped.
    watcher->beginScanning (catalogue, panel);
    // Every attempt waits out the debounce of more than a second. The first try and three more
    // take over four seconds, so the limit leaves ample room.
    ASSERT_TRUE (pumpUntil ([&] { return watcher->getScheduledScans().isEmpty(); }, 12000));
}

// A hidden working copy with this name prefix must be ignored for each kind of event tried, or
// writing into a sound file would set off rescans of its folder.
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
    // Neither call has an effect before scanning has begun, so the watcher must not start out
    // paused.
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

    // The watcher is paused, so the accepted request stays in the queue, and the same request
    // right after it is refused as a duplicate.
    EXPECT_EQ (watcher->scanCollection (collection, true, true, true, false), FolderWatcher::done);
    EXPECT_EQ (watcher->scanCollection (collection, true, true, true, false), FolderWatcher::alreadyWatched);
    // Gives a worker that ignored the pause time to take something from the queue, which the count
    // below would show.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (watcher->getNumQueued(), 2); // paused: nothing runs

    // Cancelling comes before resuming; the other way round, the queued work could start first and
    // store the sound that must be absent below.
    watcher->cancelPendingScans();
    EXPECT_EQ (watcher->getNumQueued(), 0);
    watcher->resumeScanning();
    EXPECT_FALSE (watcher->isPaused());
    EXPECT_TRUE (catalogue.soundsIn (collection.collectionId()).isEmpty());

    CollectionInfo noPath;
    // A collection without a watched path has nothing to scan and is turned down like a path that
    // is not a folder.
    EXPECT_EQ (watcher->scanCollection (noPath, true, true, true, false), FolderWatcher::notAFolder);
    // The file exists but is not a directory, which is not enough to be watched.
    EXPECT_EQ (watcher->watchFolder (lib.getChildFile ("a.wav")), FolderWatcher::notAFolder);
    EXPECT_EQ (watcher->stopScanning(), FolderWatcher::done);
}

TEST_F (FolderWatcherTest, HandOffsPostedFromAWorkerAreDroppedOnceTheWatcherIsGone)
{
    CollectionInfo c;
    c.setCollectionId ("x");
    // The three calls come from a thread other than the message thread, so their work has to be
    // handed over to that thread.
    std::thread worker ([&] {
        watcher->markCollectionStale (c, true);
        watcher->notifyChangesFound();
        watcher->addOrUpdateSounds (c, {});
    });
    // Joining first means that the calls are over before the watcher goes, while the message loop
    // has not yet run to deliver what they posted.
    worker.join();
    watcher.reset();
    // Delivers the posted messages now that the watcher is gone; one that still reached for it
    // would use a destroyed object.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Getting here without a crash is the whole result, as there is no state left to check.
    SUCCEED();
}

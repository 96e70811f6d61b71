/*
 * Runs Remapper from its stored options to rewritten sound records. The mapping lives in two
 * parallel option strings, keys and values, from which a new Remapper loads its table. The
 * updater's thread walks a SoundResultList, replaces leading folders in the file paths and sets 4
 * in resultFlags where a local file is not on disk. The tests steer that walk through the shared
 * results, index, limit and paused members, wake it with notify, and wait until index reaches the
 * list's size. List access while the thread runs goes through the list's lock.
 */
#include "DatabaseFieldNames.h"
#include "Options.h"
#include "Remapper.h"
#include "ScanTestListener.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace scanning::test;

namespace
{
// The nth entry of the keys string belongs to the nth entry of the values string. The tests use
// these options to plant and inspect the stored text without going through Remapper.
const juce::Identifier keysOption ("RemapperMap_keys");
const juce::Identifier valsOption ("RemapperMap_vals");

struct RemapperTest : ::testing::Test
{
    // Options outlive a single test, so each fixture starts by dropping the stored table. Both
    // flags go back to false, which makes the next Remapper treat whatever it finds as an older
    // stored form.
    RemapperTest()
    {
        juce::MessageManager::getInstance();
        Options::removeOption (keysOption);
        Options::removeOption (valsOption);
        Options::getInstance()->writeBoolOption (Options::optionMapsConverted, false);
        Options::getInstance()->writeBoolOption (Remapper::optionMapsEscaped, false);
    }
};
} // namespace

TEST_F (RemapperTest, OlderStoredFormsAreConvertedOnce)
{
    // Commas separate the entries in this older form. Loading splits each string into two folders
    // and writes the keys back joined by a bar, as /old/a/|/old/b/.
    Options::getInstance()->writeStringOption (keysOption, "/old/a/,/old/b/");
    Options::getInstance()->writeStringOption (valsOption, "/new/a/,/new/b/");

    Remapper remapper;
    auto map = remapper.getMap();
    ASSERT_EQ (map.size(), 2);
    EXPECT_EQ (map["/old/b/"], "/new/b/");
    EXPECT_EQ (Options::readStringOption (keysOption, {}), "/old/a/|/old/b/");
    EXPECT_TRUE (Options::readBoolOption (Options::optionMapsConverted, false));
}

TEST_F (RemapperTest, SeparatorsInsidePathsCannotCorruptTheTable)
{
    harkwell::test::TemporaryFolder temp;
    auto odd = temp.getChildFile ("a|b,c");
    odd.createDirectory();
    {
        // This Remapper is gone before the next one is built, so the table checked below has to
        // come from the stored options and not from memory.
        Remapper remapper;
        // The key is passed without a trailing slash; since the folder exists, it is stored with
        // one, which is the form getMap returns and removeMap is given below.
        remapper.setMapping (odd.getFullPathName(), "/target|x,y/");
        remapper.setMapping ("/second/", "/third/");
    }
    Remapper reloaded;
    auto map = reloaded.getMap();
    ASSERT_EQ (map.size(), 2);
    EXPECT_EQ (map.getAllKeys()[0], odd.getFullPathName() + "/");
    EXPECT_EQ (map.getAllValues()[0], "/target|x,y/");

    // Removing an unknown key leaves both entries alone, while a known one is found whatever its
    // case: /SECOND/ removes /second/.
    reloaded.removeMap ("/not-there/");
    EXPECT_EQ (reloaded.getMap().size(), 2);
    reloaded.removeMap ("/SECOND/");
    reloaded.removeMap (odd.getFullPathName() + "/");
    EXPECT_EQ (reloaded.getMap().size(), 0);
    EXPECT_TRUE (Options::readStringOption (keysOption, {}).isEmpty());
}

TEST_F (RemapperTest, WalkRewritesLocalSoundsAndMarksMissingFiles)
{
    harkwell::test::TemporaryFolder temp;
    auto newRoot = temp.getChildFile ("NewDisk/SFX");
    newRoot.getChildFile ("Doors").createDirectory();
    // Only slam.wav is created. creak.wav has a mapped folder but no file, so its path is
    // rewritten all the same and the record is marked.
    newRoot.getChildFile ("Doors/slam.wav").create();

    Remapper remapper;
    remapper.setMapping ("/Volumes/OldDisk/SFX/", newRoot.getFullPathName() + "/");

    SoundResultList list;
    auto add = [&list] (const juce::String& path, const juce::String& preview) {
        MarlSound s;
        s.setProperty (metadata::filePath, path);
        if (preview.isNotEmpty())
            s.setProperty ("previewUrl", preview);
        list.add (s);
    };
    add ("/Volumes/OldDisk/SFX/Doors/slam.wav", {});
    add ("/Volumes/OldDisk/SFX/Doors/creak.wav", {});
    add ("Cloud", "https://example.invalid/p.mp3");
    // A record with no properties has no path to map. The walk must still step over it, or index
    // would stop short of the list's five rows and the wait would time out.
    list.add (MarlSound());
    add ("/elsewhere/x.wav", {});

    // Change messages are delivered on the message thread, which is this test's own thread, so n
    // needs no lock and rises only while the wait below pumps messages.
    struct Counter : juce::ChangeListener
    {
        int n = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter;
    remapper.updater.addChangeListener (&counter);
    remapper.updater.results = &list;
    remapper.updater.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return remapper.updater.index.load() == list.size() && counter.n > 0; }, 5000));
    // The counter is declared after the remapper and so is destroyed before it; it has to be
    // unregistered here, or the updater would keep a pointer to a dead listener.
    remapper.updater.removeChangeListener (&counter);
    // The thread is stopped before the rows are read, which is why the checks below take no lock.
    remapper.updater.stopThread (1000);

    EXPECT_EQ (list.getReference (0).getProperty (metadata::filePath).toString(), newRoot.getFullPathName() + "/Doors/slam.wav");
    EXPECT_EQ (list.getReference (0).resultFlags & 4, 0);
    EXPECT_EQ (list.getReference (1).getProperty (metadata::filePath).toString(), newRoot.getFullPathName() + "/Doors/creak.wav");
    EXPECT_EQ (list.getReference (1).resultFlags & 4, 4);
    EXPECT_EQ (list.getReference (2).getProperty (metadata::filePath).toString(), "Cloud");
    EXPECT_EQ (list.getReference (4).getProperty (metadata::filePath).toString(), "/elsewhere/x.wav");
    EXPECT_EQ (list.getReference (4).resultFlags & 4, 4);
}

// A search aims the walk and starts its thread only when it is not running.
// A thread that found the list empty and ended could still look running to
// the fill that came just then: the walk's thread must wait for a fill, not
// end, so that the notify of that fill is enough.
TEST_F (RemapperTest, AWalkStartedOnAnEmptyListMapsALaterFillOnNotify)
{
    harkwell::test::TemporaryFolder temp;
    auto newRoot = temp.getChildFile ("NewDisk/SFX");
    newRoot.createDirectory();
    newRoot.getChildFile ("a.wav").create();

    Remapper remapper;
    remapper.setMapping ("/Volumes/OldDisk/SFX/", newRoot.getFullPathName() + "/");

    auto& updater = remapper.updater;
    // The first round starts the thread with no list at all, the second with a list that is still
    // empty. In both the thread has to stay alive with nothing to do.
    for (const bool listGivenFirst : { false, true })
    {
        // The updater keeps only a pointer to this list, which dies at the end of the round. The
        // thread is therefore stopped within the round, and results is set afresh before the next
        // start.
        SoundResultList list;
        updater.index = 0;
        updater.limit = -1;
        updater.paused = false;
        updater.results = listGivenFirst ? &list : nullptr;
        updater.startThread();
        // Gives the thread time to look for work and find none. One that ended on an empty list
        // would be gone by now and fail the next check.
        juce::Thread::sleep (100);
        ASSERT_TRUE (updater.isThreadRunning());

        {
            const juce::ScopedLock sl (list.getLock());
            MarlSound s;
            s.setProperty (metadata::filePath, "/Volumes/OldDisk/SFX/a.wav");
            list.add (std::move (s));
        }
        // In the first round this hands the list over; in the second it changes nothing. It must
        // come before notify, or the woken thread could look and still find no list.
        updater.results = &list;
        updater.notify();
        ASSERT_TRUE (pumpUntil ([&] { return updater.index.load() == 1; }, 5000)) << (listGivenFirst ? "empty list" : "no list");
        updater.stopThread (1000);

        EXPECT_EQ (list.getReference (0).getProperty (metadata::filePath).toString(), newRoot.getFullPathName() + "/a.wav");
        EXPECT_EQ (list.getReference (0).resultFlags & 4, 0);
    }
}

// The walk asks the disk without the list's lock and stores its results
// afterwards; searches that pause it and refill the list meanwhile must
// neither leave a record unmapped nor give a record another record's path.
TEST_F (RemapperTest, WalkMapsEveryRecordWhileTheListIsRefilledAndRead)
{
    harkwell::test::TemporaryFolder temp;
    auto newRoot = temp.getChildFile ("NewDisk/SFX");
    newRoot.createDirectory();

    Remapper remapper;
    remapper.setMapping ("/Volumes/OldDisk/SFX/", newRoot.getFullPathName() + "/");

    constexpr int searches = 4;
    constexpr int rows = 1500;
    // The search number is part of the name, so a result computed for an earlier search and stored
    // into a later list shows up: row 12 of the last search must be s3_12.wav, not s0_12.wav.
    const auto name = [] (int search, int row) { return "s" + juce::String (search) + "_" + juce::String (row) + ".wav"; };
    // Cloud rows and existing files overlap on purpose. Row 3 is a cloud row although s0_3.wav is
    // on disk, and its path must still stay "Cloud".
    const auto isCloud = [] (int row) { return row % 7 == 3; };
    const auto exists = [] (int row) { return row % 3 == 0; };
    for (int search = 0; search < searches; ++search)
        for (int row = 0; row < rows; row += 3)
            newRoot.getChildFile (name (search, row)).create();

    SoundResultList list;
    auto& updater = remapper.updater;
    updater.results = &list;

    for (int search = 0; search < searches; ++search)
    {
        // A new query: the walk is paused and rewound, the list refilled in
        // blocks of 50 while the walk runs over the rows already there.
        updater.paused = true;
        updater.index = 0;
        updater.limit = -1;
        for (int block = 0; block < rows / 50; ++block)
        {
            {
                // Clearing and the first 50 rows share one hold of the lock, so another thread
                // taking the lock finds either the old rows or a full first block, not an empty
                // list in between.
                const juce::ScopedLock sl (list.getLock());
                if (block == 0)
                    list.clearQuick();
                for (int row = block * 50; row < (block + 1) * 50; ++row)
                {
                    MarlSound s;
                    s.setProperty (metadata::uuid, name (search, row));
                    if (isCloud (row))
                    {
                        s.setProperty (metadata::filePath, "Cloud");
                        s.setProperty ("previewUrl", "https://example.invalid/" + name (search, row));
                    }
                    else
                        s.setProperty (metadata::filePath, "/Volumes/OldDisk/SFX/" + name (search, row));
                    list.add (std::move (s));
                }
            }
            // The pause is lifted before the notify, so that a thread woken by it is free to go
            // on. The thread is started only if it is not already running.
            updater.paused = false;
            updater.notify();
            if (! updater.isThreadRunning())
                updater.startThread();

            // The table reads rows under the lock as it paints.
            for (int row = 0; row < 50; ++row)
            {
                // The size and the row are read under one hold of the lock, so the random index is
                // still in range when it is used; the block just added guarantees at least 50
                // rows.
                const juce::ScopedLock sl (list.getLock());
                juce::ignoreUnused (list.getReference (juce::Random::getSystemRandom().nextInt (list.size())).getProperty (metadata::filePath));
            }
        }
    }

    ASSERT_TRUE (pumpUntil ([&] { return updater.index.load() == rows; }, 20000));
    updater.stopThread (1000);

    const juce::ScopedLock sl (list.getLock());
    ASSERT_EQ (list.size(), rows);
    int wrong = 0;
    for (int row = 0; row < rows; ++row)
    {
        const auto& sound = list.getReference (row);
        const auto own = name (searches - 1, row);
        ASSERT_EQ (sound.getProperty (metadata::uuid).toString(), own);
        const auto expected = isCloud (row) ? juce::String ("Cloud") : newRoot.getChildFile (own).getFullPathName();
        // Cloud rows and existing files expect no mark. Row 4 is local and missing, so it expects
        // 4; row 10 has no file either but is a cloud row, so it expects 0.
        const int expectedMark = isCloud (row) || exists (row) ? 0 : 4;
        if (sound.getProperty (metadata::filePath).toString() != expected || (sound.resultFlags & 4) != expectedMark)
        {
            // Every wrong row is counted, but only the first five are printed, so a broken walk
            // does not flood the log with up to 1500 messages.
            if (++wrong <= 5)
                ADD_FAILURE() << "row " << row << ": " << sound.getProperty (metadata::filePath).toString() << " mark "
                              << (sound.resultFlags & 4);
        }
    }
    EXPECT_EQ (wrong, 0);
}

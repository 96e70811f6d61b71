/*
 * Exercises the watcher on real files in a temporary folder, with the test's own thread acting as
 * the message thread. A Recorder collects the callbacks, and pumpUntil() runs the message loop so
 * that the batches posted by the watcher's thread arrive; a test that merely slept would see none.
 * Where the Recorder is destroyed before the watcher, it is removed as a listener first.
 */
#include "FileSystemWatcher.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
// Needs no lock, as the callbacks and the checks run on the same thread.
struct Recorder : FileSystemWatcher::Listener
{
    struct Event
    {
        juce::String path;
        FileSystemWatcher::FileSystemEvent event;
    };

    void folderChanged (juce::File f) override { roots.add (f.getFullPathName()); }
    void fileChanged (juce::File f, FileSystemWatcher::FileSystemEvent e) override
    {
        JUCE_ASSERT_MESSAGE_THREAD
        events.push_back ({ f.getFullPathName(), e });
    }
    void watchError (const juce::String& message) override { errors.add (message); }

    // Searches all events recorded so far, so one from an earlier step matches too; order and
    // number are not checked.
    bool has (const juce::File& f, FileSystemWatcher::FileSystemEvent e) const
    {
        for (auto& ev : events)
            if (ev.path == f.getFullPathName() && ev.event == e)
                return true;
        return false;
    }

    std::vector<Event> events;
    juce::StringArray roots, errors;
};

/** Runs the message loop until `done` holds or two seconds have passed. */
template <typename Predicate>
bool pumpUntil (Predicate done)
{
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

/** Writes in place (replaceWithText would write a temporary file and rename it). */
void writeFile (const juce::File& f, const juce::String& text)
{
    // An existing file is opened at its end: writing x and then more leaves xmore. The file is
    // closed on return.
    juce::FileOutputStream out (f);
    out.writeText (text, false, false, nullptr);
}

class FileSystemWatcherTest : public ::testing::Test
{
protected:
    // The thread that first creates the MessageManager becomes the message thread, which must be
    // the one that runs the tests.
    void SetUp() override { juce::MessageManager::getInstance(); }
    harkwell::test::TemporaryFolder temp;
};
} // namespace

TEST_F (FileSystemWatcherTest, ReportsCreateUpdateRenameDeleteOnMessageThread)
{
    FileSystemWatcher watcher;
    Recorder rec;
    watcher.addListener (&rec);
    ASSERT_TRUE (watcher.addFolder (temp.get()));

    auto a = temp.getChildFile ("a.wav");
    writeFile (a, "x");
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (a, FileSystemWatcher::fileCreated); }));
    // Holds already here, because deliver() calls folderChanged() before the first fileChanged()
    // of a root.
    EXPECT_TRUE (rec.roots.contains (temp.get().getFullPathName()));

    writeFile (a, "more");
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (a, FileSystemWatcher::fileUpdated); }));

    auto b = temp.getChildFile ("b.wav");
    ASSERT_TRUE (a.moveFileTo (b));
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (a, FileSystemWatcher::fileRenamedOldName)
                                         && rec.has (b, FileSystemWatcher::fileRenamedNewName); }));

    ASSERT_TRUE (b.deleteFile());
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (b, FileSystemWatcher::fileDeleted); }));
    EXPECT_TRUE (rec.errors.isEmpty());
    watcher.removeListener (&rec);
}

TEST_F (FileSystemWatcherTest, WatchesExistingAndNewSubfoldersRecursively)
{
    auto existing = temp.getChildFile ("one/two");
    ASSERT_TRUE (existing.createDirectory());

    FileSystemWatcher watcher;
    Recorder rec;
    watcher.addListener (&rec);
    ASSERT_TRUE (watcher.addFolder (temp.get()));
    // The root itself, one and one/two.
    EXPECT_EQ (watcher.getNumWatches(), 3);

    auto deep = existing.getChildFile ("deep.wav");
    writeFile (deep, "x");
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (deep, FileSystemWatcher::fileCreated); }));

    // A folder created while watched is watched as it appears, together with
    // whatever was put into it before its watch existed.
    auto fresh = temp.getChildFile ("fresh/inner");
    // Makes fresh and then inner, which may exist before fresh has its watch; the walk of the new
    // folder finds it in that case.
    ASSERT_TRUE (fresh.createDirectory());
    auto inside = fresh.getChildFile ("late.wav");
    writeFile (inside, "y");
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (inside, FileSystemWatcher::fileCreated)
                                         || rec.has (inside, FileSystemWatcher::fileUpdated); }));

    // A watched sub-folder moved away is no longer watched under its old name.
    auto moved = temp.getChildFile ("fresh-moved");
    ASSERT_TRUE (temp.getChildFile ("fresh").moveFileTo (moved));
    // Once this event is delivered the new paths are watched, since the worker adds them before it
    // posts the batch.
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (moved, FileSystemWatcher::fileRenamedNewName); }));
    auto movedInner = moved.getChildFile ("inner/again.wav");
    writeFile (movedInner, "z");
    // With the old map entries still in place this path would be reported below fresh.
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (movedInner, FileSystemWatcher::fileCreated); }));
    watcher.removeListener (&rec);
}

TEST_F (FileSystemWatcherTest, FolderListAddRemoveAndNonFolders)
{
    FileSystemWatcher watcher;
    Recorder rec;
    watcher.addListener (&rec);
    watcher.addListener (&rec); // not added twice

    ASSERT_TRUE (watcher.addFolder (temp.get()));
    ASSERT_TRUE (watcher.addFolder (temp.get()));
    EXPECT_EQ (watcher.getWatchedFolders().size(), 1);

    auto file = temp.getChildFile ("plain.txt");
    writeFile (file, "x");
    EXPECT_FALSE (watcher.addFolder (file));
    EXPECT_TRUE (watcher.getLastError().contains ("not a folder"));
    // The error text is stored at once, but the listener hears of it through the message loop.
    ASSERT_TRUE (pumpUntil ([&] { return ! rec.errors.isEmpty(); }));

    ASSERT_TRUE (pumpUntil ([&] { return rec.has (file, FileSystemWatcher::fileCreated); }));
    const auto countBefore = std::count_if (rec.events.begin(), rec.events.end(),
                                            [&] (auto& e) { return e.path == file.getFullPathName()
                                                                   && e.event == FileSystemWatcher::fileCreated; });
    // Would be 2 if the listener had been registered twice.
    EXPECT_EQ (countBefore, 1);

    watcher.removeFolder (temp.get());
    EXPECT_TRUE (watcher.getWatchedFolders().isEmpty());
    EXPECT_EQ (watcher.getNumWatches(), 0);
    rec.events.clear();
    writeFile (temp.getChildFile ("after.wav"), "x");
    // The absence of an event cannot be waited for, so the loop runs for a fixed time.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (rec.events.empty());
    watcher.removeListener (&rec);
}

TEST_F (FileSystemWatcherTest, NestedRootKeepsWatchWhenInnerRootRemoved)
{
    auto inner = temp.getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());
    FileSystemWatcher watcher;
    Recorder rec;
    watcher.addListener (&rec);
    ASSERT_TRUE (watcher.addFolder (temp.get()));
    ASSERT_TRUE (watcher.addFolder (inner));
    watcher.removeFolder (inner);
    // The root and inner: both adds of inner give the same kernel descriptor, and removing it as a
    // root leaves it covered by the outer one.
    EXPECT_EQ (watcher.getNumWatches(), 2);

    auto f = inner.getChildFile ("x.wav");
    writeFile (f, "x");
    ASSERT_TRUE (pumpUntil ([&] { return rec.has (f, FileSystemWatcher::fileCreated); }));
    watcher.removeListener (&rec);
}

TEST_F (FileSystemWatcherTest, DestroyedWithUndeliveredEventsIsSafe)
{
    // Declared outside the block so that it outlives the watcher, which still has it registered.
    Recorder rec;
    {
        FileSystemWatcher watcher;
        watcher.addListener (&rec);
        watcher.addFolder (temp.get());
        for (int i = 0; i < 50; ++i)
            temp.getChildFile ("f" + juce::String (i) + ".wav").replaceWithText ("x");
        // Lets the worker post batches while the message loop stands still, so they are
        // undelivered when the watcher goes.
        juce::Thread::sleep (50);
    }
    // Runs the queued calls after Impl is gone; their weak pointers are then empty.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    SUCCEED();
}

// The extension in a host of our own: load conditions, the project-path
// file, spot files, reloads and the library's teardown.

#include "FakeHost.h"
#include "HostFiles.h"
#include "SpotFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{
// Runs a shell command and returns its standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers must check that the text holds what they expect.
std::string commandOutput (const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen (command.c_str(), "r"))
    {
        std::array<char, 4096> buffer;
        size_t got;
        while ((got = std::fread (buffer.data(), 1, buffer.size(), pipe)) > 0)
            out.append (buffer.data(), got);
        ::pclose (pipe);
    }
    return out;
}

// Picks one space-separated field, counted from 0, out of each line. Runs of spaces count as one
// separator, and lines with too few fields add nothing: column 2 of "0010 T name" is "name", and
// "a b" is skipped.
std::vector<std::string> words (const std::string& text, size_t column)
{
    std::vector<std::string> result;
    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        // The last line may lack its newline; it then ends with the text.
        auto lineEnd = text.find ('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::vector<std::string> fields;
        size_t i = lineStart;
        while (i < lineEnd)
        {
            while (i < lineEnd && text[i] == ' ')
                ++i;
            auto j = i;
            while (j < lineEnd && text[j] != ' ')
                ++j;
            if (j > i)
                fields.push_back (text.substr (i, j - i));
            i = j;
        }
        if (fields.size() > column)
            result.push_back (fields[column]);
        lineStart = lineEnd + 1;
    }
    return result;
}

std::vector<std::string> insertedPaths (const FakeHost& host)
{
    std::vector<std::string> paths;
    for (const auto& call : host.inserts)
        paths.push_back (call.path);
    return paths;
}

// Gives each test cleared files and a new host. In TearDown the host goes before the files are
// reset, so that anything its destruction does to them is over by then. A test that needs hosts of
// its own drops this one first.
class ExtensionHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostFiles::reset();
        host = std::make_unique<FakeHost> (REAPER_EXTENSION_PATH);
    }

    void TearDown() override
    {
        host.reset();
        HostFiles::reset();
    }

    // A spot file and a project path left from an earlier run.
    static void leaveOldFiles()
    {
        HostFiles::dropSpot ("spot", SpotFile::encode ("/old.wav", 0.0, 1.0));
        // The explicit length keeps the trailing NUL in the string: 12 characters and the
        // terminator make 13. The other expected file contents are built the same way.
        HostFiles::writeAll (HostFiles::projectPathFile(), std::string ("/old/project\0", 13));
    }

    std::unique_ptr<FakeHost> host;
};
} // namespace

TEST (ExtensionLibrary, ExportsOnlyItsEntryAndLinksNothingOfTheApplication)
{
    // Each line nm prints for a defined symbol holds an address, a type letter and the name, so
    // the name is column 2.
    const auto symbols = words (commandOutput ("nm -D --defined-only '" REAPER_EXTENSION_PATH "'"), 2);
    EXPECT_EQ (symbols, std::vector<std::string> { "ReaperPluginEntry" });

    // Direct dependencies: the C and C++ runtimes only.
    const auto dynamic = commandOutput ("readelf -d '" REAPER_EXTENSION_PATH "'");
    size_t needed = 0;
    for (size_t at = dynamic.find ("(NEEDED)"); at != std::string::npos; at = dynamic.find ("(NEEDED)", at + 1))
    {
        // readelf puts the library's name in square brackets after the (NEEDED) tag, as in
        // "[libm.so.6]".
        const auto open = dynamic.find ('[', at), close = dynamic.find (']', at);
        const auto library = dynamic.substr (open + 1, close - open - 1);
        ++needed;
        EXPECT_TRUE (library.rfind ("libc.", 0) == 0 || library.rfind ("libm.", 0) == 0
                     || library.rfind ("libstdc++.", 0) == 0 || library.rfind ("libgcc_s.", 0) == 0
                     || library.rfind ("ld-linux", 0) == 0
                     || library.rfind ("libasan.", 0) == 0 || library.rfind ("libtsan.", 0) == 0 // a sanitizer build's runtime
                     || library.rfind ("libz.", 0) == 0)                                         // the framework's gzip streams
            << library;
    }
    // Without this, empty output from readelf would pass, since the loop would have checked
    // nothing.
    EXPECT_GT (needed, 0u);
}

TEST_F (ExtensionHost, RefusesEveryIncompleteHostWithoutTouchingAFile)
{
    struct Case
    {
        const char* what;
        bool nullRecord;
        int32_t version;
        bool nullLookup;
        const char* missing;
    };
    // Each case spoils one thing and leaves the rest in order, so a refusal can be put down to
    // that one thing.
    const Case cases[] = {
        { "null record", true, HostApi::supportedVersion, false, nullptr },
        { "older interface", false, 0x20D, false, nullptr },
        { "newer interface", false, 0x20F, false, nullptr },
        { "no lookup", false, HostApi::supportedVersion, true, nullptr },
        { "no GetMainHwnd", false, HostApi::supportedVersion, false, "GetMainHwnd" },
        { "no GetProjectPath", false, HostApi::supportedVersion, false, "GetProjectPath" },
        { "no InsertMediaSection", false, HostApi::supportedVersion, false, "InsertMediaSection" },
    };

    // The fixture's host is not used here; each case loads through its own.
    host.reset();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostFiles::reset();
        leaveOldFiles();

        FakeHost fresh (REAPER_EXTENSION_PATH);
        fresh.projectPath = "/project";
        if (c.missing != nullptr)
            fresh.missingFunctions.insert (c.missing);
        auto record = fresh.record (c.version);
        if (c.nullLookup)
            record.lookup = nullptr;

        EXPECT_EQ (fresh.load (c.nullRecord ? nullptr : &record), 0);

        const std::vector<std::string> allThree { "GetMainHwnd", "GetProjectPath", "InsertMediaSection" };
        // A null record, a wrong version or a null lookup is refused before any function is asked
        // for. With a function missing, all three are still looked up: the first failure does not
        // end the search.
        EXPECT_EQ (fresh.lookups, c.missing != nullptr ? allThree : std::vector<std::string> {});
        EXPECT_TRUE (fresh.registrations.empty());
        // Time for a timer to show itself, had the refused load left one running.
        fresh.runFor (250ms);
        EXPECT_EQ (fresh.projectPathCalls, 0);
        EXPECT_TRUE (fresh.inserts.empty());
        // A successful load discards both old files, so finding them unchanged shows that the
        // refusal came before that cleanup.
        EXPECT_TRUE (fs::exists (HostFiles::spotFolder() / "spot"));
        EXPECT_EQ (HostFiles::readAll (HostFiles::projectPathFile()), std::string ("/old/project\0", 13));

        // The same host, complete and of the right version, is taken.
        fresh.missingFunctions.clear();
        auto good = fresh.record();
        EXPECT_EQ (fresh.load (&good), 1);
    }
}

TEST_F (ExtensionHost, LoadingDiscardsWaitingSpotsAndTheOldProjectPath)
{
    leaveOldFiles();
    host->projectPath = "";

    EXPECT_EQ (host->load(), 1);
    EXPECT_EQ (host->lookups, (std::vector<std::string> { "GetMainHwnd", "GetProjectPath", "InsertMediaSection" }));
    EXPECT_EQ (host->registrations, std::vector<std::string> { "timer" });
    // Checked before the first tick: the load itself does the discarding, not the timer.
    EXPECT_FALSE (fs::exists (HostFiles::spotFolder()));
    EXPECT_FALSE (fs::exists (HostFiles::projectPathFile()));

    ASSERT_TRUE (host->runTicks (2));
    EXPECT_TRUE (host->inserts.empty());
    // GetMainHwnd has to exist for the load to succeed, but neither the load nor these ticks call
    // it.
    EXPECT_EQ (host->mainHwndCalls, 0);
}

TEST_F (ExtensionHost, PublishesTheProjectPathOnEachChangeInOneStep)
{
    // The folder must exist before it can be watched, and the watch must stand before the load so
    // that no event is missed.
    fs::create_directories (HostFiles::applicationFolder());
    // Non-blocking, so that the read loop further down ends once the queued events are used up
    // instead of waiting for more.
    const int watcher = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watcher, 0);
    ASSERT_GE (::inotify_add_watch (watcher, HostFiles::applicationFolder().c_str(),
                                    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE),
               0);

    ASSERT_EQ (host->load(), 1);

    // An empty path while the host has no project: no file.
    host->projectPath = "";
    ASSERT_TRUE (host->runTicks (3));
    EXPECT_FALSE (fs::exists (HostFiles::projectPathFile()));

    struct Step
    {
        std::string reported;
        std::string file;
    };
    // The contents include the NUL, so "abcd" makes 5 bytes. Going back to an empty path after a
    // real one writes a lone NUL; the file is not removed, and it is not left with the old path.
    const Step steps[] = {
        { "abcd", std::string ("abcd\0", 5) },
        { "/home/me/Projects/Fire truck/", std::string ("/home/me/Projects/Fire truck/\0", 30) },
        { "", std::string (1, '\0') },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.reported);
        host->projectPath = step.reported;
        // Three ticks for one change: the later two see the same path and must not write it again,
        // which the rename count below would reveal.
        ASSERT_TRUE (host->runTicks (3));
        EXPECT_EQ (HostFiles::readAll (HostFiles::projectPathFile()), step.file);
    }

    // The file only ever appeared by a rename, once per change.
    int renames = 0;
    // The bytes are read as inotify_event records, so the buffer needs that type's alignment.
    alignas (struct inotify_event) char buffer[16384];
    ssize_t got;
    while ((got = ::read (watcher, buffer, sizeof (buffer))) > 0)
    {
        // Records vary in length: a fixed header, then len bytes of name. One read can return
        // several of them, and the step at the end of the loop must add both parts to reach the
        // next.
        for (char* at = buffer; at < buffer + got;)
        {
            const auto* event = reinterpret_cast<const struct inotify_event*> (at);
            // An event about the watched folder itself carries no name, so len is tested before
            // name is read.
            if (event->len > 0 && std::string (event->name) == "ReaperProjectPath")
            {
                // Renaming a finished file into place shows up as IN_MOVED_TO under the final
                // name. Any of these three bits would mean the file was created or written under
                // that name, where a reader could find it half done.
                EXPECT_EQ (event->mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE), 0u) << std::hex << event->mask;
                if (event->mask & IN_MOVED_TO)
                    ++renames;
            }
            at += sizeof (struct inotify_event) + event->len;
        }
    }
    ::close (watcher);
    // One for each of the three steps. The empty path before them published nothing, and the
    // repeated ticks add none.
    EXPECT_EQ (renames, 3);
    // No temporary is left behind.
    EXPECT_EQ (std::distance (fs::directory_iterator (HostFiles::applicationFolder()), fs::directory_iterator()), 1);
}

TEST_F (ExtensionHost, AProjectPathStopsAtTheBufferEvenWithoutATerminator)
{
    ASSERT_EQ (host->load(), 1);
    // One below the 1024-character limit, exactly on it, and well past it.
    for (const size_t length : { size_t (1023), size_t (1024), size_t (1500) })
    {
        SCOPED_TRACE (length);
        host->projectPath = std::string (length, static_cast<char> ('a' + length % 7));
        ASSERT_TRUE (host->runTicks (1));
        // At 1023 the whole path is expected, with its NUL making 1024 bytes. At 1024 and 1500 the
        // first 1024 characters are expected, and the NUL makes 1025.
        const auto published = host->projectPath.substr (0, 1024) + std::string (1, '\0');
        EXPECT_EQ (HostFiles::readAll (HostFiles::projectPathFile()), published);
    }
}

TEST_F (ExtensionHost, AFailedProjectPathWriteIsRetriedOnTheNextTick)
{
    // Before the application ever ran, its folder does not exist.
    ASSERT_FALSE (fs::exists (HostFiles::applicationFolder()));
    ASSERT_EQ (host->load(), 1);
    host->projectPath = "/first";
    // One tick is enough both to create the missing folder and to write the file.
    ASSERT_TRUE (host->runTicks (1));
    EXPECT_EQ (HostFiles::readAll (HostFiles::projectPathFile()), std::string ("/first\0", 7));

    // A file where the application's folder should be: no write can succeed.
    HostFiles::reset();
    // Only the parent is created, which leaves the folder's own name free for the plain file
    // written next.
    fs::create_directories (HostFiles::applicationFolder().parent_path());
    HostFiles::writeAll (HostFiles::applicationFolder(), "in the way");
    host->projectPath = "/second";
    // The path is new on the first of these ticks and unchanged on the second, and neither can
    // write it. A failed write must therefore not count as published, or the tick after the way is
    // cleared would see no change and skip it.
    ASSERT_TRUE (host->runTicks (2));

    // Once the way is clear the same path is written, though it did not change.
    fs::remove (HostFiles::applicationFolder());
    ASSERT_TRUE (host->runTicks (1));
    EXPECT_EQ (HostFiles::readAll (HostFiles::projectPathFile()), std::string ("/second\0", 8));
}

TEST_F (ExtensionHost, InsertsEachSpotOnTheHostThreadAndDeletesIt)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool inserted;
        std::string path;
        double start, end;
    };
    // The sizes sit around the format's limits. An empty path gives 1 + 16 = 17 bytes, the
    // smallest record; 16 bytes is one short. The 64 letters hold no zero byte to end a path. The
    // last case has 5000 + 17 = 5017 bytes, above the maximum of 4096 + 17 = 4113.
    const Case cases[] = {
        { "section", SpotFile::encode ("/Media/Rain \xc3\xa9.wav", 0.2, 0.8), true, "/Media/Rain \xc3\xa9.wav", 0.2, 0.8 },
        { "17 bytes", SpotFile::encode ("", 0.0, 1.0), true, "", 0.0, 1.0 },
        { "16 bytes", std::string (16, '\x01'), false, "", 0, 0 },
        { "no NUL before the numbers", std::string (64, 'x'), false, "", 0, 0 },
        { "longer than a path plus 17", SpotFile::encode (std::string (5000, 'p'), 0.0, 1.0), false, "", 0, 0 },
    };

    ASSERT_EQ (host->load(), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Emptied for each case, so that the counts below concern this spot alone.
        host->inserts.clear();
        HostFiles::dropSpot ("spot", c.bytes);
        ASSERT_TRUE (host->runTicks (1));

        // Holds for refused files too: a file that is no spot is deleted unread into the project,
        // and so does not come up again at every tick.
        EXPECT_FALSE (fs::exists (HostFiles::spotFolder() / "spot"));
        ASSERT_EQ (host->inserts.size(), c.inserted ? 1u : 0u);
        if (! c.inserted)
            continue;
        const auto& call = host->inserts.front();
        EXPECT_EQ (call.path, c.path);
        EXPECT_EQ (call.mode, 128);
        // Compared exactly: the record carries the bits of each double, so nothing is rounded on
        // the way.
        EXPECT_EQ (call.start, c.start);
        EXPECT_EQ (call.end, c.end);
        EXPECT_EQ (call.pitch, 0.0);
        // This thread runs the ticks, so the insert must happen on it and not on a thread of the
        // library.
        EXPECT_EQ (call.thread, std::this_thread::get_id());
    }
}

TEST_F (ExtensionHost, TakesSpotsInTheOrderTheyWereWrittenAndThenRemovesTheFolder)
{
    ASSERT_EQ (host->load(), 1);
    ASSERT_TRUE (host->runTicks (1));

    // Written later under a lower number: the write order wins.
    HostFiles::dropSpot ("spot(3)", SpotFile::encode ("/third-name-first.wav", 0, 1));
    // The pause sets the two change times apart, so time decides. By number alone "spot" counts as
    // 1 and would come before "spot(3)".
    std::this_thread::sleep_for (5ms);
    HostFiles::dropSpot ("spot", SpotFile::encode ("/second.wav", 0, 1));
    // A burst, in the writer's name order, within the same instant or not.
    for (int i = 2; i <= 40; ++i)
        if (i != 3)
            HostFiles::dropSpot ("spot(" + std::to_string (i) + ")", SpotFile::encode ("/burst" + std::to_string (i) + ".wav", 0, 1));

    ASSERT_TRUE (host->runTicks (1));
    std::vector<std::string> expected { "/third-name-first.wav", "/second.wav" };
    // The burst leaves out 3 because "spot(3)" is already waiting. Files with equal times go by
    // number, so 10 follows 9; sorted as text, "spot(10)" would come before "spot(2)".
    for (int i = 2; i <= 40; ++i)
        if (i != 3)
            expected.push_back ("/burst" + std::to_string (i) + ".wav");
    EXPECT_EQ (insertedPaths (*host), expected);

    // All taken in that tick; the emptied folder goes on the next.
    EXPECT_TRUE (fs::exists (HostFiles::spotFolder()));
    EXPECT_TRUE (fs::is_empty (HostFiles::spotFolder()));
    ASSERT_TRUE (host->runTicks (1));
    EXPECT_FALSE (fs::exists (HostFiles::spotFolder()));
}

TEST_F (ExtensionHost, SpotsWrittenWhileTheHostTicksAreEachInsertedOnceInOrder)
{
    ASSERT_EQ (host->load(), 1);
    // A constant expression, so the writer's lambda can use it without capturing it.
    constexpr int clips = 500;

    // The writer reuses the names the extension frees, as the application does.
    std::thread writer ([] {
        for (int i = 0; i < clips; ++i)
        {
            HostFiles::dropNextSpot (SpotFile::encode ("/clips/" + std::to_string (i) + ".wav", 0.0, 1.0));
            // Uneven pauses shift the writer against the ticks: i = 7 waits 300 * 2 = 600
            // microseconds, i = 14 waits 1200, and i = 35 does not wait at all.
            if (i % 7 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300 * (i % 5)));
        }
    });

    // If a spot gets lost the count is never reached; the deadline then ends the loop and the
    // comparison below fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (host->inserts.size() < clips && std::chrono::steady_clock::now() < deadline)
        host->runFor (20ms);
    writer.join();
    // Two ticks more than needed, so that a spot inserted a second time would show up as an extra
    // entry.
    host->runTicks (2);

    std::vector<std::string> expected;
    for (int i = 0; i < clips; ++i)
        expected.push_back ("/clips/" + std::to_string (i) + ".wav");
    EXPECT_EQ (insertedPaths (*host), expected);
}

TEST_F (ExtensionHost, AWritersTemporaryIsNeitherReadNorRemoved)
{
    ASSERT_EQ (host->load(), 1);
    fs::create_directories (HostFiles::spotFolder());
    // The contents are a complete record, so only the leading dot can keep it from being taken.
    const auto temporary = HostFiles::spotFolder() / ".spot_temp3fa9c01";
    HostFiles::writeAll (temporary, SpotFile::encode ("/half.wav", 0, 1));

    // Three ticks leave time for the folder's removal as well, which the hidden entry has to hold
    // off.
    ASSERT_TRUE (host->runTicks (3));
    EXPECT_TRUE (host->inserts.empty());
    EXPECT_TRUE (fs::exists (temporary));

    // Renamed into place, it is taken; the folder then goes.
    fs::rename (temporary, HostFiles::spotFolder() / "spot");
    // The first tick inserts the spot and empties the folder; the second finds it empty and
    // removes it.
    ASSERT_TRUE (host->runTicks (2));
    EXPECT_EQ (insertedPaths (*host), std::vector<std::string> { "/half.wav" });
    EXPECT_FALSE (fs::exists (HostFiles::spotFolder()));
}

TEST_F (ExtensionHost, ASecondLoadReplacesTheTimerAndPublishesThePathAgain)
{
    host->projectPath = "/project";
    ASSERT_EQ (host->load(), 1);
    ASSERT_TRUE (host->runTicks (1));
    ASSERT_TRUE (fs::exists (HostFiles::projectPathFile()));

    // Dropped after the last tick of the first load, so it is still waiting when the second load
    // comes and has to be discarded by it.
    HostFiles::dropSpot ("spot", SpotFile::encode ("/waiting.wav", 0, 1));
    ASSERT_EQ (host->load(), 1);
    EXPECT_FALSE (fs::exists (HostFiles::projectPathFile()));
    EXPECT_FALSE (fs::exists (HostFiles::spotFolder()));
    // The old hook is taken out before the new one goes in. With both in place each host tick
    // would be served twice.
    EXPECT_EQ (host->registrations, (std::vector<std::string> { "timer", "-timer", "timer" }));
    EXPECT_EQ (host->timerHooks.size(), 1u);

    ASSERT_TRUE (host->runTicks (1));
    // The host's path has not changed since the first load, yet it is written again: the second
    // load must not go by what the first had already published.
    EXPECT_EQ (HostFiles::readAll (HostFiles::projectPathFile()), std::string ("/project\0", 9));
    EXPECT_TRUE (host->inserts.empty());
}

TEST_F (ExtensionHost, ANullRecordAfterALoadLeavesTheSpotsServed)
{
    ASSERT_EQ (host->load(), 1);
    // The call reports 0 like any refusal, but it must not undo the load before it: the timer hook
    // stays.
    EXPECT_EQ (host->load (nullptr), 0);
    EXPECT_EQ (host->timerHooks.size(), 1u);

    HostFiles::dropSpot ("spot", SpotFile::encode ("/after-notice.wav", 0.5, 0.75));
    ASSERT_TRUE (host->runTicks (1));
    EXPECT_EQ (insertedPaths (*host), std::vector<std::string> { "/after-notice.wav" });
}

TEST_F (ExtensionHost, TheLibraryLeavesNothingBehindWhenUnloaded)
{
    // With the host's timer hook, and on a host without one (the framework's
    // timer then waits for a dispatch loop the host never runs).
    for (const bool hostHook : { true, false })
    {
        SCOPED_TRACE (hostHook ? "host timer hook" : "framework timer");
        host.reset();
        HostFiles::reset();
        // Taken while no host exists, as the baseline for both thread counts below.
        const int threadsBefore = countThreads();

        host = std::make_unique<FakeHost> (REAPER_EXTENSION_PATH);
        host->projectPath = "/project";
        auto record = host->record();
        // Loading must still succeed without a hook to register, unlike without one of the three
        // required functions.
        if (! hostHook)
            record.registerHook = nullptr;
        ASSERT_EQ (host->load (&record), 1);
        if (hostHook)
        {
            ASSERT_TRUE (host->runTicks (1));
        }
        else
        {
            // No tick runs in this case, so nothing publishes a path. The test writes the file
            // itself to give the unload something to remove.
            fs::create_directories (HostFiles::applicationFolder());
            HostFiles::writeAll (HostFiles::projectPathFile(), std::string ("/project\0", 9));
        }
        // Written after the last tick, so it is still waiting at the unload, which has to discard
        // it without inserting it.
        HostFiles::dropSpot ("spot", SpotFile::encode ("/never.wav", 0, 1));
        ASSERT_TRUE (fs::exists (HostFiles::projectPathFile()));
        // On the host's hook the library has no thread of its own.
        if (hostHook)
        {
            EXPECT_EQ (countThreads(), threadsBefore);
        }

        host->unload();
        // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in the
        // process, so null shows that it was really unmapped.
        EXPECT_EQ (::dlopen (REAPER_EXTENSION_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped";
        EXPECT_EQ (countThreads(), threadsBefore);
        EXPECT_FALSE (fs::exists (HostFiles::projectPathFile()));
        EXPECT_FALSE (fs::exists (HostFiles::spotFolder()));
        EXPECT_TRUE (host->timerHooks.empty());

        // The host goes on calling what it still holds: nothing of the library.
        const auto calls = host->projectPathCalls;
        // Gives any hook left with the host the chance to fire; a call into the unmapped library
        // would crash here.
        host->runFor (150ms);
        EXPECT_EQ (host->projectPathCalls, calls);
        EXPECT_TRUE (host->inserts.empty());
    }
}

TEST_F (ExtensionHost, TheProcessEndCleansUpLikeAnUnload)
{
    // Dropped before the fork, so the child does not inherit the fixture's host and its end
    // concerns only the one it makes itself.
    host.reset();
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Left without an unload: the process end is the teardown.
        auto* leaked = new FakeHost (REAPER_EXTENSION_PATH);
        leaked->projectPath = "/project";
        const bool ok = leaked->load() == 1 && leaked->runTicks (1) && fs::exists (HostFiles::projectPathFile());
        // std::exit runs exit handlers and static destructors, which the cleanup depends on here;
        // _exit would skip them. The host was made with new, so its own destructor does not run.
        // Status 3 reports that the load, the tick or the path file failed first.
        std::exit (ok ? 0 : 3);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // False if a signal killed the child, so a crash during its teardown is caught here.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    // The child's status 0 means the file was there just before it exited, so its absence now is
    // the work of the process end.
    EXPECT_FALSE (fs::exists (HostFiles::projectPathFile()));
}

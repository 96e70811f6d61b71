// The launcher is tested against a recording "xdg-open" put first on PATH:
// it writes each argument it gets on its own line, so a test sees exactly
// the argument vector, and whether anything was started at all.

#include "DesktopLauncher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
// Gives each test a temporary folder that serves both as the first place on PATH and as the home
// of the record file. PATH belongs to the whole process, so SetUp keeps the old value and TearDown
// puts it back; otherwise later tests would search a deleted folder.
class DesktopLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder exists once createDirectory has
        // run.
        folder = juce::File::createTempFile ("launcher");
        folder.createDirectory();
        record = folder.getChildFile ("calls.txt");
        // The script writes one line per argument and then "--" to close the call, so opening
        // /tmp/x adds the two lines "/tmp/x" and "--". The quoted "$@" keeps an argument with
        // blanks on one line.
        auto script = folder.getChildFile ("xdg-open");
        // Each call is appended in one write, so calls running side by side
        // never interleave their lines.
        script.replaceWithText ("#!/bin/sh\ncall=$(printf '%s\\n' \"$@\" '--')\n"
                                "printf '%s\\n' \"$call\" >> '"
                                    + record.getFullPathName() + "'\n",
                                false, false, "\n");
        ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0755), 0);
        oldPath = std::getenv ("PATH");
        // The old PATH stays behind the folder because scripts written by some tests need cat.
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The recorded calls, each the list of its arguments; waits for the
        expected number of calls (the launcher does not wait). */
    juce::Array<juce::StringArray> calls (int expected)
    {
        // Polls up to 200 times, 10 ms apart, so about 2 s at most. When too few calls arrive it
        // returns what there is, and the caller's check on the size fails.
        for (int i = 0; i < 200; ++i)
        {
            if (countCalls() >= expected)
                break;
            juce::Thread::sleep (10);
        }
        // With 0 expected the loop above ends at once, so this pause gives a program started by
        // mistake time to leave a record.
        juce::Thread::sleep (expected == 0 ? 200 : 0);
        juce::Array<juce::StringArray> result;
        juce::StringArray current;
        // A call is added only when its "--" line is reached, so one still being written is left
        // out. Empty lines are skipped, which means an empty argument does not show up in the
        // result.
        for (const auto& line : juce::StringArray::fromLines (record.loadFileAsString()))
        {
            if (line == "--")
            {
                result.add (current);
                current.clear();
            }
            else if (line.isNotEmpty())
            {
                current.add (line);
            }
        }
        return result;
    }

    // Counts closing "--" lines rather than arguments, so a half-written call does not end the
    // wait in calls().
    int countCalls() const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (record.loadFileAsString()))
            n += line == "--" ? 1 : 0;
        return n;
    }

    juce::File folder, record;
    juce::String oldPath;
};
} // namespace

TEST_F (DesktopLauncherTest, LinksReachXdgOpenAsOneArgumentWithNothingInterpreted)
{
    // The second link uses ${IFS} where a shell command would have a blank, since isOpenableLink
    // refuses real blanks and the link would never reach xdg-open. The third shows that the scheme
    // is compared in lower case while the link itself is passed on with its capitals.
    const juce::StringArray links { "https://example.com/manual?a=1&b=2",
                                    "http://example.com/a\"b$(touch${IFS}pwned)`id`;ls",
                                    "HTTPS://Example.com/x'y" };
    // openLink returns as soon as xdg-open has started and collects it on another thread, so three
    // calls can be under way together.
    for (const auto& link : links)
        EXPECT_TRUE (DesktopLauncher::openLink (link)) << link;

    // The calls run side by side, so their order is not fixed.
    const auto recorded = calls (links.size());
    ASSERT_EQ (recorded.size(), links.size());
    juce::StringArray arguments;
    for (const auto& call : recorded)
    {
        // More than one entry here would mean that the link had been split into several arguments.
        EXPECT_EQ (call.size(), 1) << call.joinIntoString ("|");
        arguments.add (call.joinIntoString ("|"));
    }
    // Both lists are sorted the same way, with case counting, so the comparison does not depend on
    // which script wrote first.
    arguments.sort (false);
    auto expected = links;
    expected.sort (false);
    EXPECT_EQ (arguments.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    // A shell that interpreted the second link would have run touch and left this file behind.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (DesktopLauncherTest, OnlyHttpAndHttpsLinksAreOpened)
{
    const juce::StringArray refused { "file:///bin/sh", "/usr/bin/xterm", "javascript:alert(1)", "ftp://example.com/x",
                                      "harkwell://auth/key", "", " https://example.com", "https:///nohost",
                                      "https://exa mple.com", "https:example.com", "--help" };
    for (const auto& link : refused)
        EXPECT_FALSE (DesktopLauncher::openLink (link)) << link;
    EXPECT_TRUE (calls (0).isEmpty());
}

TEST_F (DesktopLauncherTest, RevealOpensTheFolderNeverTheFile)
{
    auto sub = folder.getChildFile ("a folder \"with\" $(quotes)");
    sub.createDirectory();
    auto program = sub.getChildFile ("run-me.sh");
    // The script would create "ran" if anything executed it, and the last check of the test looks
    // for that file.
    program.replaceWithText ("#!/bin/sh\ntouch '" + folder.getChildFile ("ran").getFullPathName() + "'\n", false, false, "\n");
    program.setExecutePermission (true);

    EXPECT_TRUE (DesktopLauncher::revealInFileManager (program));
    EXPECT_TRUE (DesktopLauncher::revealInFileManager (sub));
    // Neither the target nor its parent folder exists, so the call is refused before a thread is
    // started.
    EXPECT_FALSE (DesktopLauncher::revealInFileManager (folder.getChildFile ("missing/none")));

    // xdg-open is only the fallback, so two records appear when dbus-send is absent or fails for
    // both requests.
    const auto recorded = calls (2);
    ASSERT_EQ (recorded.size(), 2);
    // The file's parent and the folder revealed directly are the same, so both calls must carry
    // the same path and their order does not matter.
    for (const auto& call : recorded)
        EXPECT_EQ (call.joinIntoString ("|"), sub.getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("ran").exists());
}

// Does without the fixture, so it saves and restores PATH itself. EXPECT_FALSE lets the test go on
// after a failure, so the restoring line is still reached. This overload reports a failed start
// through its return value, whereas the one with an outcome returns true and passes false to the
// callback.
TEST (DesktopLauncher, MissingXdgOpenIsReportedNotCrashed)
{
    const juce::String oldPath = std::getenv ("PATH");
    setenv ("PATH", "/nonexistent-folder", 1);
    EXPECT_FALSE (DesktopLauncher::openLink ("https://example.com"));
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}

TEST_F (DesktopLauncherTest, RevealFileAsksTheFileManagerOverDBusElseOpensTheFolder)
{
    // A recording dbus-send: answers with the exit status held in "dbus-exit".
    auto dbus = folder.getChildFile ("dbus-send");
    // Rewriting this file changes the script's next exit status without touching the script.
    const auto exitFile = folder.getChildFile ("dbus-exit");
    // The status is read before anything is recorded: the test changes it
    // as soon as it has seen the record.
    dbus.replaceWithText ("#!/bin/sh\nstatus=$(cat '" + exitFile.getFullPathName() + "')\n"
                                                                                     "printf '%s\\n' dbus-send >> '"
                              + record.getFullPathName() + "'\n"
                                                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                              + record.getFullPathName() + "'; done\n"
                                                           "printf '%s\\n' '--' >> '"
                              + record.getFullPathName() + "'\n"
                                                           "exit $status\n",
                          false, false, "\n");
    ASSERT_EQ (::chmod (dbus.getFullPathName().toRawUTF8(), 0755), 0);

    // The comma, blanks, "$" and parentheses are all characters that fileUri has to escape.
    auto sub = folder.getChildFile ("take, one $(id)");
    sub.createDirectory();
    auto file = sub.getChildFile ("door slam\xc3\xa9.wav");
    // The file has to exist, because showInFileManager skips dbus-send for a missing one and goes
    // straight to xdg-open.
    file.replaceWithText ("x");

    exitFile.replaceWithText ("0");
    EXPECT_TRUE (DesktopLauncher::revealFile (file));
    auto recorded = calls (1);
    ASSERT_EQ (recorded.size(), 1);
    // This script records its own name first, while the fixture's xdg-open records only its
    // arguments. That is why the fallback call further down consists of the folder path alone.
    EXPECT_EQ (recorded[0][0], "dbus-send");
    EXPECT_TRUE (recorded[0].contains ("org.freedesktop.FileManager1.ShowItems"));
    const auto uri = "array:string:" + DesktopLauncher::fileUri (file);
    EXPECT_TRUE (recorded[0].contains (uri)) << recorded[0].joinIntoString ("|");
    EXPECT_FALSE (uri.containsAnyOf (", $()")) << uri;
    // Escaping works byte by byte, so the two UTF-8 bytes C3 and A9 of the accented letter become
    // "%C3%A9".
    EXPECT_TRUE (uri.endsWith ("/take%2C%20one%20%24%28id%29/door%20slam%C3%A9.wav")) << uri;

    // No file manager on the bus: the folder opens through xdg-open.
    record.deleteFile();
    exitFile.replaceWithText ("1");
    EXPECT_TRUE (DesktopLauncher::revealFile (file));
    // The order is fixed here: xdg-open starts only after dbus-send has ended with a status other
    // than 0.
    recorded = calls (2);
    ASSERT_EQ (recorded.size(), 2);
    EXPECT_EQ (recorded[0][0], "dbus-send");
    EXPECT_EQ (recorded[1].joinIntoString ("|"), sub.getFullPathName());

    EXPECT_FALSE (DesktopLauncher::revealFile (folder.getChildFile ("missing/none.wav")));
}

TEST_F (DesktopLauncherTest, TheOutcomeTellsWhetherABrowserWasFound)
{
    // xdg-open ends with 3 and "no method available" when no browser is
    // installed; with 0 once a browser took the link.
    struct Row
    {
        const char* script; // the body of xdg-open; none: not on PATH at all
        bool opened;
    };
    const Row rows[] = {
        { "exit 0", true },
        { "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3", false },
        { "exit 4", false },
        { nullptr, false },
    };
    for (const auto& row : rows)
    {
        // Each row gets a folder of its own, named by the hash of its script, or by 0 for the row
        // without one, whose folder stays empty.
        auto bin = folder.getChildFile ("bin-" + juce::String (row.script != nullptr ? juce::String (row.script).hashCode64() : 0));
        bin.createDirectory();
        if (row.script != nullptr)
        {
            auto script = bin.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\n" + juce::String (row.script) + "\n", false, false, "\n");
            ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0755), 0);
        }
        // The fixture's folder is left out of PATH, so its recording xdg-open cannot answer in
        // place of the row's. For the row without a script the old PATH is dropped too, or an
        // installed xdg-open would be found.
        setenv ("PATH", row.script != nullptr ? (bin.getFullPathName() + ":" + oldPath).toRawUTF8() : bin.getFullPathName().toRawUTF8(), 1);

        juce::WaitableEvent told;
        // -1 stands for "not told yet", which keeps a missing callback apart from a false outcome.
        std::atomic<int> outcome { -1 };
        // True means only that the link was accepted, so it holds even when xdg-open is missing.
        // In that row the callback runs on this thread before openLink returns, and the event
        // stays signalled until the wait below.
        EXPECT_TRUE (DesktopLauncher::openLink ("https://example.com/sign-in?state=1", [&] (bool opened) {
            outcome = opened ? 1 : 0;
            told.signal();
        }));
        ASSERT_TRUE (told.wait (10000)) << (row.script != nullptr ? row.script : "no xdg-open");
        EXPECT_EQ (outcome.load(), row.opened ? 1 : 0) << (row.script != nullptr ? row.script : "no xdg-open");
    }

    // A refused link starts nothing and is never reported.
    bool called = false;
    EXPECT_FALSE (DesktopLauncher::openLink ("file:///etc/passwd", [&] (bool) { called = true; }));
    EXPECT_FALSE (called);
}

TEST_F (DesktopLauncherTest, FoldersFilesAndDocumentsTellWhetherTheDesktopShowedThem)
{
    // dbus-send and xdg-open that record their calls and end with the
    // status held in "<name>-exit".
    for (auto name : { "dbus-send", "xdg-open" })
    {
        // Replaces the fixture's xdg-open with one that also records its own name, so the order of
        // the programs can be compared.
        auto script = folder.getChildFile (name);
        const auto exitFile = folder.getChildFile (juce::String (name) + "-exit");
        script.replaceWithText ("#!/bin/sh\nstatus=$(cat '" + exitFile.getFullPathName() + "')\n"
                                                                                           "call=$(printf '%s\\n' "
                                    + juce::String (name) + " \"$@\" '--')\n"
                                                            "printf '%s\\n' \"$call\" >> '"
                                    + record.getFullPathName() + "'\nexit $status\n",
                                false, false, "\n");
        ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0755), 0);
    }
    // Sets the status both scripts will end with; it must run before the launch, as each script
    // reads its file when it starts.
    auto exits = [this] (int dbus, int xdg) {
        folder.getChildFile ("dbus-send-exit").replaceWithText (juce::String (dbus));
        folder.getChildFile ("xdg-open-exit").replaceWithText (juce::String (xdg));
    };

    auto sub = folder.getChildFile ("logs, and $(id)");
    sub.createDirectory();
    auto log = sub.getChildFile ("skipped.log");
    log.replaceWithText ("x");
    auto guide = sub.getChildFile ("Guide.pdf");
    // openDocument checks the name, existence, read access and execute permission but not the
    // content, so this short text is enough.
    guide.replaceWithText ("%PDF-1.4");

    enum Call
    {
        reveal,
        document
    };
    struct Row
    {
        Call call;
        juce::File target;
        int dbusExit, xdgExit;
        bool shown;
        juce::StringArray programs; // each call's first word, in order
        juce::String lastArgument;  // of the last call
    };
    const auto folderUri = DesktopLauncher::fileUri (sub), logUri = DesktopLauncher::fileUri (log);
    // The last row goes through the whole chain: xdg-open gets the PDF and ends with 3, dbus-send
    // ends with 1, xdg-open gets the folder and ends with 3 again, so the outcome is false.
    // "string:" is the last argument of both dbus-send commands, so it marks the rows where the
    // file manager was asked last.
    const Row rows[] = {
        { reveal, sub, 0, 0, true, { "dbus-send" }, "string:" },
        { reveal, sub, 1, 0, true, { "dbus-send", "xdg-open" }, sub.getFullPathName() },
        { reveal, sub, 1, 3, false, { "dbus-send", "xdg-open" }, sub.getFullPathName() },
        { reveal, log, 0, 0, true, { "dbus-send" }, "string:" },
        { reveal, log, 1, 3, false, { "dbus-send", "xdg-open" }, sub.getFullPathName() },
        // A file that is gone shows its folder.
        { reveal, sub.getChildFile ("gone.log"), 0, 0, true, { "xdg-open" }, sub.getFullPathName() },
        { document, guide, 0, 0, true, { "xdg-open" }, guide.getFullPathName() },
        { document, guide, 0, 3, true, { "xdg-open", "dbus-send" }, "string:" },
        { document, guide, 1, 3, false, { "xdg-open", "dbus-send", "xdg-open" }, sub.getFullPathName() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.target.getFileName() + " " + juce::String (row.dbusExit) + " " + juce::String (row.xdgExit));
        // Starts each row with an empty record, since calls() returns everything the file holds.
        record.deleteFile();
        exits (row.dbusExit, row.xdgExit);
        juce::WaitableEvent told;
        std::atomic<int> outcome { -1 };
        auto tell = [&] (bool shown) {
            outcome = shown ? 1 : 0;
            told.signal();
        };
        EXPECT_TRUE (row.call == reveal ? DesktopLauncher::revealInFileManager (row.target, tell)
                                        : DesktopLauncher::openDocument (row.target, tell));
        ASSERT_TRUE (told.wait (10000));
        EXPECT_EQ (outcome.load(), row.shown ? 1 : 0);
        // The outcome is told after the last program has ended, so the records are complete by
        // now. A program too many is returned as well and makes the comparison of names fail.
        const auto recorded = calls (row.programs.size());
        juce::StringArray programs;
        for (const auto& call : recorded)
            programs.add (call[0]);
        EXPECT_EQ (programs.joinIntoString (" "), row.programs.joinIntoString (" "));
        // Stops here on an empty record, because the checks below read the last call and the first
        // program.
        ASSERT_FALSE (recorded.isEmpty());
        EXPECT_EQ (recorded.getLast()[recorded.getLast().size() - 1], row.lastArgument);
        // Applies to the reveal rows that ask the bus first. The missing file and the documents
        // start with xdg-open and are not checked here.
        if (programs[0] == "dbus-send")
        {
            EXPECT_TRUE (recorded[0].contains (row.target.isDirectory() ? "org.freedesktop.FileManager1.ShowFolders"
                                                                        : "org.freedesktop.FileManager1.ShowItems"));
        }
    }
    EXPECT_TRUE (folderUri.endsWith ("/logs%2C%20and%20%24%28id%29"));
    EXPECT_TRUE (logUri.endsWith ("/skipped.log"));

    // Nothing to show: no outcome, nothing started. A document must be a PDF
    // that is not a program.
    record.deleteFile();
    // Exists and has the right extension, so only its execute permission makes openDocument refuse
    // it.
    auto program = sub.getChildFile ("run-me.pdf");
    program.replaceWithText ("#!/bin/sh\n");
    program.setExecutePermission (true);
    bool called = false;
    auto never = [&] (bool) { called = true; };
    EXPECT_FALSE (DesktopLauncher::revealInFileManager (folder.getChildFile ("missing/none"), never));
    EXPECT_FALSE (DesktopLauncher::openDocument (program, never));
    EXPECT_FALSE (DesktopLauncher::openDocument (log, never));
    // A missing document is refused although its folder exists, unlike revealInFileManager, which
    // shows the folder of a missing file.
    EXPECT_FALSE (DesktopLauncher::openDocument (sub.getChildFile ("missing.pdf"), never));
    // This check comes before the one on called because it waits 200 ms, time in which a stray
    // callback could still arrive.
    EXPECT_TRUE (calls (0).isEmpty());
    EXPECT_FALSE (called);
}

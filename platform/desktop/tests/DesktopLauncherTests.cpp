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
class DesktopLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("launcher");
        folder.createDirectory();
        record = folder.getChildFile ("calls.txt");
        auto script = folder.getChildFile ("xdg-open");
        // Each call is appended in one write, so calls running side by side
        // never interleave their lines.
        script.replaceWithText ("#!/bin/sh\ncall=$(printf '%s\\n' \"$@\" '--')\n"
                                "printf '%s\\n' \"$call\" >> '" + record.getFullPathName() + "'\n",
                                false, false, "\n");
        ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0755), 0);
        oldPath = std::getenv ("PATH");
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
        for (int i = 0; i < 200; ++i)
        {
            if (countCalls() >= expected)
                break;
            juce::Thread::sleep (10);
        }
        juce::Thread::sleep (expected == 0 ? 200 : 0);
        juce::Array<juce::StringArray> result;
        juce::StringArray current;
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
    const juce::StringArray links { "https://example.com/manual?a=1&b=2",
                                    "http://example.com/a\"b$(touch${IFS}pwned)`id`;ls",
                                    "HTTPS://Example.com/x'y" };
    for (const auto& link : links)
        EXPECT_TRUE (DesktopLauncher::openLink (link)) << link;

    // The calls run side by side, so their order is not fixed.
    const auto recorded = calls (links.size());
    ASSERT_EQ (recorded.size(), links.size());
    juce::StringArray arguments;
    for (const auto& call : recorded)
    {
        EXPECT_EQ (call.size(), 1) << call.joinIntoString ("|");
        arguments.add (call.joinIntoString ("|"));
    }
    arguments.sort (false);
    auto expected = links;
    expected.sort (false);
    EXPECT_EQ (arguments.joinIntoString ("\n"), expected.joinIntoString ("\n"));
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
    program.replaceWithText ("#!/bin/sh\ntouch '" + folder.getChildFile ("ran").getFullPathName() + "'\n", false, false, "\n");
    program.setExecutePermission (true);

    EXPECT_TRUE (DesktopLauncher::revealInFileManager (program));
    EXPECT_TRUE (DesktopLauncher::revealInFileManager (sub));
    EXPECT_FALSE (DesktopLauncher::revealInFileManager (folder.getChildFile ("missing/none")));

    const auto recorded = calls (2);
    ASSERT_EQ (recorded.size(), 2);
    for (const auto& call : recorded)
        EXPECT_EQ (call.joinIntoString ("|"), sub.getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("ran").exists());
}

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
    const auto exitFile = folder.getChildFile ("dbus-exit");
    // The status is read before anything is recorded: the test changes it
    // as soon as it has seen the record.
    dbus.replaceWithText ("#!/bin/sh\nstatus=$(cat '" + exitFile.getFullPathName() + "')\n"
                          "printf '%s\\n' dbus-send >> '" + record.getFullPathName() + "'\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() + "'; done\n"
                          "printf '%s\\n' '--' >> '" + record.getFullPathName() + "'\n"
                          "exit $status\n",
                          false, false, "\n");
    ASSERT_EQ (::chmod (dbus.getFullPathName().toRawUTF8(), 0755), 0);

    auto sub = folder.getChildFile ("take, one $(id)");
    sub.createDirectory();
    auto file = sub.getChildFile ("door slam\xc3\xa9.wav");
    file.replaceWithText ("x");

    exitFile.replaceWithText ("0");
    EXPECT_TRUE (DesktopLauncher::revealFile (file));
    auto recorded = calls (1);
    ASSERT_EQ (recorded.size(), 1);
    EXPECT_EQ (recorded[0][0], "dbus-send");
    EXPECT_TRUE (recorded[0].contains ("org.freedesktop.FileManager1.ShowItems"));
    const auto uri = "array:string:" + DesktopLauncher::fileUri (file);
    EXPECT_TRUE (recorded[0].contains (uri)) << recorded[0].joinIntoString ("|");
    EXPECT_FALSE (uri.containsAnyOf (", $()")) << uri;
    EXPECT_TRUE (uri.endsWith ("/take%2C%20one%20%24%28id%29/door%20slam%C3%A9.wav")) << uri;

    // No file manager on the bus: the folder opens through xdg-open.
    record.deleteFile();
    exitFile.replaceWithText ("1");
    EXPECT_TRUE (DesktopLauncher::revealFile (file));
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
        auto bin = folder.getChildFile ("bin-" + juce::String (row.script != nullptr ? juce::String (row.script).hashCode64() : 0));
        bin.createDirectory();
        if (row.script != nullptr)
        {
            auto script = bin.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\n" + juce::String (row.script) + "\n", false, false, "\n");
            ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0755), 0);
        }
        setenv ("PATH", row.script != nullptr ? (bin.getFullPathName() + ":" + oldPath).toRawUTF8() : bin.getFullPathName().toRawUTF8(), 1);

        juce::WaitableEvent told;
        std::atomic<int> outcome { -1 };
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

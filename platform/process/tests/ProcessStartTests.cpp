// The process start against small shell scripts that write what they see
// (their arguments, their open descriptors, where their output goes) into a
// file named by their first argument.

#include "ProcessStart.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using harkwell::test::TemporaryFolder;

namespace
{
/** Runs the shell command with the record file as $0 and the extra
    arguments as $1..., waits for it, and returns what it wrote. */
juce::String runRecording (const juce::File& record, const juce::String& command, const juce::StringArray& extra = {},
                           ProcessStart::Options options = {})
{
    juce::StringArray arguments { "/bin/sh", "-c", command, record.getFullPathName() };
    arguments.addArray (extra);
    const pid_t pid = ProcessStart::start (arguments, options);
    EXPECT_GT (pid, 0) << std::strerror (errno);
    const int status = ProcessStart::waitForExit (pid);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    return record.loadFileAsString();
}
} // namespace

TEST (ProcessStart, ArgumentsReachTheProgramAsTheyStand)
{
    TemporaryFolder folder;
    const auto record = folder.getChildFile ("args.txt");
    const juce::StringArray tricky { "two words", "$(touch pwned)", "`id`;ls", "'quoted\"", "" };
    const auto written = runRecording (record, "printf '%s|' \"$@\" > \"$0\"", tricky);
    EXPECT_EQ (written, tricky.joinIntoString ("|") + "|");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (ProcessStart, TheChildInheritsNoDescriptorButItsStandardStreams)
{
    TemporaryFolder folder;
    const auto record = folder.getChildFile ("fds.txt");
    // Descriptors of ours that are not close-on-exec, as libraries leave them.
    const int leaked = ::open (folder.getChildFile ("open.txt").getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GT (leaked, 2);
    const int high = ::dup2 (leaked, 200);
    ASSERT_EQ (high, 200);

    // Looked at before the shell redirects anything (a redirection makes
    // descriptors of the shell's own).
    const auto seen = runRecording (record, "r=; for fd in 0 1 2 \"$1\" 200; do [ -e /proc/$$/fd/$fd ] && r=\"$r$fd \"; done; "
                                            "echo \"$r\" > \"$0\"",
                                    { juce::String (leaked) });
    ::close (leaked);
    ::close (high);
    EXPECT_EQ (seen.trim(), "0 1 2");
}

TEST (ProcessStart, OutputGoesToTheNullDeviceUnlessKept)
{
    TemporaryFolder folder;
    const auto record = folder.getChildFile ("out.txt");
    const auto command = juce::String ("a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2); "
                                       "printf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$0\"");

    EXPECT_EQ (runRecording (record, command), "/dev/null\n/dev/null\n/dev/null\n");

    char ours[4096] = {};
    const auto length = ::readlink ("/proc/self/fd/1", ours, sizeof ours - 1);
    ASSERT_GT (length, 0);
    ProcessStart::Options keep;
    keep.keepOutput = true;
    const auto lines = juce::StringArray::fromLines (runRecording (record, command, {}, keep).trimEnd());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "/dev/null");
    EXPECT_EQ (lines[1], juce::String (ours));
}

TEST (ProcessStart, AProgramThatCannotRunIsReportedWithExecsError)
{
    TemporaryFolder folder;
    const auto notExecutable = folder.getChildFile ("plain.txt");
    notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n");
    const auto onPath = folder.getChildFile ("bin");
    onPath.createDirectory();
    const juce::String oldPath = std::getenv ("PATH");
    setenv ("PATH", onPath.getFullPathName().toRawUTF8(), 1);

    struct Row
    {
        juce::String program;
        bool searchPath;
        int error;
    };
    const Row rows[] = {
        { "/no/such/program", false, ENOENT },
        { notExecutable.getFullPathName(), false, EACCES },
        { "sh", true, ENOENT }, // not in the only folder on PATH
        { "", false, ENOENT },
    };
    for (const auto& row : rows)
    {
        ProcessStart::Options options;
        options.searchPath = row.searchPath;
        errno = 0;
        EXPECT_EQ (ProcessStart::start ({ row.program }, options), -1) << row.program;
        EXPECT_EQ (errno, row.error) << row.program;

        ProcessStart::Child child (options);
        EXPECT_FALSE (child.start ({ row.program })) << row.program;
        EXPECT_EQ (child.getStartError(), row.error) << row.program;
        EXPECT_FALSE (child.isRunning());
        EXPECT_EQ (child.getExitCode(), 127u) << row.program;
    }
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    // Nothing that could not run is left as a zombie to collect.
    EXPECT_EQ (::waitpid (-1, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);

    // A program found on PATH runs.
    ProcessStart::Options search;
    search.searchPath = true;
    const pid_t pid = ProcessStart::start ({ "true" }, search);
    ASSERT_GT (pid, 0);
    EXPECT_EQ (ProcessStart::waitForExit (pid), 0);
}

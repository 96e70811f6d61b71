/*
 * Checks what MarlLogger writes to its file and to standard error at the different levels, and how
 * its start-up code treats an old file and writes the banner. The logger is one object per
 * process, so the fixture deletes the file before each test and puts the level and category
 * switches back afterwards. Tests then log a few lines and read the file back as text or as split
 * lines. The MarlLoggerStart tests do without the fixture, since they use a temporary file or need
 * the banner left in place.
 */
#include "FoundationTestHelpers.h"
#include "MarlLogger.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace
{
// Written as UTF-8 bytes so that the expected markers do not depend on the encoding of the source
// file. The second begins with a space because it follows the message.
const juce::String ledger = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\x92"));
const juce::String eject = juce::String (juce::CharPointer_UTF8 (" \xe2\x8f\x8f\xef\xb8\x8f"));

/** Gives each test a log file that starts empty (the logger itself is one
    per process) and restores the level afterwards. */
class MarlLoggerLines : public ::testing::Test
{
protected:
    // Deleting the file also discards a banner written at the logger's first use, which is why the
    // banner test at the end may have nothing to check.
    void SetUp() override
    {
        logger().getLogFile().getParentDirectory().createDirectory();
        logger().getLogFile().deleteFile();
        previousLevel = logger().getCurrentLevel();
    }

    void TearDown() override
    {
        // Options outlive a test, so a category left switched on would change the output of later
        // ones. The range includes 10, which a test sets directly by its key.
        logger().setCurrentLevel (previousLevel);
        for (int c = 0; c <= 10; ++c)
            Options::removeOption (juce::Identifier ("MarlLogCategory_" + juce::String (c)));
    }

    static MarlLogger& logger() { return MarlLogger::getInstance(); }

    static juce::String logText() { return logger().getLogFile().loadFileAsString(); }

    // Splits at "\n" only, so each line keeps its "\r" and the tests can check for it. The empty
    // piece after the last line break is dropped.
    static juce::StringArray logLines()
    {
        juce::StringArray lines;
        lines.addTokens (logText(), "\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    int previousLevel = 1;
};
} // namespace

TEST_F (MarlLoggerLines, LogFileLivesInTheLogFolder)
{
    EXPECT_EQ (logger().getLogFile(), ResourceUtilities::getLogDirectory().getChildFile ("harkwell.log"));
    EXPECT_EQ (logger().getLevelNames(),
               juce::Array<juce::String> ({ "Category", "Fatal", "Errors Only", "Warnings", "Debug", "Verbose", "Release" }));
}

TEST_F (MarlLoggerLines, DefaultLevelWritesErrorsAndWarningsOnly)
{
    logger().setCurrentLevel (Options::getDefaultLogLevel());
    // The two lines expected below hold for level 1 only, so a different default stops the test
    // here.
    ASSERT_EQ (logger().getCurrentLevel(), 1);

    logger().logError ("Test::error:", "first");
    logger().logWarning ("Test::warning:", "second");
    logger().logDebug ("Test::debug:", "third");
    logger().logVerbose ("Test::verbose:", "fourth");

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains ("Test::error:\tfirst"));
    EXPECT_TRUE (lines[1].startsWith (ledger + " "));
    EXPECT_TRUE (lines[1].endsWith (": Test::warning:\tsecond\r"));
}

TEST_F (MarlLoggerLines, LineFormatMarkerTimeSourceTabMessageCrLf)
{
    logger().setCurrentLevel (MarlLogger::Verbose);
    logger().logWarning ("Source::method:", "message");

    const auto text = logText();
    ASSERT_TRUE (text.endsWith ("\r\n"));

    const auto line = text.upToFirstOccurrenceOf ("\r\n", false, false);
    ASSERT_TRUE (line.startsWith (ledger + " "));

    // Time of day on a 24-hour clock, hours without a leading zero.
    const auto time = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (": ", false, false);
    // Colons inside the time have no space after them, so the cut at ": " keeps a time such as
    // "9:05:07" whole, and it splits into 9, 05 and 07.
    juce::StringArray parts;
    parts.addTokens (time, ":", {});
    ASSERT_EQ (parts.size(), 3) << time;
    // "9" and "0" pass as hours, while "09" fails.
    EXPECT_FALSE (parts[0].length() == 2 && parts[0].startsWithChar ('0')) << time;
    EXPECT_EQ (parts[1].length(), 2);
    EXPECT_EQ (parts[2].length(), 2);
    EXPECT_TRUE (line.endsWith (": Source::method:\tmessage"));
}

TEST_F (MarlLoggerLines, MultiLineMessageKeepsItsLinesWithCrLf)
{
    logger().logError ("Test:", "one\ntwo\r\nthree");
    const auto text = logText();
    // A bare "\n" becomes "\r\n", but the existing "\r\n" after "two" must stay as it is and not
    // grow a second "\r".
    EXPECT_TRUE (text.endsWith ("Test:\tone\r\ntwo\r\nthree\r\n")) << text;
    EXPECT_EQ (text.indexOf ("\r\r"), -1);
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 3);
}

TEST_F (MarlLoggerLines, CategoryLinesFollowTheirSwitches)
{
    logger().setCurrentLevel (MarlLogger::Category);

    logger().logCategory (MarlLogger::ApiClient, "switched off");
    logger().logError ("Test:", "filtered out at -2");
    // The file was deleted in SetUp, so its absence shows that filtered lines do not even create
    // it.
    EXPECT_FALSE (logger().getLogFile().exists());

    auto& options = *Options::getInstance();
    // Shows both ways to turn a category on: through the setter, and by writing the option
    // "MarlLogCategory_" plus the number.
    options.setCategoryEnabled (MarlLogger::ApiClient, true);
    options.writeBoolOption ("MarlLogCategory_10", true);

    logger().logCategory (MarlLogger::ApiClient, "request sent");
    logger().logCategory (static_cast<MarlLogger::MarlLogCategory> (10), "export done");

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x84\xb9\xef\xb8\x8f")) + " "));
    EXPECT_TRUE (lines[0].endsWith (": ApiClient:\trequest sent\r"));
    // Category 10 has no name to print, so the source part is empty and only its colon and the tab
    // precede the message.
    EXPECT_TRUE (lines[1].fromFirstOccurrenceOf (": ", false, false).startsWith (":\texport done")) << lines[1];
    // Delivers calls posted during this test now, so that they do not run in a later one.
    foundation_test::pumpMessages (1);
}

TEST_F (MarlLoggerLines, CategorySwitchedOffWritesNothingEvenAtRelease)
{
    // Release would echo a line to standard error, so both outputs have to be checked to show that
    // the category switch wins over the level.
    logger().setCurrentLevel (MarlLogger::Release);
    testing::internal::CaptureStderr();
    logger().logCategory (MarlLogger::Search, "nothing");
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE (logger().getLogFile().exists());
}

TEST_F (MarlLoggerLines, ReleaseLevelEchoesToStandardError)
{
    logger().setCurrentLevel (MarlLogger::Release);

    testing::internal::CaptureStderr();
    logger().logVerbose ("Test:", "to both");
    // The last argument keeps the line out of the file; on standard error such a line carries the
    // extra marker at its end.
    logger().logVerbose ("Test:", "screen only", false);
    const auto echoed = juce::String::fromUTF8 (testing::internal::GetCapturedStderr().c_str());

    EXPECT_TRUE (echoed.contains ("Test:\tto both\n"));
    EXPECT_TRUE (echoed.contains ("Test:\tscreen only" + eject + "\n"));

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("to both"));

    // Below Release a line not meant for the file produces nothing at all.
    logger().setCurrentLevel (MarlLogger::Verbose);
    testing::internal::CaptureStderr();
    logger().logVerbose ("Test:", "nowhere", false);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ (logLines().size(), 1);
}

TEST_F (MarlLoggerLines, OutputDebugStringIsUnconditional)
{
    logger().setCurrentLevel (MarlLogger::Category);
    testing::internal::CaptureStderr();
    // Sent at the level where even logError is dropped. The text appears without marker, time or
    // source, ending in "\n" on standard error and in "\r\n" in the file.
    logger().outputDebugString ("crash backtrace");
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "crash backtrace\n");
    EXPECT_EQ (logText(), "crash backtrace\r\n");
}

TEST_F (MarlLoggerLines, LinesFromManyThreadsArriveWhole)
{
    logger().setCurrentLevel (MarlLogger::Verbose);
    // Long enough that writes mixing with each other would show up as a broken line.
    const juce::String payload = juce::String::repeatedString ("x", 300);

    std::vector<std::thread> threads;
    // Eight threads with 50 lines each give the 400 lines expected below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([t, &payload] {
            for (int i = 0; i < 50; ++i)
                MarlLogger::getInstance().logVerbose ("Thread" + juce::String (t) + ":", juce::String (i) + payload);
        });
    // All threads must have finished before the file is read, or the count could fall short.
    for (auto& th : threads)
        th.join();

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 400);
    for (const auto& line : lines)
        EXPECT_TRUE (line.endsWith (payload + "\r")) << line.substring (0, 60);
}

TEST_F (MarlLoggerLines, UnwritableLogFileDropsLinesSilently)
{
    logger().getLogFile().createDirectory(); // a folder where the file should be
    // Passes if the call returns normally and leaves the folder in place, since a lost log line
    // must not disturb the caller.
    logger().logError ("Test:", "dropped");
    EXPECT_TRUE (logger().getLogFile().isDirectory());
    // Clears the path again so that later tests can create the file there.
    logger().getLogFile().deleteRecursively();
}

TEST (MarlLoggerStart, OversizedFileIsDeletedOnlyAboveTheLimit)
{
    harkwell::test::TemporaryFolder temp;
    const auto file = temp.getChildFile ("harkwell.log");

    // truncate sets the length without writing any data, so a file as large as the limit is made
    // quickly. A failed assertion in here leaves only the lambda, not the test.
    const auto makeSparse = [&] (juce::int64 size) {
        file.create();
        ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), static_cast<off_t> (size)), 0);
    };

    // The limit itself is still allowed; one byte more makes the file oversized.
    makeSparse (MarlLogger::maximumFileSizeAtStart);
    EXPECT_FALSE (MarlLogger::deleteWhenOversized (file));
    EXPECT_TRUE (file.existsAsFile());

    makeSparse (MarlLogger::maximumFileSizeAtStart + 1);
    EXPECT_TRUE (MarlLogger::deleteWhenOversized (file));
    EXPECT_FALSE (file.exists());

    // The file is gone by now, and a missing file counts as not deleted.
    EXPECT_FALSE (MarlLogger::deleteWhenOversized (file));
}

TEST (MarlLoggerStart, FirstUseWritesTheBanner)
{
    // The logger may already exist in this process; the banner is at the
    // start of its file unless a test emptied it.
    auto& logger = MarlLogger::getInstance();
    const auto text = logger.getLogFile().loadFileAsString();
    if (! text.startsWith ("\r\n/////////"))
        GTEST_SKIP() << "the log was emptied by an earlier test in this process";

    // The banner opens with a line break, so lines[0] is empty and the time stamp is in lines[1].
    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_GE (lines.size(), 4);
    EXPECT_TRUE (lines[1].startsWith ("/////////") && lines[1].endsWith ("/////////"));
    EXPECT_TRUE (lines[2].startsWith ("Harkwell Version: "));
    EXPECT_TRUE (lines[3].startsWith ("OS info: Linux"));

    // "16 Dec 2026 4:05:07": day without a leading zero, short month, year, time.
    const auto stamp = lines[1].removeCharacters ("/");
    // With the slashes removed, the example splits at its spaces into 16, Dec, 2026 and 4:05:07. A
    // space between slashes and date would add an empty part and fail the count.
    juce::StringArray parts;
    parts.addTokens (stamp, " ", {});
    ASSERT_EQ (parts.size(), 4) << stamp;
    EXPECT_FALSE (parts[0].startsWithChar ('0'));
    EXPECT_EQ (parts[1].length(), 3);
    EXPECT_EQ (parts[2].length(), 4);
}

/*
 * Checks the facts an analytics session reports and the events it sends. The first two tests feed
 * plain text and numbers to static functions and compare exact strings, so neither depends on the
 * machine. The last one runs a whole session through the juce::Analytics singleton into a
 * recording destination, then reads the log file to see what was written there.
 */
#include "AnalyticsSession.h"
#include "GuiTestFixture.h"
#include "MarlLogger.h"
#include "Options.h"

#include <juce_analytics/juce_analytics.h>

namespace
{
TEST (AnalyticsFacts, SystemAndProcessorFromTheirFiles)
{
    // PRETTY_NAME wins over NAME; without it, NAME and VERSION_ID are joined. Empty text still
    // gives the bare "Linux".
    EXPECT_EQ (AnalyticsSession::operatingSystemFrom ("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
               "Linux Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ (AnalyticsSession::operatingSystemFrom ("NAME=Fedora\nVERSION_ID=40\n"), "Linux Fedora 40");
    EXPECT_EQ (AnalyticsSession::operatingSystemFrom (""), "Linux");

    // Two processors with different values show that the first entry counts: 2199 from 2199.998,
    // not 3000 from the second.
    const juce::String cpuInfo = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                                 "cpu MHz\t\t: 2199.998\n\nprocessor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 3000.000\n";
    EXPECT_EQ (AnalyticsSession::processorNameFrom (cpuInfo), "Intel(R) Xeon(R) CPU @ 2.20GHz");
    EXPECT_EQ (AnalyticsSession::processorMegahertzFrom (cpuInfo), 2199); // cut, not rounded

    // A machine that reports neither (some ARM kernels): empty name, 0 MHz.
    const juce::String bare = "processor\t: 0\nBogoMIPS\t: 48.00\n";
    EXPECT_EQ (AnalyticsSession::processorNameFrom (bare), "");
    EXPECT_EQ (AnalyticsSession::processorMegahertzFrom (bare), 0);

    // The name went through a 64-byte buffer.
    EXPECT_EQ (AnalyticsSession::processorNameFrom ("model name : " + juce::String::repeatedString ("x", 80)).length(), 63);
}

TEST (AnalyticsFacts, LaunchAndCloseParametersInTheirOrder)
{
    // The processor's name and speed stay unset, so the launch values must still carry them, as an
    // empty text and "0 MHz". The lists are compared in order, so moving a parameter fails the
    // test.
    AnalyticsSession::MachineFacts facts;
    facts.audioDevice = "Dummy";
    facts.os = "Linux Debian";
    facts.cpuCount = 8;
    facts.ramMegabytes = 16000;
    facts.appVersion = "1.2.3";
    const auto launch = AnalyticsSession::launchParameters (facts);
    EXPECT_EQ (launch.getAllKeys(), juce::StringArray ({ "audioDevice", "os", "cpuName", "cpuCount", "cpuSpeed", "ram", "appVersion" }));
    EXPECT_EQ (launch.getAllValues(), juce::StringArray ({ "Dummy", "Linux Debian", "", "8", "0 MHz", "16000 MB", "1.2.3" }));

    // The text has up to six significant digits and no trailing zeros: one second is 1/60 of a
    // minute, written "0.0166667", and zero is "0".
    const struct
    {
        double minutes;
        const char* text;
    } runs[] = { { 0.75, "0.75" }, { 12.5, "12.5" }, { 1.0 / 60.0, "0.0166667" }, { 0.0, "0" } };
    for (const auto& run : runs)
    {
        const auto close = AnalyticsSession::closeParameters (run.minutes);
        EXPECT_EQ (close.getAllKeys(), juce::StringArray ({ "Value", "sessionDurationMins" }));
        EXPECT_EQ (close["Value"], run.text);
        EXPECT_EQ (close["sessionDurationMins"], run.text);
    }
}

/** Keeps what the analytics singleton hands its destinations. */
struct RecordingDestination : juce::AnalyticsDestination
{
    void logEvent (const AnalyticsEvent& e) override { events.push_back (e); }
    // Static because the singleton takes ownership of the destination; the test reads the events
    // without keeping a pointer to it.
    static inline std::vector<AnalyticsEvent> events;
};

struct AnalyticsSessionTest : GuiTest
{
    // Only the path is used, as the root of a folder tree that does not exist yet when the session
    // starts.
    juce::TemporaryFile folder;
};

TEST_F (AnalyticsSessionTest, StartSetsTheUserAndLogsTheLaunchWithoutWritingTheKey)
{
    // The list is shared by the whole process, so it is emptied before the indices below are
    // relied on.
    RecordingDestination::events.clear();
    juce::Analytics::getInstance()->addDestination (new RecordingDestination());
    const auto eventsFile = folder.getFile().getChildFile ("Analytics").getChildFile ("analytics_events.xml");
    // The category is switched on for the "startAnalytics" line expected below to reach the log.
    Options::getInstance()->setCategoryEnabled (MarlLogger::Analytics, true);
    // The log may already hold text; reading from this size on looks only at what was added since.
    const auto logStart = MarlLogger::getInstance().getLogFile().getSize();

    AnalyticsSession::MachineFacts facts;
    facts.audioDevice = "Dummy";
    AnalyticsSession::start ("user-7", "secret-key-123", false, facts, eventsFile);
    AnalyticsSession::close (0.75);

    // An assertion that stops the test, as the lines below index both events.
    ASSERT_EQ (RecordingDestination::events.size(), 2u);
    const auto& launch = RecordingDestination::events[0];
    EXPECT_EQ (launch.name, "Launched Session");
    EXPECT_EQ (launch.eventType, 4);
    EXPECT_EQ (launch.userID, "user-7");
    EXPECT_EQ (launch.userProperties["ApiKey"], "secret-key-123");
    EXPECT_EQ (launch.userProperties["source"], "Harkwell"); // keys ignore case
    EXPECT_EQ (launch.parameters["audioDevice"], "Dummy");
    EXPECT_EQ (RecordingDestination::events[1].name, "Closed Session");

    // A first run: the folder is made and named in the log, the key is not.
    EXPECT_TRUE (eventsFile.getParentDirectory().isDirectory());
    juce::FileInputStream log (MarlLogger::getInstance().getLogFile());
    ASSERT_TRUE (log.openedOk());
    log.setPosition (logStart);
    const auto written = log.readEntireStreamAsString();
    EXPECT_TRUE (written.contains ("startAnalytics: " + eventsFile.getFullPathName())) << written;
    // The key has to reach the destination, as checked above, but must stay out of the log.
    EXPECT_FALSE (written.contains ("secret-key-123"));
}
} // namespace

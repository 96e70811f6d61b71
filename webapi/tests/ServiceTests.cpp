#include "ConnectionTracker.h"
#include "OfflineMode.h"
#include "StatusListener.h"
#include "UpdateChecker.h"
#include "ResourceUtilities.h"
#include "VersionUtilities.h"
#include "WebApiTestSupport.h"

namespace
{
struct Changes : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

// The tracker sees the service go down and come back, announces each change
// once, and sends nothing while nothing changes; offline mode never probes.
TEST_F (WebApiFixture, ConnectionTrackerFollowsTheService)
{
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
    auto* tracker = ConnectionTracker::getInstance();
    EXPECT_TRUE (tracker->isConnected());
    Changes changes;
    tracker->addChangeListener (&changes);

    tracker->retry();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (changes.count, 0);

    server.server().stop();
    tracker->retry();
    EXPECT_FALSE (tracker->isConnected());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

    ASSERT_TRUE (server.server().start());
    tracker->retry();
    EXPECT_TRUE (tracker->isConnected());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));

    // An HTTP error answer still counts as reachable.
    holtapi::Override error;
    error.status = 500;
    error.body = "<html>down</html>";
    error.contentType = "text/html";
    server.overrideNext ("/", error);
    EXPECT_TRUE (tracker->ping());

    // Offline mode: no probe reaches the service.
    server.clearRequests();
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    EXPECT_FALSE (tracker->ping());
    EXPECT_TRUE (server.requests().empty());
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);

    // A stalled answer is bounded.
    holtapi::Override stall;
    stall.mode = "stall";
    server.overrideNext ("/", stall);
    const auto start = juce::Time::getMillisecondCounter();
    tracker->ping(); // the headers came, so the service did answer; what matters is the bound
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (ConnectionTracker::probeConnectTimeoutMs + ConnectionTracker::probeAnswerTimeoutMs + 2000));
    tracker->removeChangeListener (&changes);
}

TEST (UpdateCheck, VersionTexts)
{
    struct Row { const char* published; const char* running; bool readable; bool newer; };
    const Row rows[] = {
        { "2.0.0", "1.9.9", true, true },
        { "1.10.0", "1.9.5", true, true },
        { "1.9.5", "1.9.5", true, false },
        { "1.9.5\n", "1.9.5", true, false },
        { "1.9.6\n", "1.9.5", true, true },
        { "1.9", "1.9.5", false, false },
        { "1.9.5.1", "1.9.5", false, false },
        { "<html>404</html>", "1.9.5", false, false },
        { "2026.12.1", "2026.12.0.77", true, true },
    };
    for (const auto& row : rows)
    {
        bool readable = false;
        EXPECT_EQ (UpdateChecker::isNewer (row.published, row.running, readable), row.newer) << row.published;
        EXPECT_EQ (readable, row.readable) << row.published;
    }
}

// A check against the stand-in's version text; a check with the service
// down announces nothing (also when the user asked).
TEST_F (WebApiFixture, UpdateCheckAgainstTheService)
{
    UpdateChecker checker;
    checker.runningVersion = "2026.12.0"; // no bundle in a test run
    Changes changes;
    checker.changes.addChangeListener (&changes);

    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().versionText = "9999.0.0\n";
    }
    checker.performCheck (true);
    const bool announced = pumpUntil ([&] { return changes.count == 1; });
    ASSERT_TRUE (announced) << ResourceUtilities::getApplicationSupportDirectory().getChildFile ("misc/downloaded_version.txt").loadFileAsString();
    EXPECT_TRUE (checker.updateAvailable);
    EXPECT_TRUE (checker.userInitiated);

    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().versionText = "2026.12.0";
    }
    checker.performCheck (false);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));
    EXPECT_FALSE (checker.updateAvailable);

    server.server().stop();
    checker.performCheck (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (changes.count, 2);
    ASSERT_TRUE (server.server().start());
    checker.changes.removeChangeListener (&changes);
}

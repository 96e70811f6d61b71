// The controller against the real document server of the bundle: the
// start-up from splash to first results.
#include "ControllerServerFixture.h"

using namespace harkwell::test;

TEST_F (ControllerFixture, StartsFromSplashToFirstResultsOnlyOnceAUserIsSignedIn)
{
    ASSERT_TRUE (bundle.installRealServer());
    makeController();

    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->startup.splashShowing; }, 5000));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->database.isReady(); }, 150000));

    // Loaded, but nobody signed in: the gate waits and the splash stays.
    LogCapture log;
    pumpMessages (1200);
    EXPECT_EQ (controller->startup.getFlags(), (juce::uint64) StartupSequence::databaseLoadedBit);
    EXPECT_FALSE (controller->startup.isComplete());
    EXPECT_TRUE (controller->startup.splashShowing);
    EXPECT_TRUE (log.contains ("Waiting for user to log in..."));
    EXPECT_TRUE (log.contains ("Database Loaded! Mongod version: mongod: "));

    controller->authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->startup.isComplete(); }, 20000));
    EXPECT_EQ (controller->startup.getFlags(), (juce::uint64) StartupSequence::allBits);
    EXPECT_FALSE (controller->startup.splashShowing);
    ASSERT_GE (controller->searchManager.sources.size(), 1);
    EXPECT_EQ (controller->searchManager.sources[0]->sourceId, Search::SourceId::Local);
    // The periodic timers run from here on; the start-up timer has stopped.
    EXPECT_FALSE (controller->isTimerRunning (MarlComponent::startupTimer));
    EXPECT_TRUE (controller->isTimerRunning (MarlComponent::logSizeTimer));
}

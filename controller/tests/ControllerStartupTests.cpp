// The controller against the real document server of the bundle: the
// start-up from splash to first results, the failure dialog, and quit.
#include "DatabaseTestSupport.h"
#include "MarlComponent.h"

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
/** A controller without window, with its database signed in as a test user
    (the database start-up waits for a user) on the tests' own ports. */
struct ControllerFixture : ::testing::Test
{
    /** One initialiser for the whole process, never shut down: a per-test
        one deletes the settings singleton at the end of the first test (it
        is never made again), and a shutdown at exit would talk to the
        private X display after it has gone. */
    ControllerFixture() { static auto* initialiser = new juce::ScopedJuceInitialiser_GUI(); juce::ignoreUnused (initialiser); }

    ScopedBundle bundle;
    std::unique_ptr<MarlComponent> controller;

    void makeController (int firstPort)
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->setSize (1200, 800);
        useTestPorts (controller->database, firstPort);
        controller->database.account.getStatus = [] { return 3; };
        controller->database.account.getUserId = [] { return juce::String ("controllerTestUser"); };
    }

    void TearDown() override
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->database.isDaemonRunning(); }, 10000);
            controller.reset();
        }
    }
};
} // namespace

TEST_F (ControllerFixture, StartsFromSplashToFirstResultsOnlyOnceAUserIsSignedIn)
{
    ASSERT_TRUE (bundle.installRealServer());
    makeController (28461);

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

TEST_F (ControllerFixture, AServerThatCannotStartShowsTheFailureDialogWhoseButtonLeavesTheLoop)
{
    bundle.installScript ("exit 100");
    makeController (28471);
    // Each launch is checked when its child ends, however long a busy
    // machine takes to run the script: the twenty refused launches always
    // take the refusal path, never the one of a server that seemed to run.
    controller->database.launchCheckDelayMs = 120000;
    controller->authStatusChanged (nullptr, Auth::SignedIn);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->startup.hasFailed(); }, 60000));
    pumpMessages (1200);
    EXPECT_FALSE (controller->startup.isComplete());
    EXPECT_FALSE (controller->isTimerRunning (MarlComponent::startupTimer));
    ASSERT_NE (controller->messageDialog.titleLabel, nullptr);
    EXPECT_EQ (controller->messageDialog.titleLabel->getText(), "Unable to load Harkwell's local database");
    ASSERT_NE (controller->messageDialog.confirmButton, nullptr);
    EXPECT_EQ (controller->messageDialog.cancelButton, nullptr);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    controller->messageDialog.confirmButton->triggerClick();
    pumpMessages (200);
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

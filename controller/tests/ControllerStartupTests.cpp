// The controller against the real document server of the bundle: the
// start-up from splash to first results.
#include "ControllerServerFixture.h"
#include <MarlDatabaseTestAccess.h>
#include "Fonts.h"
#include "SendTipPopup.h"

using namespace harkwell::test;

TEST_F (ControllerFixture, StartsFromSplashToFirstResultsOnlyOnceAUserIsSignedIn)
{
    ASSERT_TRUE (bundle.installRealServer());
    makeController();

    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().splashShowing; }, 5000));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));

    // Loaded, but nobody signed in: the gate waits and the splash stays.
    LogCapture log;
    pumpMessages (1200);
    EXPECT_EQ (controller->getStartup().getFlags(), (juce::uint64) StartupSequence::databaseLoadedBit);
    EXPECT_FALSE (controller->getStartup().isComplete());
    EXPECT_TRUE (controller->getStartup().splashShowing);
    EXPECT_TRUE (log.contains ("Waiting for user to log in..."));
    EXPECT_TRUE (log.contains ("Database Loaded! Mongod version: mongod: "));

    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 20000));
    EXPECT_EQ (controller->getStartup().getFlags(), (juce::uint64) StartupSequence::allBits);
    EXPECT_FALSE (controller->getStartup().splashShowing);
    ASSERT_GE (controller->services().searchManager().sources.size(), 1);
    EXPECT_EQ (controller->services().searchManager().sources[0]->sourceId, Search::SourceId::Local);
    // The periodic timers run from here on; the start-up timer has stopped.
    EXPECT_FALSE (controller->startupFlow().isTimerRunning (StartupWiring::startupTimer));
    EXPECT_TRUE (controller->startupFlow().isTimerRunning (StartupWiring::logSizeTimer));
    // The Send tip of a user who has not seen it yet shows, above everything.
    EXPECT_TRUE (SendTipPopup::shouldShow());
    EXPECT_TRUE (controller->view().sendTipPopup().isVisible());
    EXPECT_TRUE (controller->view().sendTipPopup().isAlwaysOnTop());
    // The channel label of the waveform area, in the program's font.
    EXPECT_EQ (controller->view().channelLabel().getText(), "Channel");
    EXPECT_EQ (controller->view().channelLabel().getColourId(), 0x2000057);
    EXPECT_EQ (controller->view().channelLabel().getFont().getTypefaceName(), Fonts::baseRegular().getTypefaceName());
    EXPECT_EQ (controller->view().channelLabel().getFont().getHeight(), 15.0f);
}

TEST_F (ControllerFixture, LaunchesTheServerWithTheFirstMessageAheadOfTheWindowOrNotAtAllWithTheTimerStopped)
{
    ASSERT_TRUE (bundle.installRealServer());
    // The start-up timer stopped before the loop ran: no server, however long the loop runs.
    makeController();
    controller->startupFlow().stopTimer (StartupWiring::startupTimer);
    pumpMessages (300);
    EXPECT_FALSE (MarlDatabaseTestAccess::initializationBegun (controller->services().database()));
    EXPECT_FALSE (controller->services().database().isDaemonRunning());
    controller.reset();

    // Otherwise the server is on its way before the window's restore and
    // splash have run (the start-up timer's own steps come after them).
    makeController();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().splashShowing; }, 5000));
    // (the loop may run several of the database's timer ticks in one slice
    // on a slow machine: by the time the splash is seen, the start may have
    // gone past the launch, never back before it)
    EXPECT_TRUE (controller->services().database().isDaemonRunning());
    EXPECT_GE (controller->services().database().getInitState(), (int) MarlDatabase::initStateWaitingForLaunch);
    EXPECT_NE (controller->services().database().getInitState(), (int) MarlDatabase::initStateFailed);
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 150000));
}

TEST_F (ControllerFixture, ACatalogueServerKilledWhileRunningIsNoticedToldAndRestarted)
{
    ASSERT_TRUE (bundle.installRealServer());
    makeController();
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 150000));

    // An acknowledged catalogue write: a collection of the signed-in user.
    auto& db = controller->services().database();
    const auto root = db.getRootUserCollection();
    const auto made = db.createNewUserCollection ("Kept Through A Restart", root, {});
    ASSERT_TRUE (made.collectionId().isNotEmpty());

    const auto killed = MarlDatabaseTestAccess::mongodProcess (db).getProcessId();
    ASSERT_GT (killed, 0);
    LogCapture log;
    ::kill (killed, SIGKILL);

    const auto dialogTitle = [this] {
        return controller->view().messageDialog().titleLabel != nullptr ? controller->view().messageDialog().titleLabel->getText() : juce::String();
    };
    const auto dialogText = [this] {
        return controller->view().messageDialog().messageComponent != nullptr ? controller->view().messageDialog().messageComponent->getString().getText()
                                                                              : juce::String();
    };
    // Noticed and told at once; then restarted and told so.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialogText().contains ("Restarting"); }, 5000)) << log.text();
    EXPECT_EQ (dialogTitle(), "Local database restarted");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialogText().contains ("has been restarted"); }, 20000)) << log.text();
    EXPECT_TRUE (controller->view().messageDialog().isShowing());
    EXPECT_TRUE (db.isReady());
    EXPECT_TRUE (db.isServerProcessRunning());
    EXPECT_FALSE (ServerProcessSweep::readProcess (killed).has_value()); // no zombie

    // Nothing acknowledged was lost.
    bool found = false;
    for (const auto& c : db.getUserCollections())
        found = found || c.collectionId() == made.collectionId();
    EXPECT_TRUE (found);
}

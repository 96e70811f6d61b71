/*
 * Runs the quit sequence with the application's real hooks against a fake controller and a real
 * sync dialog. The tests set the sync state in the CollectionStates singleton and the controller's
 * busy flag, call check, press the dialog's buttons and count the steps that follow. Rechecks come
 * back through the parts' recheck callback, so the message loop has to be pumped for the sequence
 * to go on.
 */
#include "ApplicationController.h"
#include "ApplicationQuitHooks.h"
#include "CollectionStates.h"
#include "GuiTestFixture.h"
#include "SyncQuitDialog.h"

namespace
{
/** The controller's side of the quit: its catalogue's work and the steps it is told. */
struct QuitController : ApplicationController
{
    juce::Component& getComponent() override { return component; }
    bool perform (int) override { return false; }
    void showAbout() override {}
    void showPreferences() override {}
    bool hasSelectedRows() const override { return false; }
    juce::String getSendDestination() const override { return {}; }
    bool isExportEnabled() const override { return false; }
    bool isShowingPanel (const juce::String&) const override { return false; }
    int getCurrentViewPreset() const override { return 0; }
    bool hasTargetedCollection() const override { return false; }

    // These answers and counters are what the tests work with; the overrides above only make the
    // class concrete.
    bool isSearchBusy() const override { return false; }
    bool isStoreBusy() const override { return storeBusy; }
    bool isServerProcessRunning() override { return serverRunning; }
    void aboutToQuit() override { ++toldAboutToQuit; }
    void killOwnServer() override {}
    void pauseSyncing() override { ++pausedSyncing; }

    juce::Component component;
    bool storeBusy = false, serverRunning = false;
    int toldAboutToQuit = 0, pausedSyncing = 0;
};

/** The application's quit check as it builds it: its hooks made from its
    parts (the collections' sync states, the sync dialog, the controller). */
class ApplicationQuitTest : public GuiTest
{
protected:
    // The callbacks capture this and look sequence up when called, since it is made only after the
    // parts are filled in.
    ApplicationQuitTest()
    {
        ApplicationQuitParts parts;
        parts.controller = [this] { return &controller; };
        parts.syncDialog = &dialog;
        parts.sequence = [this] { return sequence.get(); };
        parts.quitBegins = [this] { ++quitBegan; };
        parts.recheck = [this] { sequence->check(); };
        parts.stopLoop = [this] { ++loopStops; };
        sequence = std::make_unique<QuitSequence> (makeApplicationQuitHooks (std::move (parts)));
        // Short, so that several rechecks fit into the pumping of the tests.
        sequence->recheckIntervalMs = 10;
    }

    // The states live in a singleton; a sync left in it would hold up the quit of the next test.
    ~ApplicationQuitTest() override { CollectionStates::getInstance()->states.clear(); }

    // Declared before sequence, so that the controller and the dialog outlive the hooks that point
    // to them.
    QuitController controller;
    SyncQuitDialog dialog;
    std::unique_ptr<QuitSequence> sequence;
    int quitBegan = 0, loopStops = 0;
};
} // namespace

TEST_F (ApplicationQuitTest, ASyncUnderWayRefusesTheQuitUntilItEndsThenTheWorkIsWaitedFor)
{
    // The store is busy from the start, but the sync is met first: until it ends, only the dialog
    // appears.
    CollectionStates::getInstance()->states["c1"] = 5; // still syncing
    controller.storeBusy = true;

    sequence->check();
    EXPECT_TRUE (dialog.isShowing());
    ASSERT_NE (dialog.dialog.cancelButton, nullptr);
    dialog.dialog.cancelButton->triggerClick();
    pump (50);
    // After a cancel nothing may have begun: the controller has not been told and the loop runs
    // on.
    EXPECT_EQ (loopStops, 0);
    EXPECT_EQ (quitBegan, 0);
    EXPECT_EQ (controller.toldAboutToQuit, 0);

    // The sync has ended: the quit goes ahead and waits for the database work.
    CollectionStates::getInstance()->states["c1"] = 11;
    sequence->check();
    EXPECT_FALSE (dialog.isShowing());
    EXPECT_EQ (quitBegan, 1);
    EXPECT_EQ (controller.toldAboutToQuit, 1);
    // Time for rechecks while the store is still busy; none of them may stop the loop.
    pump (60);
    EXPECT_EQ (loopStops, 0);

    controller.storeBusy = false;
    // Ends as soon as the loop is stopped, and gives up after 50 rounds instead of hanging.
    for (int i = 0; i < 50 && loopStops == 0; ++i)
        pump();
    EXPECT_EQ (loopStops, 1);
    // Still one: the rechecks must not announce the quit again.
    EXPECT_EQ (quitBegan, 1);
    EXPECT_EQ (controller.toldAboutToQuit, 1);
}

TEST_F (ApplicationQuitTest, TheSyncDialogsQuitPausesTheControllersSyncingAndEnds)
{
    CollectionStates::getInstance()->states["c1"] = 5;
    sequence->check();
    ASSERT_TRUE (dialog.isShowing());
    ASSERT_NE (dialog.dialog.confirmButton, nullptr);

    // The collection's state stays at 5, so it is the confirmation, not the end of the sync, that
    // lets the quit through.
    dialog.dialog.confirmButton->triggerClick();
    pump (50);
    EXPECT_EQ (controller.pausedSyncing, 1);
    EXPECT_EQ (quitBegan, 1);
    EXPECT_EQ (loopStops, 1);
}

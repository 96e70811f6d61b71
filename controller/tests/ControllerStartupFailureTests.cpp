// The controller whose document server cannot start: the failure dialog,
// whose button ends the message loop as the application's quit does. That
// loop never runs again in this process, so this test has a process of its
// own (see CMakeLists.txt).
#include "ControllerServerFixture.h"

using namespace harkwell::test;

TEST_F (ControllerFixture, AServerThatCannotStartShowsTheFailureDialogWhoseButtonLeavesTheLoop)
{
    bundle.installScript ("exit 100");
    makeController();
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

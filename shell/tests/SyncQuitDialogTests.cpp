/*
 * Drives the sync-quit dialog through its two buttons and counts how often the quit callback runs:
 * cancelling closes the dialog without it, and confirming a second showing runs it once.
 */
#include "GuiTestFixture.h"
#include "SyncQuitDialog.h"

TEST_F (GuiTest, SyncQuitDialogAsksAndOnlyQuitQuits)
{
    SyncQuitDialog quitDialog;
    int quits = 0;
    quitDialog.show ([&quits] { ++quits; });

    auto& dialog = quitDialog.dialog;
    EXPECT_TRUE (quitDialog.isShowing());
    ASSERT_NE (dialog.titleLabel, nullptr);
    EXPECT_EQ (dialog.titleLabel->getText(), "Sync In Progress!");
    ASSERT_NE (dialog.cancelButton, nullptr);
    ASSERT_NE (dialog.confirmButton, nullptr);
    // The look shows button names in capitals.
    EXPECT_TRUE (dialog.cancelButton->getButtonText().equalsIgnoreCase ("Cancel Shutdown"));
    EXPECT_TRUE (dialog.confirmButton->getButtonText().equalsIgnoreCase ("Quit"));

    // triggerClick() posts the click instead of running it, so the dialog reacts only once the
    // message loop is pumped.
    dialog.cancelButton->triggerClick();
    pump (50);
    EXPECT_FALSE (quitDialog.isShowing());
    EXPECT_EQ (quits, 0);

    // Asked again, "Quit" runs the quit once.
    quitDialog.show ([&quits] { ++quits; });
    EXPECT_TRUE (quitDialog.isShowing());
    quitDialog.dialog.confirmButton->triggerClick();
    pump (50);
    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (quitDialog.isShowing());
}

// The controller whose document server cannot start: the failure dialog,
// whose button ends the message loop as the application's quit does. That
// loop never runs again in this process, so this test has a process of its
// own (see CMakeLists.txt).
#include "ControllerServerFixture.h"
#include <MarlDatabaseTestAccess.h>
#include "ResourceUtilities.h"

using namespace harkwell::test;

TEST_F (ControllerFixture, AServerThatCannotStartShowsTheFailureDialogWhoseButtonLeavesTheLoop)
{
    bundle.installScript ("exit 100");
    makeController();
    // Each launch is checked when its child ends, however long a busy
    // machine takes to run the script: the twenty refused launches always
    // take the refusal path, never the one of a server that seemed to run.
    MarlDatabaseTestAccess::launchCheckDelayMs (controller->services().database()) = 120000;
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().hasFailed(); }, 60000));
    pumpMessages (1200);
    EXPECT_FALSE (controller->getStartup().isComplete());
    EXPECT_FALSE (controller->startupFlow().isTimerRunning (StartupWiring::startupTimer));
    ASSERT_NE (controller->view().messageDialog().titleLabel, nullptr);
    EXPECT_EQ (controller->view().messageDialog().titleLabel->getText(), "Unable to load Harkwell's local database");
    ASSERT_NE (controller->view().messageDialog().confirmButton, nullptr);
    EXPECT_EQ (controller->view().messageDialog().cancelButton, nullptr);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    controller->view().messageDialog().confirmButton->triggerClick();
    pumpMessages (200);
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (ControllerFixture, ADamagedCatalogueIsToldWithItsChoicesAndStartFreshSetsItAsideForAWorkingCatalogue)
{
    ASSERT_TRUE (bundle.installRealServer());
    // A folder that held a catalogue whose storage file is now empty.
    const auto folder = ResourceUtilities::getDatabaseDirectory();
    ASSERT_TRUE (folder.getChildFile ("docserver.mark").replaceWithText ("This folder holds a catalogue of the document server.\n"));
    ASSERT_TRUE (folder.getChildFile ("docserver.sqlite").create());
    ASSERT_TRUE (folder.getChildFile ("keep.txt").replaceWithText ("kept"));
    // A backup the repair made earlier.
    const auto backup = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("data_3.1.0_2026.03.14T08-05-07.250Z/db");
    ASSERT_TRUE (backup.createDirectory());
    ASSERT_TRUE (backup.getChildFile ("docserver.sqlite").replaceWithText ("not opened here"));

    makeController();
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().hasFailed(); }, 60000));
    pumpMessages (300);

    // Told at once: one launch, the folder and the cause, three choices.
    ASSERT_NE (controller->view().messageDialog().titleLabel, nullptr);
    EXPECT_EQ (controller->view().messageDialog().titleLabel->getText(), "Harkwell's catalogue cannot be opened");
    ASSERT_NE (controller->getDamagedCatalogueDialog(), nullptr);
    auto& dialog = *controller->getDamagedCatalogueDialog();
    EXPECT_TRUE (dialog.isShowing());
    const auto message = dialog.messageLabel.getText();
    EXPECT_TRUE (message.contains (folder.getFullPathName())) << message;
    EXPECT_TRUE (message.contains ("is empty")) << message;
    EXPECT_TRUE (message.contains ("data_3.1.0_2026.03.14T08-05-07.250Z")) << message;
    EXPECT_TRUE (dialog.restoreButton.isVisible());
    EXPECT_TRUE (dialog.startFreshButton.isVisible());
    EXPECT_TRUE (dialog.quitButton.isVisible());
    EXPECT_EQ (controller->view().messageDialog().confirmButton, nullptr);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    dialog.startFreshButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
    EXPECT_FALSE (controller->getStartup().hasFailed());
    EXPECT_TRUE (controller->services().database().getDataFolderProblem().isEmpty());
    EXPECT_FALSE (MarlDatabaseTestAccess::databaseNames (controller->services().database()).isEmpty());
    EXPECT_GT (folder.getChildFile ("docserver.sqlite").getSize(), 0);
    EXPECT_FALSE (folder.getChildFile ("keep.txt").exists());

    // The damaged folder lies beside it, renamed, whole.
    const auto aside = folder.getParentDirectory().findChildFiles (juce::File::findDirectories, false, "db_damaged_*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_TRUE (aside[0].getChildFile ("docserver.mark").existsAsFile());
    EXPECT_EQ (aside[0].getChildFile ("docserver.sqlite").getSize(), 0);
    EXPECT_TRUE (backup.getChildFile ("docserver.sqlite").existsAsFile());
}

TEST_F (ControllerFixture, RestoreBackupPutsTheNewestBackupBackAndStartsOnIt)
{
    ASSERT_TRUE (bundle.installRealServer());
    const auto folder = ResourceUtilities::getDatabaseDirectory();

    // A catalogue with a collection, stopped and kept as the repair keeps
    // its backups.
    makeController();
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
    const auto made = controller->services().database().createNewUserCollection ("Kept In The Backup", controller->services().database().getRootUserCollection(), {});
    ASSERT_TRUE (made.collectionId().isNotEmpty());
    controller->aboutToQuit();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! controller->services().database().isDaemonRunning(); }, 20000));
    controller.reset();
    const auto backup = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("data_3.1.0_2026.03.14T08-05-07.250Z/db");
    ASSERT_TRUE (folder.copyDirectoryTo (backup));

    // Then the catalogue's storage file is emptied.
    ASSERT_TRUE (folder.getChildFile ("docserver.sqlite").replaceWithText ({}));
    makeController();
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().hasFailed(); }, 60000));
    ASSERT_NE (controller->getDamagedCatalogueDialog(), nullptr);
    ASSERT_TRUE (controller->getDamagedCatalogueDialog()->restoreButton.isVisible());

    controller->getDamagedCatalogueDialog()->restoreButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
    const auto stored = controller->services().database().getCollectionsByIdsThreadSafe ({ made.collectionId() });
    ASSERT_TRUE (stored.has_value());
    ASSERT_EQ (stored->size(), 1);
    EXPECT_EQ (stored->getReference (0).name(), "Kept In The Backup");
    // The refused folder lies beside it; the backup is still there.
    const auto aside = folder.getParentDirectory().findChildFiles (juce::File::findDirectories, false, "db_damaged_*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].getChildFile ("docserver.sqlite").getSize(), 0);
    EXPECT_GT (backup.getChildFile ("docserver.sqlite").getSize(), 0);
}

/*
 * Runs a repair from one dialog through to the quit. open() builds the dialog and wires its
 * closures: start leads to runRepair(), finish hides the progress dialog, shutdown leads to
 * restoreAndShutDown(). The dialog carries the shared state: backupPath says what can be put back,
 * and its State tells closed() whether syncing may resume. The restore has two halves:
 * restoreAndShutDown() notes the path in pendingRestore and asks for the quit, and
 * restorePendingBackup() uses that path later.
 */
#include "DatabaseRepairCommand.h"

#include <MarlLogger.h>
#include <ResourceUtilities.h>

void DatabaseRepairCommand::open()
{
    host.pauseSyncing (true);

    // The previous pair goes: the old dialog first, as the progress dialog
    // holds it as its content.
    if (repairProgressDialog != nullptr)
        repairProgressDialog->closeCallback = [] {};
    // With its close callback emptied first, the old progress dialog can't reach closed() while it
    // goes and resume the syncing just paused.
    repairProgressDialog.reset();
    repairDialog = std::make_unique<DatabaseRepairDialog>();
    repairDialog->startRepairCallback = [this] { runRepair(); };
    repairDialog->confirmRepairCallback = [this] { repairProgressDialog->hideAnimated(); };
    repairDialog->repairErrorCallback = [this] { restoreAndShutDown(); };

    repairProgressDialog = std::make_unique<MessageDialog>();
    MessageDialog::Options options;
    options.title = "Repair Database";
    options.progressMessage = "...";
    options.customContent = repairDialog.get();
    options.closeCallback = [this] { closed(); };
    repairProgressDialog->setupDialog (options);
    host.present (*repairProgressDialog);
    loadingBar ("Ready to Start Database Repair...", 0.0f);
}

void DatabaseRepairCommand::loadingBar (const juce::String& text, float fraction)
{
    if (repairProgressDialog != nullptr)
        repairProgressDialog->updateLoadingBar (text, fraction);
}

void DatabaseRepairCommand::closed()
{
    // Closed without a run (or after a good one): sync goes on. After a
    // failed run the catalogue is left alone until the restore.
    if (repairDialog != nullptr && repairDialog->getState() != DatabaseRepairDialog::State::failed)
        host.pauseSyncing (false);
}

void DatabaseRepairCommand::runRepair()
{
    auto& dialog = *repairDialog;
    // Asked again although open() has paused already: a run with both boxes cleared ends with
    // syncing resumed and the state still ready, so start can be pressed again.
    host.pauseSyncing (true);

    const bool repairUser = dialog.myCollectionsBox.getToggleState();
    const bool repairSystem = dialog.systemCollectionsBox.getToggleState();

    if (repairUser || repairSystem)
    {
        loadingBar ("Backing Up Existing Database...", 0.2f);
        // Kept in the dialog at once because fail() and restoreAndShutDown() both read it from
        // there. The absolute path test comes before juce::File is built from the text, which
        // expects a full path.
        dialog.backupPath = host.createBackup();
        if (dialog.backupPath.isEmpty() || ! juce::File::isAbsolutePath (dialog.backupPath)
            || ! juce::File (dialog.backupPath).exists())
        {
            // An unusable path is cleared so that fail() picks the message without a restore and
            // pendingRestore later stays empty.
            dialog.backupPath = {};
            fail();
            return;
        }
        loadingBar ("Backup Saved: " + dialog.backupPath, 0.4f);

        if (repairUser)
        {
            loadingBar ("Repairing User Collections...", 0.8f);
            if (! host.adoptOrphanedCollections (host.userCollectionsName(), "myc"))
            {
                fail();
                return;
            }
        }

        if (repairSystem)
        {
            loadingBar ("Repairing System Collections...", 0.6f);
            // A failure here can follow a completed user repair; the backup predates both steps,
            // so restoring it undoes that one too.
            if (! host.adoptOrphanedCollections ("system", "syc"))
            {
                fail();
                return;
            }
        }

        loadingBar ("Finished Repairing System Collections!", 1.0f);
        dialog.messageLabel.setText ("Success!  Database Repair Operation Finished!\n"
                                     "A Backup of the Collection Database was saved to your User Data Folder:\n"
                                         + dialog.backupPath + "\n"
                                                               "You can use this backup if you need to restore to a previous state.",
                                     juce::dontSendNotification);
        dialog.setState (DatabaseRepairDialog::State::finished);
    }

    // Also reached with both boxes cleared. The cache is rebuilt before syncing resumes, so
    // syncing doesn't restart on the state from before the repair.
    host.rebuildCollectionCache();
    host.pauseSyncing (false);
}

// Only reports the failure: the caller must return straight after it. Syncing stays paused, and
// the failed state makes closed() keep it so.
void DatabaseRepairCommand::fail()
{
    auto& dialog = *repairDialog;
    loadingBar ("ERROR During Database Repair!", 1.0f);

    if (dialog.backupPath.isNotEmpty())
        dialog.messageLabel.setText ("Error!  An Error Occurred During Database Repair!\n"
                                     "Harkwell will restore the latest backup and shutdown.\n"
                                     "You can then restart Harkwell to load the restored db.",
                                     juce::dontSendNotification);
    else
        // Nothing to put back: the database folder stays as it is.
        dialog.messageLabel.setText ("Error!  An Error Occurred During Database Repair!\n"
                                     "No backup could be made, so your database stays as it is and nothing will be restored.\n"
                                     "Harkwell will shutdown; you can then restart Harkwell.",
                                     juce::dontSendNotification);
    dialog.setState (DatabaseRepairDialog::State::failed);
}

void DatabaseRepairCommand::restoreAndShutDown()
{
    if (repairProgressDialog != nullptr)
        repairProgressDialog->hideUnanimated();

    // The server still runs on the folder: the copy waits for the quit.
    pendingRestore = repairDialog != nullptr ? repairDialog->backupPath : juce::String();
    if (pendingRestore.isEmpty())
        MarlLogger::getInstance().logWarning ("MarlComponent::performDatabaseRepair",
                                              "No backup was made; the database folder stays in place");
    host.requestQuit();
}

bool DatabaseRepairCommand::restorePendingBackup (bool serverEnded)
{
    if (pendingRestore.isEmpty())
        return false;
    // Taken and cleared before the attempt, so a path is tried once: a second call returns false,
    // even when the first one failed.
    const auto backup = pendingRestore;
    pendingRestore = {};

    if (! serverEnded)
    {
        MarlLogger::getInstance().logError ("MarlComponent::performDatabaseRepair",
                                            "Failed attempting to restore backup: " + backup
                                                + " (the database server did not end)");
        return false;
    }

    if (! ResourceUtilities::restoreDataBackup (backup))
    {
        MarlLogger::getInstance().logError ("MarlComponent::performDatabaseRepair", "Failed attempting to restore backup: " + backup);
        return false;
    }
    return true;
}

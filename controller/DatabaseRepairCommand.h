#pragma once

#include "DatabaseRepairDialog.h"
#include "MessageDialog.h"

#include <functional>
#include <memory>

/** "Repair Database": backs the catalogue folder up, then adopts orphaned
    collections and abandons references to missing ones in "My Collections"
    and "System Collections". When a step fails the user can only shut down;
    the backup is then put back once the own database server has ended (in
    the quit), never under a running server. Collection sync is paused while
    the dialog is open and resumed after a good run or when the dialog is
    closed without a run. Message thread. */
class DatabaseRepairCommand
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void pauseSyncing (bool pause) = 0;
        /** Copies the database folder into a new backup folder with the
            server's writes held; its full path, or empty when none was made. */
        virtual juce::String createBackup() = 0;
        virtual bool adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId) = 0;
        /** The signed-in user's collections collection ("<user id>_user"). */
        virtual juce::String userCollectionsName() = 0;
        /** Rebuilds the collection cache from the catalogue and tells its views. */
        virtual void rebuildCollectionCache() = 0;
        /** Asks the application to quit (the ordinary quit sequence). */
        virtual void requestQuit() = 0;
        /** Puts the progress dialog on screen (400 × 360, animated). */
        virtual void present (MessageDialog& dialog) { dialog.showAnimated (400, 360); }
    };

    explicit DatabaseRepairCommand (Host& hostToUse) : host (hostToUse) {}

    /** Opens the operation with a fresh dialog (replacing an earlier one). */
    void open();

    /** The quit calls this once the own server has ended (serverEnded true)
        or could not be seen to end: puts the backup chosen at "Shutdown"
        back in place of the database folder. Returns whether it restored. */
    bool restorePendingBackup (bool serverEnded);
    /** A backup waits to be restored at quit. */
    bool hasPendingRestore() const { return pendingRestore.isNotEmpty(); }

    std::unique_ptr<DatabaseRepairDialog> repairDialog;
    std::unique_ptr<MessageDialog> repairProgressDialog;

private:
    void runRepair();
    void fail();
    void restoreAndShutDown();
    void closed();
    void loadingBar (const juce::String& text, float fraction);

    Host& host;
    juce::String pendingRestore;
};

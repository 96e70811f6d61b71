// The watched folders: the folder watcher's scans and their dialogs.

#include "WatchedFolderWiring.h"

#include "MarlComponent.h"
#include "ScanProgressText.h"

// Gives the watcher to the collections panel, then follows it in two ways: change messages decide
// whether the scan dialog shows, and onScanProgress supplies its text line. That function captures
// this, so clearing the registrations also empties it.
WatchedFolderWiring::WatchedFolderWiring (MarlComponent& o) : owner (o)
{
    owner.collectionsComponent.setFolderWatcher (&owner.folderWatcher);
    registrations.changes (owner.folderWatcher, this);
    // Progress text of the watched-folder scan dialog.
    registrations.add ([this] { owner.folderWatcher.onScanProgress = [this] (const juce::String& path) { updateWatchedFolderProgress (path); }; },
                       [this] { owner.folderWatcher.onScanProgress = nullptr; });
}

WatchedFolderWiring::~WatchedFolderWiring()
{
    registrations.clear();
}

// Gives null both for no controller and for a controller that holds no wiring, so a delayed
// callback can find out in one test whether there is still something to act on.
WatchedFolderWiring* WatchedFolderWiring::of (MarlComponent* controller)
{
    return controller != nullptr ? controller->watchedFolderWiring.get() : nullptr;
}
void WatchedFolderWiring::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Both flags are needed to show the dialog: a scan that is running but has found no changes
    // stays silent. The dialog is made at its first showing, so while it is null the other branch
    // has nothing to hide and refreshes nothing.
    auto& o = owner;
    // The scan dialog follows the watcher's scan state.
    if (o.folderWatcher.scanning && o.folderWatcher.changesFound)
        showWatchedFolderScanDialog();
    else if (watchedFolderScanDialog != nullptr)
    {
        watchedFolderScanDialog->hideAnimated();
        o.rerunCurrentSearch();
        o.collectionsComponent.refreshCollectionsTree (false);
        o.database.triggerRecount (500);
        o.statusBar.updateUI();
    }
}

void WatchedFolderWiring::startWatchedFolderCycle()
{
    owner.folderWatcher.beginScanning (owner.scanCatalogue, owner.collectionsComponent);
}

void WatchedFolderWiring::showWatchedFolderScanDialog()
{
    // Made and set up once, then kept: hiding does not destroy it, and later scans only show it
    // again.
    if (watchedFolderScanDialog == nullptr)
    {
        watchedFolderScanDialog = std::make_unique<MessageDialog>();
        MessageDialog::Options options;
        options.title = "Scanning watched folders";
        options.progressMessage = "We are scanning your watched folders...";
        watchedFolderScanDialog->setupDialog (options.withCancelButton ("Cancel", [this] { askToCancelWatchedFolderScan(); }));
    }
    watchedFolderScanDialog->showAnimated (400, 183);
}

// Pressing Cancel only asks. Nothing here stops the watcher, so the scan goes on while the
// question is up, and "Continue Importing" just brings the scan dialog back.
void WatchedFolderWiring::askToCancelWatchedFolderScan()
{
    watchedFolderScanDialog->hideAnimated();
    if (watchedFolderNoticeDialog == nullptr)
        watchedFolderNoticeDialog = std::make_unique<MessageDialog>();

    MessageDialog::Options options;
    options.title = "Cancel Watched Folder Import?";
    options.message = "Cancelling this import will not delete the partially imported collection, and importing will resume "
                      "when Harkwell restarts.";
    options.presentation = MessageDialog::BlockingOverlay;
    watchedFolderNoticeDialog->setupDialog (options
                                                .withConfirmButton ("Cancel Import",
                                                                    [this] {
                                                                        // This only posts the cancelling, so the question
                                                                        // starts to hide before the watcher is told.
                                                                        cancelWatchedFolderScanning();
                                                                        watchedFolderNoticeDialog->hideAnimated();
                                                                    })
                                                .withCancelButton ("Continue Importing", [this] {
                                                    watchedFolderNoticeDialog->hideAnimated();
                                                    if (watchedFolderScanDialog != nullptr)
                                                        watchedFolderScanDialog->showAnimated (400, 183);
                                                }));
    watchedFolderNoticeDialog->showAnimated (400, 183);
}

void WatchedFolderWiring::cancelWatchedFolderScanning()
{
    // Runs in a later turn of the message loop, after the button's callback has returned. The
    // controller or this wiring may be gone by then, so the lambda holds no this: the safe pointer
    // turns null with the controller, and the wiring is looked up again through it.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner)] {
        auto* self = of (safe.getComponent());
        if (self == nullptr)
            return;
        safe->folderWatcher.cancelPendingScans();
        if (self->watchedFolderScanDialog != nullptr)
            self->watchedFolderScanDialog->hideAnimated();
    });
}

void WatchedFolderWiring::updateWatchedFolderProgress (const juce::String& folderPath)
{
    // Progress can arrive while no dialog has been made, for example before any changes are found;
    // such a line is dropped.
    if (watchedFolderScanDialog != nullptr)
        watchedFolderScanDialog->updateLoadingBarMessage (scanProgressText (folderPath));
}

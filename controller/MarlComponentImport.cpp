// Imports and scans: the import scanner, the CSV importer, watched folders
// and their dialogs.

#include "MarlComponent.h"
#include "ScanProgressText.h"

#include "DatabaseFieldNames.h"
#include "CollectionConstants.h"
#include "DesktopLauncher.h"
#include "MarlLogger.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "SearchConstants.h"
#include "UIConstants.h"

void MarlComponent::startScanThread (CollectionInfo collection, const juce::StringArray& paths)
{
    // A second import while a scanner still runs waits for it: the running
    // scanner's inputs are never rewritten under it.
    if (scanner.isThreadRunning() || csvScanner.isThreadRunning())
    {
        pendingImports.push_back ({ collection, paths });
        startNextPendingImport();
        return;
    }

    collectionCache.pauseSyncing (true);
    showScanDialog();
    if (paths.size() == 1 && juce::File (paths[0]).getFileExtension() == ".csv")
    {
        csvScanner.database = &scanCatalogue;
        csvScanner.csvFile = juce::File (paths[0]);
        csvScanner.targetCollection = collection;
        csvScanner.startThread();
    }
    else
    {
        scanner.database = &scanCatalogue;
        scanner.panel = &collectionsComponent;
        scanner.filesToScan = paths;
        scanner.targetCollection = collection;
        scanner.transactionId = juce::Uuid().toString();
        scanner.startThread();
    }
    closeImportPanel();
}

void MarlComponent::performImportFromCSV (const juce::StringArray& paths)
{
    if (paths.size() != 1)
        return;
    if (scanner.isThreadRunning() || csvScanner.isThreadRunning())
    {
        pendingImports.push_back ({ std::nullopt, paths });
        startNextPendingImport();
        return;
    }

    Options::getInstance()->writeStringOption ("ExportCSVFolder", juce::File (paths[0]).getFullPathName(), {});
    showScanDialog();
    CollectionInfo none;
    none.initialize();
    csvScanner.database = &scanCatalogue;
    csvScanner.csvFile = juce::File (paths[0]);
    csvScanner.targetCollection = none;
    csvScanner.startThread();
}

void MarlComponent::importToWatchedFolderCollection (const juce::File& folder)
{
    // The panel hands the folder to the watcher; while folder scans run,
    // the new folder's first scan joins the queue once the user agrees.
    collectionsComponent.watchFolder (folder);
    closeImportPanel();
}

void MarlComponent::importToNewUserCollection (const juce::String& name, const juce::StringArray& paths)
{
    const auto collection = collectionsComponent.addNewCollection (name, CollectionInfoConstants::sectionIdSystem, juce::File(), -1, false, true, true);
    if (! paths.isEmpty())
        startScanThread (collection, paths);
}

void MarlComponent::closeImportPanel()
{
    importFileDragHandler.panelShown = false;
    if (! importComponent.isVisible())
        return;
    importButton.setToggleState (false, juce::dontSendNotification);
    importComponent.setVisible (false);
    if (auto* holder = dockableWindowController->getDockPanelForComponent (Dockable::PanelNames::Collections))
        holder->toFront (false);
    resized();
}

void MarlComponent::showScanDialog()
{
    if (scanDialog == nullptr)
    {
        scanDialog = std::make_unique<MessageDialog>();
        MessageDialog::Options options;
        options.title = "Scanning sounds";
        options.progressMessage = "We are scanning your sounds...";
        scanDialog->setupDialog (options.withCancelButton ("Cancel"));
    }
    scanDialog->showAnimated (400, 183);
}

void MarlComponent::fileScanned (MarlBroadcaster*, const juce::String&, int numFilesScanned)
{
    // Progress is coalesced: one post at a time carries the latest count.
    latestScanCount = numFilesScanned;
    if (scanDialog == nullptr || scanProgressPosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this)] {
        if (safe == nullptr)
            return;
        safe->scanProgressPosted = false;
        if (safe->scanDialog != nullptr)
            safe->scanDialog->updateLoadingBar (juce::String (safe->latestScanCount.load()), 0.0f);
    });
}

bool MarlComponent::wantsToCancel (MarlBroadcaster*)
{
    return scanDialog == nullptr || scanDialog->wasCancelled;
}

void MarlComponent::scanCompletedSuccessfully (MarlBroadcaster*, juce::StringArray skipped, juce::String transactionId)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this), skipped, transactionId] {
        if (safe != nullptr)
            safe->finishScan (skipped, transactionId);
    });
}

void MarlComponent::finishScan (const juce::StringArray& skipped, const juce::String& transactionId)
{
    if (scanDialog != nullptr)
        scanDialog->hideAnimated();
    closeImportPanel();
    database.triggerRecount (500);
    statusBar.updateUI();

    auto query = searchManager.query;
    if (transactionId.isNotEmpty())
    {
        query.removeFiltersWithType (Search::Filter::Import);
        query.addFilter (Search::Filter (Search::Filter::Import, metadata::maintenanceTransaction.toString(),
                                         juce::StringArray (transactionId), Search::SourceId::Local, "Import"));
    }
    if (searchFieldWiring != nullptr)
    {
        searchFieldWiring->runQuery (query);
    }
    else
    {
        searchManager.resetSearchQuery (query);
        searchManager.getNextBlock();
    }

    if (! skipped.isEmpty())
    {
        MessageDialog::Options options;
        options.title = "Import Log";
        options.message = "Some files were skipped or only partially imported due to invalid metadata or filetype. "
                          "Click Show if you want to see the log of skipped files.";
        messageDialog.setupDialog (options.withConfirmButton ("Show Log", [this] {
                                              const auto log = ResourceUtilities::getLogDirectory().getChildFile ("skippedfiles.log");
                                              if (log.existsAsFile())
                                                  desktopHandOffs.reveal (log);
                                          })
                                       .withCancelButton ("Cancel"));
        messageDialog.showAnimated (400, 183);
    }

    collectionCache.pauseSyncing (false);
    startNextPendingImport();
}

void MarlComponent::scanFailed (MarlBroadcaster*, juce::String title, juce::String message, juce::String)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this), title, message] {
        if (safe == nullptr)
            return;
        if (safe->scanDialog != nullptr)
            safe->scanDialog->hideAnimated();
        MessageDialog::Options options;
        options.title = title;
        options.message = message;
        safe->messageDialog.setupDialog (options.withConfirmButton ("Got it"));
        safe->messageDialog.showAnimated (400, 183);
        safe->rerunCurrentSearch();
        safe->collectionCache.pauseSyncing (false);
    });
}

void MarlComponent::startNextPendingImport()
{
    if (pendingImports.empty() || quitting)
        return;
    // The scanner reports its end just before its thread ends: look again
    // shortly until it has.
    if (scanner.isThreadRunning() || csvScanner.isThreadRunning())
    {
        juce::Timer::callAfterDelay (100, [safe = juce::Component::SafePointer<MarlComponent> (this)] {
            if (safe != nullptr)
                safe->startNextPendingImport();
        });
        return;
    }
    auto next = pendingImports.front();
    pendingImports.pop_front();
    if (next.collection.has_value())
        startScanThread (*next.collection, next.paths);
    else
        performImportFromCSV (next.paths);
}

//==============================================================================
// Watched folders

void MarlComponent::startWatchedFolderCycle()
{
    folderWatcher.beginScanning (scanCatalogue, collectionsComponent);
}

void MarlComponent::showWatchedFolderScanDialog()
{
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

void MarlComponent::askToCancelWatchedFolderScan()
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

void MarlComponent::cancelWatchedFolderScanning()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this)] {
        if (safe == nullptr)
            return;
        safe->folderWatcher.cancelPendingScans();
        if (safe->watchedFolderScanDialog != nullptr)
            safe->watchedFolderScanDialog->hideAnimated();
    });
}

void MarlComponent::updateWatchedFolderProgress (const juce::String& folderPath)
{
    if (watchedFolderScanDialog != nullptr)
        watchedFolderScanDialog->updateLoadingBarMessage (scanProgressText (folderPath));
}

//==============================================================================
// File drags over the main window

bool MarlComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Not while one of our own clips is being dragged out to another program.
    if (exportComponent.dragContent.dragInProgress)
        return false;
    if (waveformComponent != nullptr && waveformComponent->dragDropOverlay.externalDragActive)
        return false;
    return true;
}

void MarlComponent::filesDropped (const juce::StringArray&, int, int) {}

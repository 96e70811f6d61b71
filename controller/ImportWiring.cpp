// Imports: the import scanner and the CSV importer with their dialog and
// queue.

#include "ImportWiring.h"

#include "MarlComponent.h"

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "SearchConstants.h"

ImportWiring::ImportWiring (MarlComponent& o) : owner (o) {}

ImportWiring::~ImportWiring()
{
    registrations.clear();
}

void ImportWiring::connectScanners()
{
    registrations.marl (owner.scanner, static_cast<MarlScanListener*> (this));
    registrations.marl (owner.csvScanner, static_cast<MarlScanListener*> (this));
}

ImportWiring* ImportWiring::of (MarlComponent* controller)
{
    return controller != nullptr ? controller->importWiring.get() : nullptr;
}

void ImportWiring::startScanThread (CollectionInfo collection, const juce::StringArray& paths)
{
    auto& o = owner;
    // A second import while a scanner still runs waits for it: the running
    // scanner's inputs are never rewritten under it.
    if (o.scanner.isThreadRunning() || o.csvScanner.isThreadRunning())
    {
        pendingImports.push_back ({ collection, paths });
        startNextPendingImport();
        return;
    }

    o.collectionCache.pauseSyncing (true);
    showScanDialog();
    if (paths.size() == 1 && juce::File (paths[0]).getFileExtension() == ".csv")
    {
        o.csvScanner.database = &o.scanCatalogue;
        o.csvScanner.csvFile = juce::File (paths[0]);
        o.csvScanner.targetCollection = collection;
        o.csvScanner.startThread();
    }
    else
    {
        o.scanner.database = &o.scanCatalogue;
        o.scanner.panel = &o.collectionsComponent;
        o.scanner.filesToScan = paths;
        o.scanner.targetCollection = collection;
        o.scanner.transactionId = juce::Uuid().toString();
        o.scanner.startThread();
    }
    o.closeImportPanel();
}

void ImportWiring::performImportFromCSV (const juce::StringArray& paths)
{
    auto& o = owner;
    if (paths.size() != 1)
        return;
    if (o.scanner.isThreadRunning() || o.csvScanner.isThreadRunning())
    {
        pendingImports.push_back ({ std::nullopt, paths });
        startNextPendingImport();
        return;
    }

    Options::getInstance()->writeStringOption ("ExportCSVFolder", juce::File (paths[0]).getFullPathName(), {});
    showScanDialog();
    CollectionInfo none;
    none.initialize();
    o.csvScanner.database = &o.scanCatalogue;
    o.csvScanner.csvFile = juce::File (paths[0]);
    o.csvScanner.targetCollection = none;
    o.csvScanner.startThread();
}

void ImportWiring::importToWatchedFolderCollection (const juce::File& folder)
{
    // The panel hands the folder to the watcher; while folder scans run,
    // the new folder's first scan joins the queue once the user agrees.
    owner.collectionsComponent.watchFolder (folder);
    owner.closeImportPanel();
}

void ImportWiring::importToNewUserCollection (const juce::String& name, const juce::StringArray& paths)
{
    const auto collection = owner.collectionsComponent.addNewCollection (name, CollectionInfoConstants::sectionIdSystem, juce::File(), -1,
                                                                         false, true, true);
    if (! paths.isEmpty())
        startScanThread (collection, paths);
}

void ImportWiring::showScanDialog()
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

void ImportWiring::fileScanned (MarlBroadcaster*, const juce::String&, int numFilesScanned)
{
    // Progress is coalesced: one post at a time carries the latest count.
    latestScanCount = numFilesScanned;
    if (scanDialog == nullptr || scanProgressPosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner)] {
        auto* self = of (safe.getComponent());
        if (self == nullptr)
            return;
        self->scanProgressPosted = false;
        if (self->scanDialog != nullptr)
            self->scanDialog->updateLoadingBar (juce::String (self->latestScanCount.load()), 0.0f);
    });
}

bool ImportWiring::wantsToCancel (MarlBroadcaster*)
{
    return scanDialog == nullptr || scanDialog->wasCancelled;
}

void ImportWiring::scanCompletedSuccessfully (MarlBroadcaster*, juce::StringArray skipped, juce::String transactionId)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner), skipped, transactionId] {
        if (auto* self = of (safe.getComponent()))
            self->finishScan (skipped, transactionId);
    });
}

void ImportWiring::finishScan (const juce::StringArray& skipped, const juce::String& transactionId)
{
    auto& o = owner;
    if (scanDialog != nullptr)
        scanDialog->hideAnimated();
    o.closeImportPanel();
    o.database.triggerRecount (500);
    o.statusBar.updateUI();

    auto query = o.searchManager.query;
    if (transactionId.isNotEmpty())
    {
        query.removeFiltersWithType (Search::Filter::Import);
        query.addFilter (Search::Filter (Search::Filter::Import, metadata::maintenanceTransaction.toString(),
                                         juce::StringArray (transactionId), Search::SourceId::Local, "Import"));
    }
    if (o.searchFieldWiring != nullptr)
    {
        o.searchFieldWiring->runQuery (query);
    }
    else
    {
        o.searchManager.resetSearchQuery (query);
        o.searchManager.getNextBlock();
    }

    if (! skipped.isEmpty())
    {
        MessageDialog::Options options;
        options.title = "Import Log";
        options.message = "Some files were skipped or only partially imported due to invalid metadata or filetype. "
                          "Click Show if you want to see the log of skipped files.";
        o.messageDialog.setupDialog (options.withConfirmButton ("Show Log", [&o] {
                                                const auto log = ResourceUtilities::getLogDirectory().getChildFile ("skippedfiles.log");
                                                if (log.existsAsFile())
                                                    o.desktopHandOffs.reveal (log);
                                            })
                                         .withCancelButton ("Cancel"));
        o.messageDialog.showAnimated (400, 183);
    }

    o.collectionCache.pauseSyncing (false);
    startNextPendingImport();
}

void ImportWiring::scanFailed (MarlBroadcaster*, juce::String title, juce::String message, juce::String)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner), title, message] {
        auto* self = of (safe.getComponent());
        if (self == nullptr)
            return;
        if (self->scanDialog != nullptr)
            self->scanDialog->hideAnimated();
        MessageDialog::Options options;
        options.title = title;
        options.message = message;
        safe->messageDialog.setupDialog (options.withConfirmButton ("Got it"));
        safe->messageDialog.showAnimated (400, 183);
        safe->rerunCurrentSearch();
        safe->collectionCache.pauseSyncing (false);
    });
}

void ImportWiring::startNextPendingImport()
{
    auto& o = owner;
    if (pendingImports.empty() || o.quitting)
        return;
    // The scanner reports its end just before its thread ends: look again
    // shortly until it has.
    if (o.scanner.isThreadRunning() || o.csvScanner.isThreadRunning())
    {
        juce::Timer::callAfterDelay (100, [safe = juce::Component::SafePointer<MarlComponent> (&o)] {
            if (auto* self = of (safe.getComponent()))
                self->startNextPendingImport();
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

// Imports: the import panel's requests and the file drags over the window,
// the queue of imports, and the start of the scanners.

#include "ImportWiring.h"

#include "MarlComponent.h"
#include "ScanWiring.h"

#include "CollectionConstants.h"
#include "Options.h"

ImportWiring::ImportWiring (MarlComponent& o) : owner (o)
{
    // The import panel's requests.
    auto& panel = owner.importComponent;
    panel.importCanceledCallback = [&o] {
        o.collectionCache.pauseSyncing (false);
        o.closeImportPanel();
    };
    panel.importToExistingCollectionCallback = [this] (CollectionInfo collection, const juce::StringArray& paths) {
        startScanThread (collection, paths);
    };
    panel.importToNewCollectionCallback = [this] (const juce::String& name, const juce::StringArray& paths) {
        importToNewUserCollection (name, paths);
    };
    panel.importToAutoDetectCollectionCallback = [this] (const juce::StringArray& paths) { performImportFromCSV (paths); };
    panel.importToWatchedFolderCollectionCallback = [this] (const juce::File& folder) { importToWatchedFolderCollection (folder); };
    panel.dragExitCallback = [&o] { o.fileDragExit ({}); };

    // A file drag over the window opens the import panel; the window and the
    // collections panel keep it open while the pointer is on them.
    auto& drags = owner.importFileDragHandler;
    registrations.add (
        [&o, &drags] {
            drags.showImportPanel = [&o] { o.setImportPanelVisible (true); };
            drags.hideImportPanel = [&o] { o.closeImportPanel(); };
            for (auto* area : { static_cast<juce::Component*> (&o), static_cast<juce::Component*> (&o.collectionsComponent) })
                drags.keepOpenComponents.addIfNotAlreadyThere (area);
        },
        [&drags] {
            drags.keepOpenComponents.clear();
            drags.showImportPanel = [] {};
            drags.hideImportPanel = [] {};
        });
}

ImportWiring::~ImportWiring()
{
    registrations.clear();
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
    owner.scanWiring->showScanDialog();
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
    owner.scanWiring->showScanDialog();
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
            if (safe != nullptr && safe->importWiring != nullptr)
                safe->importWiring->startNextPendingImport();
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

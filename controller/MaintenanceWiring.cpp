#include "MaintenanceWiring.h"

#include "CatalogueBackup.h"
#include "MarlComponent.h"

#include <DatabaseFieldNames.h>
#include <MongoExporter.h>
#include <OptionsComponent.h>
#include <RemapperSettingsComponent.h>
#include <Remapper.h>
#include <ResourceUtilities.h>

MaintenanceWiring::MaintenanceWiring (MarlComponent& o)
    : owner (o),
      remove (*this, selection, *this, [this] { owner.soundLoader.clearLoadedFile(); }),
      relink (chooser, selection, *this),
      writeMetadata (*this, selection, *this),
      addImage (*this, chooser, selection, *this),
      csvExport (
          *this, chooser,
          [this] {
              return CsvExportCommand::Catalogue { owner.database.getCurrentDatabaseName(), owner.database.getPortUsedForMongod(),
                                                   owner.database.getAccount().getUserId() };
          },
          &MongoExporter::exportToFile),
      // The loaded record's "filePath" names the preview copy once the load
      // has begun: the sound's own file is the loader's source file.
      remap ({ [this] { return openRemapPage(); },
               [this] {
                   auto& loader = owner.soundLoader;
                   if (! loader.getHasSound())
                       return juce::String();
                   if (loader.getSourceFile() != juce::File())
                       return loader.getSourceFile().getFullPathName();
                   return loader.getCurrentSound().getProperty (metadata::filePath).toString();
               },
               [] { return Remapper::getInstance()->getMap().getAllKeys(); } }),
      repair (*this),
      notices (*this)
{
    auto& results = owner.resultsComponent;
    selection.rows = [&results] { return results.getSelectedRows(); };
    selection.sounds = [&results] (bool includeCloud) {
        results.collectSelectedSounds (includeCloud);
        return results.selectedSounds;
    };
    selection.deselectAll = [&results] {
        results.table.deselectAllRows();
        results.repaint();
    };
    // The collections panel's search over its selection, at most once in 1.5 s.
    onRefreshCollectionFilters = [this] { owner.collectionsComponent.triggerNewSearchWithCurrentSelections(); };
    onSearchCurrentCollections = onRefreshCollectionFilters;
    openRemapPage = [this] { return showRemapPage(); };

    // The batch thread's start and its two end notices.
    auto& database = owner.database;
    for (auto* broadcaster : { &database.getBatchBroadcaster(), &database.getFirstBatchBroadcaster(), &database.getSecondBatchBroadcaster() })
        registrations.changes (*broadcaster, this);
}

namespace
{
/** The preferences' path-remapping page as the remap command sees it. */
struct PreferencesRemapPage : RemapPage
{
    explicit PreferencesRemapPage (RemapperSettingsComponent& p) : page (p) {}
    juce::String setMap (const juce::String& source, const juce::String& target) override { return page.setMap (source, target); }
    void editRow (int row) override { page.editRow (row); }
    RemapperSettingsComponent& page;
};
} // namespace

RemapPage* MaintenanceWiring::showRemapPage()
{
    remapPage.reset();
    auto* options = owner.optionsComponent.get();
    if (options == nullptr)
        return nullptr;
    options->showWindow();
    options->tabs.setCurrentTabIndex (OptionsComponent::remapperTab);
    auto* page = dynamic_cast<RemapperSettingsComponent*> (options->tabs.getTabContentComponent (OptionsComponent::remapperTab));
    if (page == nullptr)
        return nullptr;
    remapPage = std::make_unique<PreferencesRemapPage> (*page);
    return remapPage.get();
}

MaintenanceWiring::~MaintenanceWiring()
{
    registrations.clear();
}

void MaintenanceWiring::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &owner.database.getBatchBroadcaster())
        batchStarted();
    else
        batchEnded();
}

//==============================================================================
void MaintenanceWiring::showMessage (const MessageDialog::Options& options)
{
    owner.messageDialog.setupDialog (options);
    owner.messageDialog.showAnimated (400, 183);
}

bool MaintenanceWiring::startBatch (const juce::SparseSet<int>& rows, int operation, const juce::String& text)
{
    batchCancelled = false;
    return owner.database.startBatchThread (rows, operation, this, text, &owner.searchManager.results);
}

void MaintenanceWiring::batchStarted()
{
    notices.batchStarted();
}

void MaintenanceWiring::batchEnded()
{
    const auto status = owner.database.getBatchStatus();
    if (! status.has_value())
        return;
    notices.batchEnded (status->operation, status->relinkedFiles, status->failedFiles, status->notRewritten);
}

//==============================================================================
bool MaintenanceWiring::watcherStarted() const
{
    return owner.folderWatcher.isThreadRunning();
}

void MaintenanceWiring::pauseWatchedFolders()
{
    owner.folderWatcher.pauseScanning();
}

void MaintenanceWiring::resumeWatchedFolders()
{
    owner.folderWatcher.resumeScanning();
}

void MaintenanceWiring::showBatchDialog()
{
    if (owner.batchDialog == nullptr)
    {
        owner.batchDialog = std::make_unique<MessageDialog>();
        MessageDialog::Options options;
        options.title = "Batch Operation";
        options.message = "Scanning...";
        // The batch thread asks between rows whether the dialog was cancelled.
        owner.batchDialog->setupDialog (options.withCancelButton ("Cancel", [this] { batchCancelled = true; }));
    }
    owner.batchDialog->showAnimated (400, 183);
}

void MaintenanceWiring::batchProgressChanged (int count)
{
    // Batch thread: it touches no component, it only posts.
    latestBatchCount = count;
    if (batchProgressPosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner)] {
        if (safe != nullptr && safe->maintenance != nullptr)
            safe->maintenance->showBatchProgress();
    });
}

void MaintenanceWiring::showBatchProgress()
{
    batchProgressPosted = false;
    auto* dialog = owner.batchDialog.get();
    if (dialog != nullptr && dialog->isVisible())
        dialog->updateLoadingBar (juce::String (latestBatchCount.load()), 0.0f);
}

void MaintenanceWiring::hideBatchDialog()
{
    if (owner.batchDialog != nullptr)
        owner.batchDialog->hideAnimated();
}

void MaintenanceWiring::reloadCurrentFile()
{
    // The loaded record's "filePath" names the preview copy, made before the
    // batch rewrote the file: the sound is loaded again from its catalogue
    // record, so the audition reads the rewritten file (its new artwork).
    auto& loader = owner.soundLoader;
    if (! loader.getHasSound())
        return;
    const auto record = owner.database.findDocument (loader.getLoadedUUID(), {});
    if (record.getProperty (metadata::filePath).toString().isEmpty())
    {
        loader.reloadCurrentFile();
        return;
    }
    loader.loadFile (record, false);
    // The load cleared the inspector: it shows the selected rows again.
    owner.updateMetadataComponent();
}

void MaintenanceWiring::searchCurrentCollections()
{
    if (onSearchCurrentCollections != nullptr)
        onSearchCurrentCollections();
    else
        owner.rerunCurrentSearch();
}

//==============================================================================
void MaintenanceWiring::pauseSyncing (bool pause)
{
    owner.collectionCache.pauseSyncing (pause);
}

juce::String MaintenanceWiring::createBackup()
{
    return CatalogueBackup::createWithWritesHeld (CatalogueBackup::adminCommandOf (owner.database),
                                                  [] { return ResourceUtilities::createDataBackup(); });
}

bool MaintenanceWiring::adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId)
{
    return owner.database.adoptOrphanedCollections (collectionName, sectionId);
}

juce::String MaintenanceWiring::userCollectionsName()
{
    return owner.database.getUserCollectionDbName ({});
}

void MaintenanceWiring::rebuildCollectionCache()
{
    auto& cache = owner.collectionCache;
    cache.rebuildCachedUserCollections();
    cache.rebuildCachedSystemCollections();
    cache.rebuildDeletedCollections();
    cache.rebuildRootCollection();
    cache.sendChangeMessage();
}

void MaintenanceWiring::requestQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

// The batch operations as the controller runs them: the four commands over
// the selected rows, the batch thread's notices, dialog and progress.

#include "BatchWiring.h"

#include "MarlComponent.h"

#include <DatabaseFieldNames.h>

BatchWiring::BatchWiring (MarlComponent& o, FileChooserSeam& chooser)
    : owner (o),
      remove (*this, selection, *this, [this] { owner.soundLoader.clearLoadedFile(); }),
      relink (chooser, selection, *this),
      writeMetadata (*this, selection, *this),
      addImage (*this, chooser, selection, *this),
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

    // The batch thread's start and its two end notices.
    auto& database = owner.database;
    for (auto* broadcaster : { &database.getBatchBroadcaster(), &database.getFirstBatchBroadcaster(), &database.getSecondBatchBroadcaster() })
        registrations.changes (*broadcaster, this);
}

BatchWiring::~BatchWiring()
{
    registrations.clear();
}

void BatchWiring::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &owner.database.getBatchBroadcaster())
        batchStarted();
    else
        batchEnded();
}

//==============================================================================
void BatchWiring::showMessage (const MessageDialog::Options& options)
{
    owner.messageDialog.setupDialog (options);
    owner.messageDialog.showAnimated (400, 183);
}

bool BatchWiring::startBatch (const juce::SparseSet<int>& rows, int operation, const juce::String& text)
{
    batchCancelled = false;
    return owner.database.startBatchThread (rows, operation, this, text, &owner.searchManager.results);
}

void BatchWiring::batchStarted()
{
    notices.batchStarted();
}

void BatchWiring::batchEnded()
{
    const auto status = owner.database.getBatchStatus();
    if (! status.has_value())
        return;
    notices.batchEnded (status->operation, status->relinkedFiles, status->failedFiles, status->notRewritten);
}

//==============================================================================
bool BatchWiring::watcherStarted() const
{
    return owner.folderWatcher.isThreadRunning();
}

void BatchWiring::pauseWatchedFolders()
{
    owner.folderWatcher.pauseScanning();
}

void BatchWiring::resumeWatchedFolders()
{
    owner.folderWatcher.resumeScanning();
}

void BatchWiring::showBatchDialog()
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

void BatchWiring::batchProgressChanged (int count)
{
    // Batch thread: it touches no component, it only posts.
    latestBatchCount = count;
    if (batchProgressPosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (&owner)] {
        if (safe != nullptr && safe->batchWiring != nullptr)
            safe->batchWiring->showBatchProgress();
    });
}

void BatchWiring::showBatchProgress()
{
    batchProgressPosted = false;
    auto* dialog = owner.batchDialog.get();
    if (dialog != nullptr && dialog->isVisible())
        dialog->updateLoadingBar (juce::String (latestBatchCount.load()), 0.0f);
}

void BatchWiring::hideBatchDialog()
{
    if (owner.batchDialog != nullptr)
        owner.batchDialog->hideAnimated();
}

void BatchWiring::reloadCurrentFile()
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

void BatchWiring::searchCurrentCollections()
{
    if (onSearchCurrentCollections != nullptr)
        onSearchCurrentCollections();
    else
        owner.rerunCurrentSearch();
}

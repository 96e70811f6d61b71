#pragma once

#include "BatchCommands.h"
#include "BatchNotices.h"
#include "CsvExportCommand.h"
#include "DatabaseRepairCommand.h"
#include "RemapCommand.h"

#include <BatchOperation.h>

#include "ListenerRegistrations.h"

#include <atomic>

class MarlComponent;

/** The maintenance commands as the controller owns them: each command with
    the controller's answers to its narrow views (the message dialog, the
    database's batch thread, the choosers, the results selection, the
    collection cache). Message thread, except wantsToCancel (batch thread). */
class MaintenanceWiring : private juce::ChangeListener,
                          private DialogPresenter,
                          private BatchStarter,
                          private BatchThreadDelegate,
                          private BatchNotices::Host,
                          private DatabaseRepairCommand::Host
{
public:
    explicit MaintenanceWiring (MarlComponent& owner);
    ~MaintenanceWiring() override;

    /** The results table's selection; empty until the results panel is wired. */
    struct Selection : ResultsSelection
    {
        std::function<juce::SparseSet<int>()> rows;
        std::function<juce::Array<MarlSound> (bool includeCloud)> sounds;
        std::function<void()> deselectAll;

        juce::SparseSet<int> getSelectedRows() const override { return rows != nullptr ? rows() : juce::SparseSet<int>(); }
        juce::Array<MarlSound> collectSelectedSounds (bool includeCloud) override
        {
            return sounds != nullptr ? sounds (includeCloud) : juce::Array<MarlSound>();
        }
        void deselectAllRows() override
        {
            if (deselectAll != nullptr)
                deselectAll();
        }
    };

    /** Hooks of the panels: the collections panel's new search over its
        selection (a new run of the current search without it), and the
        preferences window opened on its path-remapping page (none without
        a preferences window). */
    std::function<void()> onRefreshCollectionFilters = [] {};
    std::function<void()> onSearchCurrentCollections;
    std::function<RemapPage*()> openRemapPage;

    /** The batch notices of the database (start, end, cancel); the wiring
        hears them from the database's batch broadcasters. */
    void batchStarted();
    void batchEnded();

private:
    MarlComponent& owner;
    std::atomic<bool> batchCancelled { false };
    std::atomic<int> latestBatchCount { 0 };
    std::atomic<bool> batchProgressPosted { false };
    /** The remap command's view of the preferences' remapping page. */
    std::unique_ptr<RemapPage> remapPage;
    RemapPage* showRemapPage();

    /** Lets tests answer the choosers. */
    struct Chooser : FileChooserSeam
    {
        NativeFileChooser native;
        FileChooserSeam* answering = &native;
        juce::Array<juce::File> choose (const Request& request) override { return answering->choose (request); }
    };

public:
    Selection selection;
    Chooser chooser;

    RemoveSoundsCommand remove;
    RelinkCommand relink;
    WriteMetadataCommand writeMetadata;
    AddImageCommand addImage;
    CsvExportCommand csvExport;
    RemapCommand remap;
    DatabaseRepairCommand repair;
    BatchNotices notices;

private:
    ListenerRegistrations registrations;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // DialogPresenter and BatchNotices::Host
    void showMessage (const MessageDialog::Options& options) override;
    // BatchStarter
    bool startBatch (const juce::SparseSet<int>& rows, int operation, const juce::String& text) override;
    // BatchThreadDelegate (batch thread)
    bool wantsToCancel() const override { return batchCancelled.load(); }
    /** The rows handled so far reach the batch dialog's progress line; one
        post at a time carries the latest count. */
    void batchProgressChanged (int count) override;
    void showBatchProgress();
    // BatchNotices::Host
    bool watcherStarted() const override;
    void pauseWatchedFolders() override;
    void resumeWatchedFolders() override;
    void showBatchDialog() override;
    void hideBatchDialog() override;
    void refreshCollectionSearchFilters() override { onRefreshCollectionFilters(); }
    void reloadCurrentFile() override;
    void searchCurrentCollections() override;
    // DatabaseRepairCommand::Host
    void pauseSyncing (bool pause) override;
    juce::String createBackup() override;
    bool adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId) override;
    juce::String userCollectionsName() override;
    void rebuildCollectionCache() override;
    void requestQuit() override;

    JUCE_DECLARE_NON_COPYABLE (MaintenanceWiring)
};

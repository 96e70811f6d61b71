#pragma once

#include "CsvExportCommand.h"
#include "DatabaseRepairCommand.h"
#include "MaintenanceSeams.h"
#include "RemapCommand.h"

class MarlComponent;

/** The maintenance commands that do not run on the batch thread, as the
    controller owns them: the CSV export, the remap and the database repair
    with its backup, with the controller's answers to their views (the
    message dialog, the choosers, the preferences' remapping page, the
    collection cache). The choosers are shared with the batch commands
    (BatchWiring). Message thread only. */
class MaintenanceWiring : private DialogPresenter,
                          private DatabaseRepairCommand::Host
{
public:
    explicit MaintenanceWiring (MarlComponent& owner);
    ~MaintenanceWiring() override;

    /** The preferences window opened on its path-remapping page (none
        without a preferences window). */
    std::function<RemapPage*()> openRemapPage;

private:
    MarlComponent& owner;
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
    Chooser chooser;

    CsvExportCommand csvExport;
    RemapCommand remap;
    DatabaseRepairCommand repair;

private:
    // DialogPresenter
    void showMessage (const MessageDialog::Options& options) override;
    // DatabaseRepairCommand::Host
    void pauseSyncing (bool pause) override;
    juce::String createBackup() override;
    bool adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId) override;
    juce::String userCollectionsName() override;
    void rebuildCollectionCache() override;
    void requestQuit() override;

    JUCE_DECLARE_NON_COPYABLE (MaintenanceWiring)
};

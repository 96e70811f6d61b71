#pragma once

#include "ListenerRegistrations.h"
#include "MarlScanListener.h"
#include "MessageDialog.h"

#include <collections/CollectionInfo.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

class MarlComponent;

/** Imports as the application connects them: the import scanner and the
    CSV importer with their scan dialog, the queue of imports asked for while
    a scanner runs, and the end of a scan (the search for what was imported,
    the log of skipped files). The watched folders are WatchedFolderWiring's.

    The controller makes it where it wires the folder watcher; it goes once
    the scanner threads have stopped. Message thread, except the scanner
    listener calls (scanner threads: they only read the dialog's flag and
    post closures holding a SafePointer to the controller). */
class ImportWiring : public MarlScanListener
{
public:
    explicit ImportWiring (MarlComponent& owner);
    ~ImportWiring() override;

    /** Listens to the scanners (their listener registration in the wiring's
        order). */
    void connectScanners();

    /** Imports files and folders, or one CSV file, into a collection. */
    void startScanThread (CollectionInfo collection, const juce::StringArray& paths);
    /** Imports the metadata of one CSV file into the sounds already known. */
    void performImportFromCSV (const juce::StringArray& paths);
    void importToWatchedFolderCollection (const juce::File& folder);
    /** Creates a collection in the system section and imports into it (an
        empty list only creates it). */
    void importToNewUserCollection (const juce::String& name, const juce::StringArray& paths);

    /** The import's scan dialog; null until the first import. */
    MessageDialog* getScanDialog() const noexcept { return scanDialog.get(); }

    // MarlScanListener (scanner threads)
    void fileScanned (MarlBroadcaster* source, const juce::String& currentFile, int numFilesScanned) override;
    bool wantsToCancel (MarlBroadcaster* source) override;
    void scanCompletedSuccessfully (MarlBroadcaster* source, juce::StringArray skippedFiles, juce::String transactionId) override;
    void scanFailed (MarlBroadcaster* source, juce::String title, juce::String message, juce::String detail) override;

private:
    void showScanDialog();
    void finishScan (const juce::StringArray& skipped, const juce::String& transactionId);
    void startNextPendingImport();
    /** The controller's import wiring, when the controller still exists. */
    static ImportWiring* of (MarlComponent* controller);

    MarlComponent& owner;

    /** Imports asked for while a scanner thread ran; started in turn. */
    struct PendingImport
    {
        std::optional<CollectionInfo> collection; // none: a CSV metadata import
        juce::StringArray paths;
    };
    std::deque<PendingImport> pendingImports;
    std::atomic<int> latestScanCount { 0 };
    std::atomic<bool> scanProgressPosted { false };

    std::unique_ptr<MessageDialog> scanDialog;

    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (ImportWiring)
};

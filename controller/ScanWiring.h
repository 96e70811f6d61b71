#pragma once

#include "ListenerRegistrations.h"
#include "MarlScanListener.h"
#include "MessageDialog.h"

#include <atomic>
#include <memory>

class MarlComponent;

/** A running import as the application follows it: the import scanner's and
    the CSV importer's notices, their scan dialog with its running count and
    Cancel button, and the end of a scan (the search for what was imported,
    the log of skipped files, the failure's message); after a scan the next
    queued import starts (ImportWiring's queue).

    The controller makes it beside the import wiring and connects it where it
    wires the scanners; it goes once the scanner threads have stopped.
    Message thread, except the scanner listener calls (scanner threads: they
    only read the dialog's flag and post closures holding a SafePointer to
    the controller). */
class ScanWiring : public MarlScanListener
{
public:
    explicit ScanWiring (MarlComponent& owner);
    ~ScanWiring() override;

    /** Listens to the scanners (their listener registration in the wiring's
        order). */
    void connect();

    /** Shows the scan dialog, made at the first import. */
    void showScanDialog();
    /** The import's scan dialog; null until the first import. */
    MessageDialog* getScanDialog() const noexcept { return scanDialog.get(); }

    // MarlScanListener (scanner threads)
    void fileScanned (MarlBroadcaster* source, const juce::String& currentFile, int numFilesScanned) override;
    bool wantsToCancel (MarlBroadcaster* source) override;
    void scanCompletedSuccessfully (MarlBroadcaster* source, juce::StringArray skippedFiles, juce::String transactionId) override;
    void scanFailed (MarlBroadcaster* source, juce::String title, juce::String message, juce::String detail) override;

private:
    void finishScan (const juce::StringArray& skipped, const juce::String& transactionId);
    /** The controller's scan wiring, when the controller still exists. */
    static ScanWiring* of (MarlComponent* controller);

    MarlComponent& owner;
    std::atomic<int> latestScanCount { 0 };
    std::atomic<bool> scanProgressPosted { false };
    std::unique_ptr<MessageDialog> scanDialog;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (ScanWiring)
};

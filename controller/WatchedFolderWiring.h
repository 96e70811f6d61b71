#pragma once

#include "ListenerRegistrations.h"
#include "MessageDialog.h"

#include <memory>

class MarlComponent;

/** The watched folders as the application connects them: the folder
    watcher's scans (started once a run, three seconds after start-up), the
    scan dialog that follows the watcher's scan state with its progress
    line, and the question before a scan is cancelled. When a scan ends,
    the current search runs again and the tree, the count and the status
    bar are refreshed.

    The controller makes it where it wires the folder watcher; it goes with
    the imports. Message thread only. */
class WatchedFolderWiring : private juce::ChangeListener
{
public:
    explicit WatchedFolderWiring (MarlComponent& owner);
    ~WatchedFolderWiring() override;

    /** Binds the folder watcher to the catalogue and starts it (once a run). */
    void startWatchedFolderCycle();
    void cancelWatchedFolderScanning();

    MessageDialog* getScanDialog() const noexcept { return watchedFolderScanDialog.get(); }

private:
    /** The folder watcher's scan state: its dialog follows it. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void showWatchedFolderScanDialog();
    void askToCancelWatchedFolderScan();
    void updateWatchedFolderProgress (const juce::String& folderPath);
    static WatchedFolderWiring* of (MarlComponent* controller);

    MarlComponent& owner;
    std::unique_ptr<MessageDialog> watchedFolderScanDialog;
    std::unique_ptr<MessageDialog> watchedFolderNoticeDialog;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (WatchedFolderWiring)
};

#pragma once

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "StatusListener.h"
#include "SyncIcon.h"

#include <functional>

class FolderWatcher;
class MarlDatabase;
class MarlSoundLoader;

/** The bar along the bottom of the main window: the cloud-sync state (icon,
    sentence, "Try Again" after a failure) or, while watched folders are
    scanned, a spinner with "Scanning watched folders"; the number of selected
    result rows in the middle; the loaded sound's bit depth, sample rate and
    length and the selection's length on the right.

    The owner gives it what it reads: the sound loader, the database object
    (its broadcasts refresh the summary), the folder watcher (its broadcasts
    switch the scan display), the broadcaster of the result selection and how
    many rows are selected. The clip tree is set with setClipTree. Message
    thread only. */
class StatusBar : public juce::Component,
                  public juce::Button::Listener,
                  public juce::ChangeListener,
                  public juce::ValueTree::Listener,
                  public StatusListener
{
public:
    StatusBar (MarlSoundLoader* soundLoader, MarlDatabase* database, FolderWatcher* folderWatcher,
               juce::ChangeBroadcaster* selectionBroadcaster, std::function<int()> selectedRowCount);
    ~StatusBar() override;

    void handleStatus (StatusBroadcaster* source, StatusHandlerTypes::StatusType type, juce::String text) override;
    void setSyncState (SyncConstants::SyncStatus state);
    void updateUI();
    static void stylizeLabel (juce::Label& label);

    /** Listens to the clip tree of the loaded sound (an invalid tree: none). */
    void setClipTree (juce::ValueTree tree);

    /** Replaces the broadcaster of the result selection (null: none) and
        the count of selected rows, and refreshes the summary. */
    void setSelectionSource (juce::ChangeBroadcaster* selection, std::function<int()> rowCount);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Whether offline mode is on (adds " while offline" to the paused text). */
    std::function<bool()> isOffline = [] { return false; };

    SyncIcon syncIcon;
    ColouredLabel syncLabel { {}, 0x2000056 };
    ColouredButton retryButton { "Try Again" };
    SyncingSpinner scanSpinner;
    ColouredLabel scanLabel { "Scanning watched folders", 0x2000056 };
    ColouredLabel selectedCountLabel { {}, 0x2000058 };
    ColouredLabel filePropertiesLabel { {}, 0x2000056 };
    juce::ValueTree clipTree;
    /** Shown in place of the sync sentence while the catalogue's disk is full. */
    static constexpr const char* catalogueDiskFullText = "The disk that holds your catalogue is full: changes are not saved";
    bool catalogueDiskFull = false;
    SyncConstants::SyncStatus syncState = SyncConstants::upToDate;
    bool selectionValid = false;
    double selectionLength = 0.0;

private:
    void applyScanningFlag();
    bool isScanning() const;

    MarlSoundLoader* soundLoader;
    MarlDatabase* database;
    FolderWatcher* folderWatcher;
    juce::ChangeBroadcaster* selectionBroadcaster;
    std::function<int()> selectedRowCount;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};

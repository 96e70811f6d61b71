/*
 * Turns outside events into the texts and icons of the bottom bar. Status messages choose the sync
 * icon and sentence, selection and database broadcasts rebuild the summary texts, folder watcher
 * broadcasts swap the sync display for the scan display, and clip tree changes update the
 * selection length. The last sync state is kept so that the sentence can return after the
 * full-disk notice has covered it. The sources are held as raw pointers and unregistered in the
 * destructor, so they must still exist when the bar goes or when they are replaced.
 */
#include "StatusBar.h"

#include "AudioConstants.h"
#include "DatabaseFieldNames.h"
#include "FolderWatcher.h"
#include "HelpInfoText.h"
#include "MarlDatabase.h"
#include "MarlSoundLoader.h"
#include "MarlUtility.h"
#include "StatusHandler.h"

namespace
{
void setHelp (SettableHelpInfoClient& client, const juce::String& id, const juce::String& title, const juce::String& description)
{
    client.helpId = id;
    client.title = title;
    client.description = description;
}
} // namespace

// Any pointer may be null; its registration and its readings are then skipped. An empty rowCount
// is replaced by a function that returns 0, which leaves the middle label blank.
StatusBar::StatusBar (MarlSoundLoader* loader, MarlDatabase* db, FolderWatcher* watcher, juce::ChangeBroadcaster* selection,
                      std::function<int()> rowCount)
    : soundLoader (loader), database (db), folderWatcher (watcher), selectionBroadcaster (selection), selectedRowCount (rowCount ? std::move (rowCount) : [] { return 0; })
{
    using namespace HelpInfoText::BottomBar;

    syncLabel.setFont (juce::Font (14.0f));
    syncLabel.setBorderSize (juce::BorderSize<int> (0));
    setHelp (syncLabel, StatusBarId, StatusBarTitle, StatusBarDescription);

    retryButton.setButtonType ("TrySyncAgainButton");
    retryButton.overrideBackgroundColour (0x2000053, ColouredButton::All);
    retryButton.overrideContentColour (0x2000056, ColouredButton::All);
    retryButton.overrideCornerRadius (ColouredButton::Both, 10);
    retryButton.addListener (this);
    setHelp (retryButton, StatusBarId, StatusBarTitle, StatusBarDescription);

    scanLabel.setFont (juce::Font (14.0f));
    scanLabel.setBorderSize (juce::BorderSize<int> (0));

    stylizeLabel (selectedCountLabel);
    selectedCountLabel.setJustificationType (juce::Justification::centred);
    setHelp (selectedCountLabel, SelectedItemsCountId, SelectedItemsCountTitle, SelectedItemsCountDescription);

    stylizeLabel (filePropertiesLabel);
    filePropertiesLabel.setJustificationType (juce::Justification::centredRight);
    setHelp (filePropertiesLabel, FilePropertiesId, FilePropertiesTitle, FilePropertiesDescription);

    addAndMakeVisible (syncIcon);
    addAndMakeVisible (syncLabel);
    // Added without being made visible: the button appears only after a failure, and the spinner
    // and its label only during a scan.
    addChildComponent (retryButton);
    addChildComponent (scanSpinner);
    addChildComponent (scanLabel);
    addAndMakeVisible (selectedCountLabel);
    addAndMakeVisible (filePropertiesLabel);

    if (selectionBroadcaster != nullptr)
        selectionBroadcaster->addChangeListener (this);
    if (database != nullptr)
        database->addChangeListener (this);
    if (folderWatcher != nullptr)
        folderWatcher->addChangeListener (this);

    setSyncState (SyncConstants::upToDate);
    StatusHandler::getInstance()->addStatusListener (this, true);
    updateUI();
    // A scan may already be running when the bar is built, so the flag is read now instead of at
    // the next broadcast.
    applyScanningFlag();
    resized();
}

// The hub is fetched without creating it, because getInstance() would build a new singleton if the
// old one had already been deleted at shutdown.
StatusBar::~StatusBar()
{
    // Every registration goes with the bar, so no broadcaster can reach it.
    if (auto* hub = StatusHandler::getInstanceWithoutCreating())
        hub->removeStatusListener (this);
    if (selectionBroadcaster != nullptr)
        selectionBroadcaster->removeChangeListener (this);
    if (database != nullptr)
        database->removeChangeListener (this);
    if (folderWatcher != nullptr)
        folderWatcher->removeChangeListener (this);
    if (clipTree.isValid())
        clipTree.removeListener (this);
    retryButton.removeListener (this);
}

// Also resets the justification to left, so a caller that wants another one must set it
// afterwards, as the constructor does.
void StatusBar::stylizeLabel (juce::Label& label)
{
    label.setJustificationType (juce::Justification::left);
    label.setFont (juce::Font (15.0f));
    label.setText ({}, juce::dontSendNotification);
}

// JUCE ties a listener to the ValueTree object it was added to, so the bar listens through its own
// member and not through the argument, which ends with the call.
void StatusBar::setClipTree (juce::ValueTree tree)
{
    if (clipTree.isValid())
        clipTree.removeListener (this);
    clipTree = tree;
    if (clipTree.isValid())
        clipTree.addListener (this);
}

// The old broadcaster is left before its pointer is overwritten, as it could not be reached
// afterwards.
void StatusBar::setSelectionSource (juce::ChangeBroadcaster* selection, std::function<int()> rowCount)
{
    if (selectionBroadcaster != nullptr)
        selectionBroadcaster->removeChangeListener (this);
    selectionBroadcaster = selection;
    selectedRowCount = rowCount ? std::move (rowCount) : [] { return 0; };
    if (selectionBroadcaster != nullptr)
        selectionBroadcaster->addChangeListener (this);
    updateUI();
    resized();
}

// Only the type counts; source and text are ignored. A type without a case of its own shows as up
// to date.
void StatusBar::handleStatus (StatusBroadcaster*, StatusHandlerTypes::StatusType type, juce::String)
{
    switch (type)
    {
        case StatusHandlerTypes::connectionLost: setSyncState (SyncConstants::paused); break;
        case StatusHandlerTypes::error: setSyncState (SyncConstants::failed); break;
        case StatusHandlerTypes::finished: setSyncState (SyncConstants::upToDate); break;
        case StatusHandlerTypes::busy: setSyncState (SyncConstants::syncing); break;
        case StatusHandlerTypes::ready:
        default: setSyncState (SyncConstants::upToDate); break;
    }
}

// The state is stored even while the full-disk notice covers it. A failure that arrives then
// changes only syncState, and once there is room updateUI() passes it in again, which brings up
// the failed icon, sentence and button.
void StatusBar::setSyncState (SyncConstants::SyncStatus state)
{
    syncState = state;
    if (catalogueDiskFull)
    {
        // The full disk stays on the line until it has room again.
        syncIcon.setStatus (SyncConstants::failedWithoutRetry);
        retryButton.setVisible (false);
        syncLabel.setText (catalogueDiskFullText, juce::dontSendNotification);
        resized();
        return;
    }
    syncIcon.setStatus (state);
    retryButton.setVisible (state == SyncConstants::failed);

    // failedWithoutRetry shares the sentence of failed, but the button above is shown for failed
    // alone. A state without a case keeps the present sentence.
    switch (state)
    {
        case SyncConstants::syncing: syncLabel.setText ("Syncing your collections", juce::dontSendNotification); break;
        case SyncConstants::upToDate: syncLabel.setText ("Everything is up to date", juce::dontSendNotification); break;
        case SyncConstants::failed:
        case SyncConstants::failedWithoutRetry: syncLabel.setText ("Some of your content failed to sync", juce::dontSendNotification); break;
        case SyncConstants::paused:
            // Calling an empty std::function throws, so isOffline is tested before it is called.
            syncLabel.setText (juce::String ("Sync is paused") + (isOffline && isOffline() ? " while offline" : ""), juce::dontSendNotification);
            break;
        default: break;
    }
    resized();
}

// Rebuilds both summary texts from current values, so callers need not say what changed. Without a
// loaded sound the right-hand text is empty, even if a selection is valid.
void StatusBar::updateUI()
{
    juce::String fileProperties;
    if (soundLoader != nullptr && soundLoader->getHasSound())
    {
        auto& sound = soundLoader->getCurrentSound();
        // The value is widened to long because the format reads it with %ld. With 24 bits and
        // 44100 Hz the text begins "24 bit 44.1 kHz".
        const auto bits = (long) (int) sound.getProperty (metadata::bitDepth);
        const auto rate = (double) sound.getProperty (metadata::sampleRate);
        fileProperties << juce::String::formatted ("%ld bit ", bits) << juce::String::formatted ("%.1f kHz  |  ", rate / 1000.0)
                       << "File Length: " << MarlUtility::secondsToHMS_Pretty ((double) sound.getProperty (metadata::durationSeconds));
        if (selectionValid)
            fileProperties << "  |  Selected: " << MarlUtility::secondsToHMS_Pretty (selectionLength);
    }
    filePropertiesLabel.setText (fileProperties, juce::dontSendNotification);

    const bool full = database != nullptr && database->isCatalogueDiskFull();
    // Acts only when the disk state flips. The flag must change first, since setSyncState() reads
    // it to choose between the notice and the stored state.
    if (full != catalogueDiskFull)
    {
        catalogueDiskFull = full;
        setSyncState (syncState);
    }

    const long n = selectedRowCount ? (long) selectedRowCount() : 0;
    // 0 gives a blank label, 1 gives "1 item " with a space in place of the s, and 2 gives "2
    // items".
    selectedCountLabel.setText (n < 1 ? juce::String() : juce::String::formatted ("%ld item%s", n, n >= 2 ? "s" : " "),
                                juce::dontSendNotification);
}

bool StatusBar::isScanning() const
{
    return folderWatcher != nullptr && folderWatcher->scanning.load();
}

// The two displays share the same place at the left, so exactly one is visible. The retry button
// is left alone and sits after whichever label is shown.
void StatusBar::applyScanningFlag()
{
    const bool scanning = isScanning();
    scanSpinner.setVisible (scanning);
    scanLabel.setVisible (scanning);
    syncIcon.setVisible (! scanning);
    syncLabel.setVisible (! scanning);
    resized();
}

void StatusBar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A null source would otherwise match a selection broadcaster or database that is null.
    if (source == nullptr)
        return;
    if (source == selectionBroadcaster || source == database)
        updateUI();
    else if (folderWatcher != nullptr && source == folderWatcher)
        applyScanningFlag();
}

void StatusBar::buttonClicked (juce::Button* button)
{
    if (button == &retryButton)
        sendRetry();
    else
        updateUI();
}

void StatusBar::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == ids::clip::selectionValid)
        selectionValid = (double) tree.getProperty (property) != 0.0;
    else if (property == ids::clip::selectionStart || property == ids::clip::selectionEnd)
        selectionLength = (double) tree.getProperty (ids::clip::selectionEnd) - (double) tree.getProperty (ids::clip::selectionStart);
    else
        return;
    updateUI();
    resized();
}

// The rectangle stops 4 pixels above the bottom and covers the upper corners of the rounded shape,
// so only the bottom corners look round.
void StatusBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (findColour (0x2000002));
    g.fillRoundedRectangle (0.0f, (float) (H - H / 2), (float) W, (float) (H / 2), 3.0f);
    g.fillRect (0, 0, W, H - 4);
}

// Moves x from left to right and clamps each step to the space left, so no label width turns
// negative. With a 150 pixel sentence in a wide bar, the icon starts at 27, the label runs from 51
// to 201 and the retry button starts at 205.
void StatusBar::resized()
{
    const int W = getWidth(), H = getHeight();
    auto textWidth = [] (const juce::Label& label) { return label.getFont().getStringWidth (label.getText()); };

    const int countWidth = juce::jmin (W, textWidth (selectedCountLabel));
    selectedCountLabel.setBounds ((W - countWidth) / 2, 0, countWidth, H);

    int x = juce::jmin (27, W);
    const int slot = juce::jmin (20, W - x);
    if (isScanning())
    {
        // In a 20 pixel slot the spinner is moved right by (20 - 18) / 2 = 1, which gives it the
        // same centre as the sync icon.
        scanSpinner.setBounds (x + (slot - 18) / 2, (H - 18) / 2, 18, 18);
        x += slot;
        x += juce::jmin (8, W - x);
        scanLabel.setBounds (x, 0, juce::jmin (W - x, textWidth (scanLabel)), H);
        x = scanLabel.getRight();
        syncIcon.setBounds ({});
        syncLabel.setBounds ({});
    }
    else
    {
        syncIcon.setBounds (x + (slot - 20) / 2, (H - 20) / 2, 20, 20);
        x += slot;
        x += juce::jmin (4, W - x);
        syncLabel.setBounds (x, 0, juce::jmin (W - x, textWidth (syncLabel)), H);
        x = syncLabel.getRight();
        scanSpinner.setBounds ({});
        scanLabel.setBounds ({});
    }

    if (retryButton.isVisible())
    {
        x += juce::jmin (4, W - x);
        retryButton.setBounds (x, (H - 16) / 2, juce::jmin (58, W - x), 16);
        // Raised above its siblings so that a label reaching over it in a narrow bar does not take
        // its clicks; false leaves the keyboard focus where it is.
        retryButton.toFront (false);
    }

    const int right = juce::jmax (0, W - 24);
    const int propertiesWidth = juce::jmin (right, textWidth (filePropertiesLabel));
    filePropertiesLabel.setBounds (right - propertiesWidth, 0, propertiesWidth, H);
}

/*
 * Passes the search field's requests to the controller's own panels through the owner reference
 * and keeps no state. Stopping playback is the one request that takes the owner's audioLock.
 */
#include "ControllerSearchFieldHost.h"

#include "HKKeyboardFocusTraverser.h"
#include "MarlComponent.h"

void ControllerSearchFieldHost::toggleShowAllFields()
{
    owner.showAllMetadataFields = ! owner.showAllMetadataFields;
    owner.metaDataComponent.updateEntries();
}

void ControllerSearchFieldHost::stopPlaybackForSearch()
{
    {
        // The null check and the stop share one lock, released before the transport panel is
        // refreshed. When nothing plays, the panel is left alone.
        const juce::ScopedLock lock (owner.audioLock);
        if (owner.audio.transport == nullptr || ! owner.audio.transport->isPlaying())
            return;
        owner.audio.transport->stop();
    }
    owner.transportComponent.updateUI();
}

void ControllerSearchFieldHost::moveFocusFromSearchField()
{
    // Focus stays put when the order yields no next component or that one is not on screen.
    if (auto* next = owner.makeFocusTraverser()->getNextComponent (&owner.searchField.searchBox); next != nullptr && next->isShowing())
        next->grabKeyboardFocus();
}

void ControllerSearchFieldHost::layOut()
{
    owner.resized();
    owner.repaint();
}

void ControllerSearchFieldHost::showMessage (const MessageDialog::Options& options)
{
    owner.messageDialog.setupDialog (options);
    owner.messageDialog.showAnimated (400, 183);
}

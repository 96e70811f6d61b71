/*
 * Runs the bar from which a clip is sent: it shows the current target, starts the export and
 * follows it in a dialog. Change messages from the controller refresh the target's name and
 * colour. Send registers the component as the controller's listener; the start callback opens the
 * progress dialog, progress callbacks update it, and completion, failure and cancelling each
 * unregister it again. The controller may be null, but one that is passed in must outlive this
 * component, whose destructor still calls it.
 */
#include "ExportComponent.h"

#include "Fonts.h"
#include "HelpInfoText.h"

#include <cmath>

ExportComponent::ExportComponent (ExportController* controller) : exportController (controller), menu (controller)
{
    showMenu = [this] (juce::Rectangle<int> button) { menu.showOver (button); };
    helpId = HelpInfoText::Export::SendPanelId;
    title = HelpInfoText::Export::SendPanelTitle;
    description = HelpInfoText::Export::SendPanelDescription;

    caption.setFont (Fonts::baseRegular().withHeight (15.0f));
    sendButton.setButtonIcon ("icons/Window_Popout_Icon.svg", true);
    sendButton.setButtonIconHeight (16, ColouredButton::All);
    sendButton.setToggleState (true, juce::dontSendNotification);
    sendButton.setDescription ("Send");

    addAndMakeVisible (caption);
    addAndMakeVisible (sendButton);
    addAndMakeVisible (targetButton);
    sendButton.addListener (this);
    targetButton.addListener (this);

    MessageDialog::Options drag;
    drag.title = "Drag and drop your clip";
    // The dialog is given the address of this member; exportCompleted() puts the files into it
    // before the dialog is shown.
    drag.customContent = &dragContent;
    drag.presentation = MessageDialog::Overlay;
    dragAndDropDialog.setupDialog (drag);

    presentDialog = [] (MessageDialog& dialog, int w, int h) { dialog.showAnimated (w, h); };

    if (exportController != nullptr)
        exportController->addChangeListener (this);
    // Fetches the target that is set already, without waiting for a change message.
    updateLocation();
}

ExportComponent::~ExportComponent()
{
    if (exportController != nullptr)
    {
        exportController->removeChangeListener (this);
        // Needed when the component goes away during an export, before a final callback has
        // unregistered it.
        exportController->removeListener (this);
    }
}

void ExportComponent::resized()
{
    // Places the parts from right to left. With a width of 300 and a target button of 100, Send
    // takes x 246 to 284, the target 138 to 238 and the caption 84 to 130. The caption comes last,
    // so it is the first to shrink when space runs out, followed by the target button.
    auto area = getLocalBounds();
    area.removeFromRight (16);
    const int h = getHeight();

    auto sendArea = area.removeFromRight (juce::jmin (38, area.getWidth()));
    sendButton.setBounds (sendArea.getCentreX() - 19, (h - 20) / 2, 38, 20);
    area.removeFromRight (8);

    const int targetWidth = juce::jmin (targetButton.getPreferredWidth(), juce::jmax (area.getWidth(), 0));
    targetButton.setBounds (area.getRight() - targetWidth, (h - 20) / 2, targetWidth, 20);
    area.removeFromRight (targetWidth);
    area.removeFromRight (8);

    const int captionWidth = juce::jmin (46, juce::jmax (area.getWidth(), 0));
    caption.setBounds (area.getRight() - captionWidth, (h - 15) / 2, captionWidth, 15);
}

void ExportComponent::updateLocation()
{
    if (exportController == nullptr)
        return;
    const auto target = exportController->getLocation ({});
    // A target without a colour id gives 0, and the button then keeps the colour it had.
    if (const int colourId = ExportButton::colourIdFor (target); colourId != 0)
        targetButton.setLocation (colourId);
    if (targetButton.getButtonText() != target)
    {
        targetButton.setButtonText (target);
        targetButton.repaint();
    }
    // The target button's preferred width depends on its text, so a new name needs a new layout.
    resized();
}

void ExportComponent::buttonClicked (juce::Button* button)
{
    if (exportController == nullptr)
        return;

    if (button == &sendButton)
    {
        // Registered before the start, so that a callback made from within startExport() arrives
        // too.
        exportController->addListener (this);
        exportController->startExport();
    }
    else if (button == &targetButton)
    {
        exportController->setAutoPathSelected (exportController->autoPathSelected ({}));
        juce::Component* window = this;
        // Climbs to the nearest ResizableWindow, or to the topmost component if there is none. The
        // menu gets the button's bounds in that component's coordinates.
        while (window->getParentComponent() != nullptr && dynamic_cast<juce::ResizableWindow*> (window) == nullptr)
            window = window->getParentComponent();
        const auto bounds = window->getLocalArea (this, targetButton.getBounds());
        menu.fileArea.updateUI();
        if (showMenu != nullptr)
            showMenu (bounds);
    }
}

void ExportComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == exportController)
        updateLocation();
}

void ExportComponent::showClipPrepareDialog()
{
    MessageDialog::Options options;
    options.title = "Send clip to " + (exportController != nullptr ? exportController->getLocation ({}) : juce::String());
    options.progressBarMessage = "Preparing your clip..."; // a determinate bar with the percentage
    // withCancelButton() returns the options, so its result has to be assigned. The button just
    // asks the controller to cancel; the dialog's state is tidied up in exportCanceled().
    options = options.withCancelButton ("Cancel", [this] {
        if (exportController != nullptr)
            exportController->cancelExport();
    });
    options.presentation = MessageDialog::DialogWindow;
    clipPrepareDialog.setupDialog (options);
    // Reset before the dialog is shown, or it would open with the last export's percentage.
    percentage = "0%";
    fraction = 0.0;
    showProgress();
    presentDialog (clipPrepareDialog, 400, 183);
}

void ExportComponent::showProgress()
{
    clipPrepareDialog.progress = fraction;
    if (clipPrepareDialog.progressBar != nullptr)
        clipPrepareDialog.progressBar->setTextToDisplay (percentage);
    clipPrepareDialog.repaint();
}

juce::String ExportComponent::percentText (float overall)
{
    // Rounds to the nearest whole number, with halves going to the even one in the default
    // rounding mode: 0.125 gives "12%" and 0.375 gives "38%".
    return juce::String ((int) std::nearbyint ((double) overall * 100.0)) + "%";
}

void ExportComponent::exportStarted (bool)
{
    showClipPrepareDialog();
}

void ExportComponent::exportProgressUpdated (float overall, float)
{
    // A value outside 0 to 1 is ignored, and the last percentage stays on show.
    if (overall < 0.0f || overall > 1.0f)
        return;
    percentage = percentText (overall);
    fraction = overall;
    showProgress();
}

void ExportComponent::exportCompleted (juce::StringArray files)
{
    if (exportController != nullptr)
        exportController->removeListener (this);
    clipPrepareDialog.updateLoadingBarMessage ("Send complete!");

    if (exportController != nullptr && exportController->getLocation ({}) == ExportLocations::DragNDrop)
    {
        dragContent.files = files;
        // The drag dialog takes the place of the progress dialog, so that one closes without
        // animation and the delayed closing below is skipped.
        clipPrepareDialog.hideUnanimated();
        presentDialog (dragAndDropDialog, 308, 208);
        return;
    }

    // The component may be destroyed during the two seconds; the SafePointer is null then and the
    // timer does nothing.
    juce::Component::SafePointer<ExportComponent> safe (this);
    juce::Timer::callAfterDelay (2000, [safe] {
        if (safe != nullptr)
            safe->clipPrepareDialog.hideAnimated();
    });
}

void ExportComponent::exportFailedWithError (ExportController::ErrorType, int)
{
    if (exportController != nullptr)
        exportController->removeListener (this);
    // Closes the progress dialog at once; the error's type and code are not used here.
    clipPrepareDialog.hideUnanimated();
}

void ExportComponent::exportCanceled()
{
    if (exportController != nullptr)
        exportController->removeListener (this);
    // A send can end without a result after its dialog came up (the
    // exporter refused the file, the clip went away): the dialog goes with
    // it. After the dialog's own Cancel this finds it closed already.
    clipPrepareDialog.hideUnanimated();
}

void ExportComponent::exportEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled)
        return;
    enabled = shouldBeEnabled;
    sendButton.setEnabled (enabled);
    // The target button is left enabled, so the target can still be changed while sending is off.
    caption.setEnabled (enabled);
}

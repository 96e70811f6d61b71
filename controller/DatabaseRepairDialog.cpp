/*
 * Lays out the repair choices and turns button clicks into calls of the owner's closures; it
 * repairs nothing itself. The owner reports back through messageLabel, backupPath and setState(),
 * which decides the one button on show.
 */
#include "DatabaseRepairDialog.h"

DatabaseRepairDialog::DatabaseRepairDialog()
{
    messageLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (messageLabel);

    for (auto* box : { &myCollectionsBox, &systemCollectionsBox })
    {
        box->setToggleState (true, juce::dontSendNotification);
        addAndMakeVisible (*box);
    }

    for (auto* button : { &startButton, &finishedButton, &shutdownButton })
    {
        button->addListener (this);
        // Added hidden, unlike the boxes; setState() below then reveals the start button alone.
        addChildComponent (*button);
    }
    setState (State::ready);
}

DatabaseRepairDialog::~DatabaseRepairDialog()
{
    for (auto* button : { &startButton, &finishedButton, &shutdownButton })
        button->removeListener (this);
}

juce::String DatabaseRepairDialog::initialMessage()
{
    return "Warning!  The Repair Database operation will attempt to resolve orphaned and missing collections and either adopt or abandon them accordingly.\n"
           "A Backup of the current database will be created prior to the repair operation, and can be restored if the operation fails.\n"
           "Not all types of database errors can be repaired by this operation, and should generally be performed only at the direction of HOLT/Harkwell support personnel.";
}

void DatabaseRepairDialog::setState (State newState)
{
    state = newState;
    startButton.setVisible (state == State::ready);
    finishedButton.setVisible (state == State::finished);
    shutdownButton.setVisible (state == State::failed);
    resized();
}

void DatabaseRepairDialog::resized()
{
    messageLabel.setBounds (0, 10, 360, 120);
    myCollectionsBox.setBounds (0, 150, 360, 20);
    systemCollectionsBox.setBounds (0, 190, 360, 20);
    // The three share one place, as setState() shows one at a time. The place follows the right
    // edge: at a width of 360 the button spans 260 to 340.
    for (auto* button : { &startButton, &finishedButton, &shutdownButton })
        button->setBounds (getWidth() - 100, 230, 80, 20);
}

void DatabaseRepairDialog::buttonClicked (juce::Button* button)
{
    // Copies: a closure may replace this dialog.
    if (button == &startButton)
    {
        // The copy keeps the closure's captures alive while it runs, even if the dialog holding
        // the original is destroyed. Nothing of the dialog may be touched after the call.
        auto callback = startRepairCallback;
        callback();
    }
    else if (button == &finishedButton)
    {
        auto callback = confirmRepairCallback;
        callback();
    }
    else if (button == &shutdownButton)
    {
        auto callback = repairErrorCallback;
        callback();
    }
}

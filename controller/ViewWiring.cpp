/*
 * Connects the main window's buttons, separators, dock columns and hover help to the actions
 * behind them. The constructor does the subscribing; from then on events arrive in three
 * callbacks, which tell their sources apart by address and act on the owner, where the toggles,
 * sizes and flags live. Subscriptions held in registrations are taken back when it is cleared, so
 * the controls must still exist at that moment.
 */
#include "ViewWiring.h"

#include "ConnectionTracker.h"
#include "MarlComponent.h"
#include "Options.h"
#include "StatusHandler.h"
#include "UIConstants.h"

ViewWiring::ViewWiring (MarlComponent& o) : owner (o)
{
    registrations.add ([this] { ConnectionTracker::getInstance()->addChangeListener (this); },
                       [this] {
                           // Clearing may come after the singleton is gone; the plain getInstance
                           // would create a new tracker just to remove a listener from it.
                           if (auto* tracker = ConnectionTracker::getInstanceWithoutCreating())
                               tracker->removeChangeListener (this);
                       });
    for (auto* button : { &owner.collectionsButton, &owner.fileInfoButton, &owner.helpButton, &owner.importButton, &owner.sumToMonoButton })
        registrations.listen (*static_cast<juce::Button*> (button), static_cast<juce::Button::Listener*> (this));
    for (auto* separator : { &owner.leftSeparator, &owner.rightSeparator, &owner.waveformSeparator })
        registrations.listen (*separator, static_cast<SeparatorListener*> (this));
    registrations.changes (owner.database.getDatabaseNamesBroadcaster(), this);
    ConnectionTracker::getInstance()->addStatusListener (StatusHandler::getInstance(), false);
    // Registering as a change listener says nothing about the present state, so the mark is set
    // once by hand; later changes arrive in changeListenerCallback.
    owner.accountPanel.icon.notification.online = ConnectionTracker::getInstance()->isConnected();
    owner.accountPanel.icon.notification.repaint();

    // The dock columns: a panel opened or closed there lays the window out again.
    auto& docks = *owner.dockableWindowController;
    docks.dockPanels[DockPanel::Left] = &owner.leftDockPanel;
    docks.dockPanels[DockPanel::Right] = &owner.rightDockPanel;
    // Captures the owner and not this, so the function depends on the owner's lifetime alone.
    docks.onDockStateChanged = [&o = owner] {
        o.updateUI();
        o.resized();
    };

    // The hover help: the pointer anywhere over the program, shown in the help panel.
    auto& help = owner.helpInfoHandler;
    // Both functions hold the owner's handler by reference, so it has to outlive the
    // registrations.
    registrations.add ([&help] { juce::Desktop::getInstance().addGlobalMouseListener (&help); },
                       [&help] { juce::Desktop::getInstance().removeGlobalMouseListener (&help); });
    registrations.changes (help, &owner.helpInfoComponent);
}

ViewWiring::~ViewWiring()
{
    registrations.clear();
}

void ViewWiring::buttonClicked (juce::Button* button)
{
    auto& o = owner;
    // The button's toggle state is the request: on shows the named panel, off hides it.
    const auto follow = [&o] (juce::Button& b, const juce::String& name) {
        if (b.getToggleState())
            o.dockableWindowController->showComponent (name);
        else
            o.dockableWindowController->hideComponent (name);
    };
    // Four of the buttons pass on their own toggle state. The mono switch flips the owner's flag
    // instead: with sumToMono false, a click asks for true, whatever the button itself shows.
    if (button == &o.collectionsButton)
        follow (o.collectionsButton, Dockable::PanelNames::Collections);
    else if (button == &o.fileInfoButton)
        follow (o.fileInfoButton, Dockable::PanelNames::FileInfo);
    else if (button == &o.helpButton)
        follow (o.helpButton, Dockable::PanelNames::HelpInfo);
    else if (button == &o.importButton)
        o.setImportPanelVisible (o.importButton.getToggleState());
    else if (button == &o.sumToMonoButton)
        o.setSumToMono (! o.sumToMono, true);
}

void ViewWiring::separatorDragged (SeparatorComponent* separator, int offset)
{
    auto& o = owner;
    if (separator == &o.leftSeparator)
    {
        // The value stored is the one MainLayout returns, not the raw offset, and it is written at
        // each drag callback. The other column's current width goes into the calculation, so the
        // two widths are not independent.
        o.leftDockWidth = MainLayout::leftDockWidthForDrag (o.getWidth(), offset, o.rightDockPanel.getWidth());
        Options::getInstance()->writeIntOption ("LeftDockWidth", o.leftDockWidth, {});
    }
    else if (separator == &o.rightSeparator)
    {
        o.rightDockWidth = MainLayout::rightDockWidthForDrag (o.getWidth(), offset, o.leftDockPanel.getWidth());
        Options::getInstance()->writeIntOption ("RightDockWidth", o.rightDockWidth, {});
    }
    else if (separator == &o.waveformSeparator)
    {
        o.waveformHeight = MainLayout::waveformHeightForDrag (o.getHeight(), offset);
        Options::getInstance()->writeIntOption ("WaveformHeight", o.waveformHeight, {});
    }
    // The branches above only change numbers; this lays the window out with them.
    o.resized();
    o.repaint();
}

void ViewWiring::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& o = owner;
    if (source == &o.database.getDatabaseNamesBroadcaster())
    {
        o.updateUI();
        return;
    }
    // The null check matters beyond the dereference: without it, a null source would compare equal
    // to a missing tracker.
    if (auto* tracker = ConnectionTracker::getInstanceWithoutCreating(); tracker != nullptr && source == tracker)
    {
        o.accountPanel.icon.notification.online = tracker->isConnected();
        o.accountPanel.icon.notification.repaint();
        o.accountPanel.repaint();
    }
}

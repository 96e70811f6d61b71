#pragma once

#include "ListenerRegistrations.h"
#include "SeparatorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MarlComponent;

/** The main window's own controls as the application connects them: the
    view buttons (Collections, File Info, Help, Import) show and hide their
    panels, the mono switch sums the audition to mono, the three separators
    resize the dock columns and the waveform area (sizes stored), a panel
    opened or closed in a dock column lays the window out again, a new list
    of catalogues refreshes the window, the account's mark follows the
    connection, and the hover help reaches the help panel.

    The controller makes it at the start of its wiring; it goes before the
    controls. Message thread only. */
class ViewWiring : private juce::Button::Listener,
                   private SeparatorListener,
                   private juce::ChangeListener
{
public:
    explicit ViewWiring (MarlComponent& owner);
    ~ViewWiring() override;

private:
    void buttonClicked (juce::Button* button) override;
    void separatorDragged (SeparatorComponent* separator, int offset) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MarlComponent& owner;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (ViewWiring)
};

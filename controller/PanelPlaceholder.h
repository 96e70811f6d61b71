#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Holds the place of a panel of the main window whose subsystem is not
    wired into the controller yet: it takes the panel's bounds and draws a
    quiet frame, so the layout can be seen and tested whole. */
class PanelPlaceholder : public juce::Component
{
public:
    explicit PanelPlaceholder (const juce::String& panelName) { setName (panelName); }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (findColour (0x2000053, true).withAlpha (0.6f));
        g.drawRoundedRectangle (area, 6.0f, 1.0f);
    }
};


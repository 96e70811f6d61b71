#pragma once

#include "Icon.h"

/** An invisible area of the main window by which the window is moved
    (drag) and full screen toggled (double click). */
class PanelPlacemat : public juce::Component
{
public:
    PanelPlacemat();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    juce::Rectangle<int> windowBoundsAtMouseDown;
    bool dragging = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelPlacemat)
};

/** The import panel's drop-zone picture: one icon while no files hover,
    the other while they do; the import panel swaps them. */
class DragTarget : public juce::Component
{
public:
    DragTarget();
    void resized() override;

    Icon idleIcon { "icons/Drag_Target_Large.svg", 0x2000116 };
    Icon hoverIcon { "icons/Drag_Target_Large.svg", 0x2000117 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragTarget)
};

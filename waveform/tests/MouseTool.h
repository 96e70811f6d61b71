/*
 * Builds mouse events and calls one component's handlers directly, so no window, focus or real
 * pointer is involved. press() stores the mouse-down point, which later events carry as their
 * origin; a drag or release therefore needs a press before it. The target is held by reference and
 * must outlive the tool.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wftest
{
/** Sends made-up mouse events straight to one component's handlers. */
class MouseTool
{
public:
    explicit MouseTool (juce::Component& c) : target (c) {}

    juce::MouseEvent event (float x, float y, juce::ModifierKeys mods = {}, int clicks = 1) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &target, &target, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(),
                                 clicks, false);
    }

    void press (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Stored before the event is built, so the press names itself as the mouse-down point.
        down = { x, y };
        target.mouseDown (event (x, y, mods));
    }
    void drag (float x, float y) { target.mouseDrag (event (x, y, juce::ModifierKeys::leftButtonModifier)); }
    // Sent without modifiers: the button is already up when mouseUp comes.
    void release (float x, float y) { target.mouseUp (event (x, y)); }
    void click (float x, float y)
    {
        press (x, y);
        release (x, y);
    }
    void dragFromTo (float x0, float y0, float x1, float y1)
    {
        press (x0, y0);
        // One jump to the end point, with no positions between, so handlers must not rely on small
        // steps.
        drag (x1, y1);
        release (x1, y1);
    }
    void wheel (float x, float y, float dx, float dy)
    {
        juce::MouseWheelDetails details { dx, dy, false, false, false };
        target.mouseWheelMove (event (x, y), details);
    }

    juce::Component& target;
    juce::Point<float> down;
};
} // namespace wftest

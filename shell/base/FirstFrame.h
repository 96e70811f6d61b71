#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Paints a window just put on the screen at once, before any event is
    handled. On X11 the GUI library moves a window back to where its
    component is when it first paints it; a reparenting window manager shows
    the window in a frame that starts in the screen's corner, and an event
    read in between leaves the component there for a moment. Painted first
    from a timer, the window was then moved to the corner for good (over the
    menu bar); painted at once, that first move goes where the window was
    placed. Call it right after the window is made visible and placed. */
void paintFirstFrameNow (juce::Component& window);

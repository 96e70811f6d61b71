#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A window's pictures sent to the X server and not yet taken.

    The UI library sends a window's picture through shared memory and paints
    the window again only once the server has reported that it took the
    previous one. That report is read with the rest of the X events, or at
    the window's next frame tick (up to 1/60 s later) when it was left in
    Xlib's queue; a paint asked for meanwhile does nothing and waits for that
    tick. */
namespace PendingPictures
{
/** Makes sure the window's pictures already sent are taken before a paint
    that must not wait for the next frame tick: when one is still pending,
    one round trip to the server (after which its report is in Xlib's queue)
    and the reports read from there. True when none is pending afterwards
    (or there is no X display). Message thread only. */
bool finish (juce::ComponentPeer& peer);
} // namespace PendingPictures

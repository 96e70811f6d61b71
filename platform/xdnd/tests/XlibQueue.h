#pragma once

/** Xlib's queue of JUCE's X connection, for tests of what happens to events
    that wait there. */
namespace xlibqueue
{
/** Makes a round trip to the X server on JUCE's connection from outside
    JUCE's dispatch of X events, as a repaint's wait or a pointer query
    does: events that reached the connection meanwhile move into Xlib's
    queue, where the socket no longer announces them. Returns how many
    events wait in that queue afterwards (-1 without a display). */
int roundTripOutsideDispatch();
} // namespace xlibqueue

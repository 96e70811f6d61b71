#pragma once

#include <juce_events/juce_events.h>

/** Wakes JUCE's dispatch of X events when they wait in Xlib's queue.

    JUCE 7 reads X events only when the X connection's socket becomes
    readable (its Linux event loop polls the socket, then drains Xlib's queue
    with XPending and XNextEvent). Every round trip to the X server made
    outside that dispatch (XSync, XQueryPointer, the repaint's wait for its
    shared-memory completion, a property read) makes Xlib read whatever
    events have arrived into its own queue meanwhile. Those events then wait,
    with the socket quiet, until the server happens to send something else.
    During a drag of ours nothing else may come: the XdndFinished that ends
    it, or the button release that drops it, can wait for good and the drag
    never ends.

    While it exists, this checks Xlib's queue on a timer (a read of a count,
    no request to the server) and, when events wait there, sends a client
    message to a window of its own through the server; that makes the socket
    readable, and JUCE's dispatch takes every waiting event in order (ours,
    addressed to no window of JUCE's, is ignored). Message thread only. Does
    nothing without an X display. */
class XEventQueueWaker : private juce::Timer
{
public:
    explicit XEventQueueWaker (int intervalMs = 20);
    ~XEventQueueWaker() override;

    /** How many times the queue was found waiting and woken. */
    int getNumberOfWakes() const noexcept { return wakes; }

private:
    void timerCallback() override;

    unsigned long window = 0; // an InputOnly window of ours, never mapped
    unsigned long wakeType = 0;
    int wakes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XEventQueueWaker)
};

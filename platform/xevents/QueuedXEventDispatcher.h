#pragma once

#include <juce_events/juce_events.h>

/** Hands the X events that wait in Xlib's queue to the UI library's handler.

    The library reads its X connection only when the connection's socket turns
    readable. But every round trip to the X server (the XSync after a window
    is destroyed, focus and pointer queries, ...) also moves the events that
    have arrived meanwhile into Xlib's queue, off the socket; those then wait
    until something else arrives. An Expose read so is not painted until the
    pointer next moves: after a dialog closed, the window under it could keep
    the dialog's last frame. During a drag of files into another application
    nothing else may come at all: the XdndFinished that ends the drag, or the
    button release that drops it, could wait for good and the drag would
    never end.

    While one exists, the queue is checked every 20 ms (a counter read, no
    traffic with the server) and anything in it is dispatched. One per
    process is enough: hold it through a juce::SharedResourcePointer.
    Message thread only; does nothing without an X display. */
class QueuedXEventDispatcher : private juce::Timer
{
public:
    QueuedXEventDispatcher();
    ~QueuedXEventDispatcher() override;

    /** Dispatches the events that wait in Xlib's queue, if there are any;
        returns how many there were. */
    static int dispatchQueuedEvents();

    static constexpr int intervalMs = 20;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedXEventDispatcher)
};

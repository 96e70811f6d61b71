#pragma once

class MarlBroadcaster;

/** Base of the listener interfaces of long-running workers (scan, sound
    loading, export, sign-in). Each kind of work derives its own interface
    with one method per event; events arrive on the sending worker's thread
    unless that worker says otherwise. */
class MarlListener
{
public:
    virtual ~MarlListener() = default;

    /** Not called by any broadcaster; the derived interfaces carry the events. */
    virtual void handleBroadcast (MarlBroadcaster* /*broadcaster*/) {}
};

#pragma once

#include "StatusHandlerTypes.h"

#include <juce_events/juce_events.h>

#include <vector>

class StatusListener;

/** Something that sends statuses to StatusListeners. */
class StatusBroadcaster
{
public:
    StatusBroadcaster();
    virtual ~StatusBroadcaster();

    /** Does nothing by default; sources re-check what they watch. */
    virtual void retry() {}

    /** 0 by default; the connection tracker answers 1, the collection sync
        states 2. */
    virtual int getSourceType() { return 0; }

    /** Sets the listener's prioritise flag (also when it is already
        registered), then appends it unless present. Not owned. */
    void addStatusListener (StatusListener* listener, bool prioritise);

    void removeStatusListener (StatusListener* listener);

    /** Hands one status to every listener: each listener's prioritizeStatus
        runs at once on the calling thread, and one handleStatus per listener
        is posted to the message thread. A null source means this
        broadcaster. Posted calls to a listener or source destroyed
        meanwhile are dropped. */
    void callStatusListeners (StatusHandlerTypes::StatusType type, juce::String text, StatusBroadcaster* source = nullptr);

    size_t getNumStatusListeners() const;

private:
    std::vector<StatusListener*> statusListeners;
    juce::CriticalSection listenerLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StatusBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (StatusBroadcaster)
};

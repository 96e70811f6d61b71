#pragma once

#include "StatusHandlerTypes.h"

#include <juce_events/juce_events.h>

#include <vector>

/** Receives statuses from StatusBroadcasters. A prioritising listener keeps
    the most urgent status on show (a lost connection or an error is not
    overwritten by routine progress until cleared or retried).
    handleStatus always arrives on the message thread. A listener that is
    destroyed leaves every broadcaster it was registered with, so no source
    can reach it afterwards. */
class StatusListener
{
public:
    StatusListener();
    virtual ~StatusListener();

    /** The status to show, on the message thread. */
    virtual void handleStatus (StatusBroadcaster* source, StatusHandlerTypes::StatusType type, juce::String text) = 0;

    /** Merges the new status into the held one and returns the status to
        show (see the urgency rule in the implementation). */
    virtual CurrentStatus prioritizeStatus (CurrentStatus status);

    /** The retry action: when the last status shown has a source, forgets the
        held status and asks that source to retry, on the message thread. */
    void sendRetry();

    void setPrioritise (bool shouldPrioritise) { prioritise = shouldPrioritise; }
    bool isPrioritising() const noexcept { return prioritise; }

    const CurrentStatus& getHeldStatus() const noexcept { return held; }
    const CurrentStatus& getLastStatus() const noexcept { return last; }

private:
    friend class StatusBroadcaster;

    void rememberRegistration (StatusBroadcaster* broadcaster);
    void forgetRegistration (StatusBroadcaster* broadcaster);

    std::vector<juce::WeakReference<StatusBroadcaster>> registrations;
    juce::CriticalSection registrationLock;

    bool prioritise = false;
    CurrentStatus held = CurrentStatus::idle();
    CurrentStatus last = CurrentStatus::idle();

    JUCE_DECLARE_WEAK_REFERENCEABLE (StatusListener)
};

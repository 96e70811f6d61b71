#pragma once

#include "StatusBroadcaster.h"

#include <juce_events/juce_events.h>

#include <atomic>

/** Whether the web API can be reached: probes the base address at start
    and on a timer (30 s while reachable, 10 s while not), announces every
    change as a change message and as a status for the status bar, and
    probes again at once on retry(). Never touches the network in offline
    mode. */
class ConnectionTracker : public juce::ChangeBroadcaster,
                          public StatusBroadcaster,
                          private juce::DeletedAtShutdown,
                          private juce::HighResolutionTimer
{
public:
    ~ConnectionTracker() override;

    JUCE_DECLARE_SINGLETON (ConnectionTracker, false)

    bool isConnected() const { return connected; }

    /** One probe: false at once in offline mode; otherwise true when the
        service answered at all (any HTTP status). Bounded: a few seconds
        to connect, a few more for the answer. */
    bool ping();

    /** Records a probe result; a change restarts the timer and is
        announced once. */
    void updateStatus (bool nowConnected);

    void retry() override;
    int getSourceType() override { return 1; }

    static constexpr int connectedPeriodMs = 30000;
    static constexpr int disconnectedPeriodMs = 10000;
    static constexpr int probeConnectTimeoutMs = 3000;
    static constexpr int probeAnswerTimeoutMs = 5000;

private:
    ConnectionTracker();
    void hiResTimerCallback() override;

    std::atomic<bool> connected { false };
};

#pragma once

#include "StatusBroadcaster.h"
#include "StatusListener.h"

/** The status-message hub: listens to the status sources (connection
    tracker, collection sync states), logs every status and passes it on to
    its own listeners (the status bar) with the source it received.
    One instance per process, deleted at shutdown. */
class StatusHandler : public StatusBroadcaster,
                      public StatusListener,
                      public juce::DeletedAtShutdown
{
public:
    StatusHandler();
    ~StatusHandler() override;

    JUCE_DECLARE_SINGLETON (StatusHandler, true)

    void handleStatus (StatusBroadcaster* source, StatusHandlerTypes::StatusType type, juce::String text) override;

    /** Logs the status and calls the listeners with the given source. */
    void sendStatusMessage (StatusBroadcaster* source, StatusHandlerTypes::StatusType type, juce::String text);

private:
    JUCE_DECLARE_NON_COPYABLE (StatusHandler)
};

#pragma once

#include <juce_events/juce_events.h>

/** Whether cloud features are off: nobody signed in, or the user switched
    offline mode on. Any thread. */
class OfflineMode : private juce::DeletedAtShutdown
{
public:
    ~OfflineMode() override;

    static bool isOffline();

    JUCE_DECLARE_SINGLETON (OfflineMode, false)

private:
    OfflineMode() = default;
};

#pragma once

#include "ListenerRegistrations.h"
#include "MarlAuth.h"

#include <juce_events/juce_events.h>

class MarlComponent;

/** The start-up and the sign-in as the application connects them: the
    controller's timers (timer 0 steps the start-up, timer 1 kicks the
    autocomplete, timer 4 looks at the log's size), the sign-in's notices
    (sign-out, the sign-in screen, a signed-in user), the loading screen's
    sign-in and preferences, and the catalogue server's events.

    The controller makes it first in its wiring and it goes after the
    scanner threads have stopped. Message thread only. */
class StartupWiring : public juce::MultiTimer,
                      public MarlAuthListener
{
public:
    static constexpr int startupTimer = 0;
    static constexpr int autocompleteTimer = 1;
    static constexpr int logSizeTimer = 4;

    explicit StartupWiring (MarlComponent& owner);
    ~StartupWiring() override;

    void timerCallback (int timerID) override;
    void authStatusChanged (MarlBroadcaster* source, Auth::Status status) override;

private:
    MarlComponent& owner;
    ListenerRegistrations registrations;

    JUCE_DECLARE_NON_COPYABLE (StartupWiring)
};

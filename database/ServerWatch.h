#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Watches, on the message thread, whether the catalogue's server still runs
    while the program uses it, and says once when it has ended: looking also
    collects an ended child, so it never stays a zombie. Stopped while the
    program itself stops or restarts the server. Message thread only. */
class ServerWatch : private juce::Timer
{
public:
    ServerWatch() = default;
    ~ServerWatch() override { stopTimer(); }

    /** Starts watching: `isRunning` is asked every intervalMs; the first time
        it answers false, watching stops and `onEnded` runs. */
    void watch (std::function<bool()> isRunning, std::function<void()> onEnded);
    void stop();
    bool isWatching() const { return isTimerRunning(); }

    int intervalMs = 250;

private:
    void timerCallback() override;

    std::function<bool()> running;
    std::function<void()> ended;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerWatch)
};

/*
 * Polls a caller's test on a timer; the first false answer stops the timer before the callback
 * reports it.
 */
#include "ServerWatch.h"

void ServerWatch::watch (std::function<bool()> isRunning, std::function<void()> onEnded)
{
    running = std::move (isRunning);
    ended = std::move (onEnded);
    startTimer (intervalMs);
}

void ServerWatch::stop()
{
    stopTimer();
}

void ServerWatch::timerCallback()
{
    if (running == nullptr || running())
        return;
    stopTimer();
    if (ended != nullptr)
        ended();
}

#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace maintenance::test
{
/** Runs the message loop until done() answers true or the time is up. */
template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Counts the change messages it hears. */
struct MessageCounter : juce::ChangeListener
{
    std::atomic<int> count { 0 };
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

/** Runs a child process to its end; its output, or empty on failure. */
inline juce::String run (const juce::StringArray& args, int* exitCode = nullptr)
{
    juce::ChildProcess child;
    if (! child.start (args))
        return {};
    auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    if (exitCode != nullptr)
        *exitCode = (int) child.getExitCode();
    return out;
}
} // namespace maintenance::test

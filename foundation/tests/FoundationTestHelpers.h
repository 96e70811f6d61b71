#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace foundation_test
{
/** Sets (or, with nullptr, unsets) an environment variable for the life of
    the object and restores the previous value afterwards. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* old = std::getenv (nameToSet))
            previous = std::string (old);

        if (value != nullptr)
            setenv (nameToSet, value, 1);
        else
            unsetenv (nameToSet);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous)
            setenv (name.c_str(), previous->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

private:
    std::string name;
    std::optional<std::string> previous;
};

/** Runs the message loop for a while so that posted calls are delivered. */
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace foundation_test

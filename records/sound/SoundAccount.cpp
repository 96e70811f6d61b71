/*
 * Holds one process-wide account provider and one clock, both replaceable at run time, and answers
 * queries through them or through a default when none is set.
 */
#include "SoundAccount.h"

#include <mutex>

namespace
{
std::mutex& accountLock()
{
    static std::mutex m;
    return m;
}

SoundAccount::Provider& provider()
{
    static SoundAccount::Provider p;
    return p;
}

std::function<juce::int64()>& installedClock()
{
    static std::function<juce::int64()> c;
    return c;
}
} // namespace

void SoundAccount::setProvider (Provider newProvider)
{
    std::lock_guard<std::mutex> guard (accountLock());
    provider() = std::move (newProvider);
}

SoundAccount::State SoundAccount::current()
{
    // Called on a copy after the lock is released, so a provider may itself use this class without
    // deadlocking.
    Provider p;
    {
        std::lock_guard<std::mutex> guard (accountLock());
        p = provider();
    }
    return p ? p() : State {};
}

void SoundAccount::setClock (std::function<juce::int64()> newClock)
{
    std::lock_guard<std::mutex> guard (accountLock());
    installedClock() = std::move (newClock);
}

juce::int64 SoundAccount::now()
{
    std::function<juce::int64()> c;
    {
        std::lock_guard<std::mutex> guard (accountLock());
        c = installedClock();
    }
    // The system clock counts milliseconds; callers compare seconds.
    return c ? c() : juce::Time::currentTimeMillis() / 1000;
}

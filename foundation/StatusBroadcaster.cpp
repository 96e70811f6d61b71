/*
 * Keeps a locked list of listeners and sends statuses to them in two stages: a synchronous filter
 * on the calling thread, then a posted delivery. The lock covers the list alone; listener methods
 * run outside it.
 */
#include "StatusBroadcaster.h"

#include "StatusListener.h"

#include <algorithm>

StatusBroadcaster::StatusBroadcaster()
{
    // Anchor created up front: sources send from their own threads.
    masterReference.getSharedPointer (this);
}

StatusBroadcaster::~StatusBroadcaster()
{
    masterReference.clear();
}

void StatusBroadcaster::addStatusListener (StatusListener* listener, bool prioritise)
{
    if (listener == nullptr)
        return;

    listener->setPrioritise (prioritise);

    {
        const juce::ScopedLock sl (listenerLock);
        if (std::find (statusListeners.begin(), statusListeners.end(), listener) == statusListeners.end())
            statusListeners.push_back (listener);
    }

    // Called for a repeated add too, after the lock is released.
    listener->rememberRegistration (this);
}

void StatusBroadcaster::removeStatusListener (StatusListener* listener)
{
    {
        const juce::ScopedLock sl (listenerLock);
        statusListeners.erase (std::remove (statusListeners.begin(), statusListeners.end(), listener), statusListeners.end());
    }

    if (listener != nullptr)
        listener->forgetRegistration (this);
}

size_t StatusBroadcaster::getNumStatusListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return statusListeners.size();
}

void StatusBroadcaster::callStatusListeners (StatusHandlerTypes::StatusType type, juce::String text, StatusBroadcaster* source)
{
    std::vector<StatusListener*> listeners;
    {
        const juce::ScopedLock sl (listenerLock);
        // Working on a copy lets a listener add or remove registrations from prioritizeStatus
        // without upsetting the loop.
        listeners = statusListeners;
    }

    for (auto* listener : listeners)
    {
        // What gets posted is the status this returns, which may differ from the one passed in.
        const auto shown = listener->prioritizeStatus ({ type, text, source != nullptr ? source : this });

        // The weak reference follows lifetime, not registration: a listener removed after posting
        // but still alive receives the call.
        juce::WeakReference<StatusListener> target (listener);
        juce::MessageManager::callAsync ([target, shown]() mutable {
            if (auto* l = target.get())
                l->handleStatus (shown.source, shown.type, shown.text);
        });
    }
}

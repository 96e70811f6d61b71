/*
 * Merges incoming statuses into the one worth showing and keeps track of the broadcasters a
 * listener has joined. prioritizeStatus works on held, the most urgent status so far, and stores
 * what it returns in last; sendRetry takes its source from last and resets held. Registrations are
 * weak references guarded by registrationLock, so a broadcaster may be destroyed before its
 * listener.
 */
#include "StatusListener.h"

#include "StatusBroadcaster.h"

#include <algorithm>

StatusListener::StatusListener()
{
    // Anchor created up front: statuses are posted from other threads.
    masterReference.getSharedPointer (this);
}

StatusListener::~StatusListener()
{
    masterReference.clear();

    // Swapped out so that registrationLock is free while the broadcasters are called; one already
    // destroyed yields null and is skipped.
    std::vector<juce::WeakReference<StatusBroadcaster>> toLeave;
    {
        const juce::ScopedLock sl (registrationLock);
        toLeave.swap (registrations);
    }

    for (auto& broadcaster : toLeave)
        if (auto* b = broadcaster.get())
            b->removeStatusListener (this);
}

void StatusListener::rememberRegistration (StatusBroadcaster* broadcaster)
{
    const juce::ScopedLock sl (registrationLock);

    for (auto& existing : registrations)
        if (existing.get() == broadcaster)
            return;

    registrations.emplace_back (broadcaster);
}

void StatusListener::forgetRegistration (StatusBroadcaster* broadcaster)
{
    const juce::ScopedLock sl (registrationLock);
    registrations.erase (std::remove_if (registrations.begin(), registrations.end(),
                                         [broadcaster] (auto& r) { return r.get() == broadcaster || r.get() == nullptr; }),
                         registrations.end());
}

CurrentStatus StatusListener::prioritizeStatus (CurrentStatus status)
{
    // An equal type skips the merge, so its new text is shown while held keeps the older one. With
    // error (-1) held, busy (1) is larger and the held error is returned instead.
    if (prioritise && status.type != held.type)
    {
        if (held.type == StatusHandlerTypes::connectionLost)
        {
            // Only the connection tracker (source type 1) reporting ready
            // lifts a lost connection.
            const int sourceType = status.source != nullptr ? status.source->getSourceType() : 0;

            if (sourceType == 1 && status.type == StatusHandlerTypes::ready)
                held = CurrentStatus::idle();
            else if (status.type > held.type)
                status = held;
            else
                held = status;
        }
        else if (held.type >= StatusHandlerTypes::finished && status.type == StatusHandlerTypes::finished)
        {
            // Holding finished (0) would hide the next busy (1), so it is passed on for display
            // while held returns to idle.
            held = CurrentStatus::idle();
        }
        else if (status.type > held.type)
        {
            status = held;
        }
        else
        {
            held = status;
        }
    }

    last = status;
    return status;
}

void StatusListener::sendRetry()
{
    if (last.source == nullptr)
        return;

    held = CurrentStatus::idle();

    juce::WeakReference<StatusBroadcaster> source (last.source);
    juce::MessageManager::callAsync ([source]() mutable {
        if (auto* s = source.get())
            s->retry();
    });
}

#include "StatusListener.h"

#include "StatusBroadcaster.h"

StatusListener::StatusListener()
{
    // Anchor created up front: statuses are posted from other threads.
    masterReference.getSharedPointer (this);
}

StatusListener::~StatusListener()
{
    masterReference.clear();
}

CurrentStatus StatusListener::prioritizeStatus (CurrentStatus status)
{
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
    juce::MessageManager::callAsync ([source]() mutable
    {
        if (auto* s = source.get())
            s->retry();
    });
}

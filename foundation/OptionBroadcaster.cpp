#include "OptionBroadcaster.h"

#include "Options.h"

#include <juce_events/juce_events.h>

#include <algorithm>

OptionListener::~OptionListener()
{
    if (auto* options = Options::getInstanceWithoutCreating())
        options->removeOptionListener (this);
}

OptionBroadcaster::OptionBroadcaster()
{
    // Create the weak-reference anchor now, so that posting from any thread
    // later only copies it.
    masterReference.getSharedPointer (this);
}

OptionBroadcaster::~OptionBroadcaster()
{
    masterReference.clear();
}

void OptionBroadcaster::addOptionListener (OptionListener* listener)
{
    const juce::ScopedLock sl (listenerLock);

    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void OptionBroadcaster::removeOptionListener (OptionListener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

size_t OptionBroadcaster::getNumOptionListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

void OptionBroadcaster::sendOptionChanged (const juce::Identifier& key)
{
    if (key.isNull())
        return;

    juce::WeakReference<OptionBroadcaster> target (this);
    juce::MessageManager::callAsync ([target, key]() mutable {
        if (auto* broadcaster = target.get())
            broadcaster->deliverOptionChanged (key);
    });
}

void OptionBroadcaster::deliverOptionChanged (const juce::Identifier& key)
{
    const juce::ScopedLock sl (listenerLock);

    // Walk a copy, so that a listener may add or remove listeners from its
    // callback; one removed meanwhile is skipped, none is called twice.
    const auto snapshot = listeners;

    for (auto* listener : snapshot)
    {
        if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            continue;

        try
        {
            listener->optionChanged (this, key);
        }
        catch (...)
        {
        }
    }
}

#pragma once

#include "OptionListener.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Holds the listeners of the settings store and delivers change
    notifications to them on the message thread. */
class OptionBroadcaster
{
public:
    OptionBroadcaster();
    virtual ~OptionBroadcaster();

    /** Appends the listener unless it is already registered. Not owned. */
    void addOptionListener (OptionListener* listener);

    /** Removes every entry equal to the listener. Safe to call from a
        listener's own optionChanged. */
    void removeOptionListener (OptionListener* listener);

    /** Posts one asynchronous delivery of the key to every listener; does
        nothing for an empty key. Any thread; delivery is on the message
        thread, in posting order. A delivery posted by a broadcaster that is
        destroyed before it runs is dropped. */
    void sendOptionChanged (const juce::Identifier& key);

    /** Number of registered listeners. */
    size_t getNumOptionListeners() const;

private:
    void deliverOptionChanged (const juce::Identifier& key);

    std::vector<OptionListener*> listeners;
    juce::CriticalSection listenerLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OptionBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (OptionBroadcaster)
};

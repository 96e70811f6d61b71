#pragma once

#include <juce_core/juce_core.h>

class OptionBroadcaster;

/** Follows changes of the settings store. Register with
    Options::getInstance()->addOptionListener (message thread).
    A listener removes itself from the store when it is destroyed, so the
    store never calls a destroyed listener. */
class OptionListener
{
public:
    virtual ~OptionListener();

    /** Called on the message thread after every write of the plain
        (never user-scoped) key, also when the value did not change. Read the
        new value again through the Options readers. */
    virtual void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) = 0;
};

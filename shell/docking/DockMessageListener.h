#pragma once

#include <juce_core/juce_core.h>

/** Receives the requests of a dockable panel's title-bar buttons: "float",
    "dockLeft", "dockRight" (and "close"). */
class DockMessageListener
{
public:
    virtual ~DockMessageListener() = default;
    virtual void dockMessageCallback (const juce::String& panelTitle, const juce::String& message) = 0;
};

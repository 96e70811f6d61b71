#pragma once

#include <juce_core/juce_core.h>

/** Mixin of every component that offers hover help. The component's owner
    fills the three texts (usually from HelpInfoText); an empty help id means
    the component offers no help. Carriers are found by walking up the parent
    chain from the component under the pointer (HelpInfoHandler). */
class SettableHelpInfoClient
{
public:
    virtual ~SettableHelpInfoClient() = default;

    juce::String description;
    juce::String title;
    juce::String helpId;
};

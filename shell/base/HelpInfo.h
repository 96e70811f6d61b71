#pragma once

#include <juce_core/juce_core.h>

/** The hover help shown in the help panel: title, description and help id. */
struct HelpInfo
{
    juce::String title;
    juce::String description;
    juce::String id;
};

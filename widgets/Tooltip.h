#pragma once

#include <juce_core/juce_core.h>

/** The fixed table of tooltip and help texts, ids 0 to 27 (the preference
    pages' help, the import panel's watched-folder note, ...). Any other id
    gives an empty text. Any thread. */
namespace Tooltip
{
juce::String getTooltipText (int id);
}

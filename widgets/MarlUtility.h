#pragma once

#include <juce_core/juce_core.h>

/** The duration formats of the interface. */
class MarlUtility
{
public:
    MarlUtility() = delete;

    /** "hh:mm:ss.mmm", rounded to whole milliseconds; hours are not wrapped. */
    static juce::String secondsToHMS (double seconds);
    /** secondsToHMS without its leading zeros and colons ("1:05.250"). */
    static juce::String secondsToHMS_Pretty (double seconds);
};

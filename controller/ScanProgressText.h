#pragma once

#include <juce_core/juce_core.h>

/** The progress line of the watched-folder scan dialog: "Scanning: " and
    the folder, whole below 46 code points; otherwise ".../" and the tail of
    the path, whole parts taken from the end while the tail is at most 44
    long. The tail always ends in "/". */
juce::String scanProgressText (const juce::String& folderPath);

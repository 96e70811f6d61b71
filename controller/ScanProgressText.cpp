/*
 * Shortens a long folder path for one line of progress text, keeping whole parts from its end.
 */
#include "ScanProgressText.h"

juce::String scanProgressText (const juce::String& folderPath)
{
    if (folderPath.length() < 46)
        return "Scanning: " + folderPath;

    juce::StringArray parts;
    parts.addTokens (folderPath, "/", {});
    juce::String tail;
    for (int i = parts.size(); --i >= 0;)
    {
        // Tested before a part is added, so the last part taken can carry the tail past 44.
        if (tail.length() > 44)
            break;
        tail = parts[i] + "/" + tail;
    }
    return "Scanning: .../" + tail;
}

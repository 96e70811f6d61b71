#include "MarlUtility.h"

#include <cmath>
#include <cstdio>

juce::String MarlUtility::secondsToHMS (double seconds)
{
    const auto n = (juce::int64) std::llround (seconds * 1000.0);
    const auto h = n / 3600000;
    const auto m = (n % 3600000) / 60000;
    const auto s = (n % 60000) / 1000;
    const auto ms = n % 1000;
    // One formatting into a buffer: the duration column makes one text per
    // row at every paint.
    char text[96];
    std::snprintf (text, sizeof (text), "%02lld:%02lld:%02lld.%03lld", (long long) h, (long long) m, (long long) s, (long long) ms);
    return juce::String (text);
}

juce::String MarlUtility::secondsToHMS_Pretty (double seconds)
{
    return secondsToHMS (seconds).trimCharactersAtStart ("0:");
}

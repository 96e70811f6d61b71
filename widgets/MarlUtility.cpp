#include "MarlUtility.h"

#include <cmath>

juce::String MarlUtility::secondsToHMS (double seconds)
{
    const auto n = (juce::int64) std::llround (seconds * 1000.0);
    const auto h = n / 3600000;
    const auto m = (n % 3600000) / 60000;
    const auto s = (n % 60000) / 1000;
    const auto ms = n % 1000;
    return juce::String::formatted ("%02lld:%02lld:", (long long) h, (long long) m)
         + juce::String::formatted ("%02lld", (long long) s) + "."
         + juce::String::formatted ("%03lld", (long long) ms);
}

juce::String MarlUtility::secondsToHMS_Pretty (double seconds)
{
    return secondsToHMS (seconds).trimCharactersAtStart ("0:");
}

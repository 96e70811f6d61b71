/*
 * Gathers facts about the machine from Linux system files, turns them into ordered text parameters
 * and logs the start and end of a session through JUCE's analytics singleton. The parsers take
 * text, not paths, so they work without the real files. start() has to come first, as it sets the
 * user and adds the destination that later events go to.
 */
#include "AnalyticsSession.h"

#include "HOLTAnalyticsDestination.h"
#include "VersionUtilities.h"

#include <cstring>
#include <sstream>

namespace AnalyticsSession
{
namespace
{
    /** The value of "key: value" lines (or "KEY=value") for the first line
        whose key is the one asked for. */
    juce::String firstValue (const juce::String& text, const juce::String& key, juce::juce_wchar separator)
    {
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            const int at = line.indexOfChar (separator);
            // Position 0 would be an empty key and -1 a line without the separator. Only the first
            // separator splits, so "A=b=c" gives "b=c" for "A". The whole key is compared, so
            // "NAME" does not match a "PRETTY_NAME" line.
            if (at > 0 && line.substring (0, at).trim() == key)
                return line.substring (at + 1).trim();
        }
        return {};
    }

    juce::String releaseValue (const juce::String& osRelease, const juce::String& key)
    {
        return firstValue (osRelease, key, '=').unquoted();
    }
} // namespace

juce::String operatingSystemFrom (const juce::String& osRelease)
{
    auto release = releaseValue (osRelease, "PRETTY_NAME");
    // The trim drops the joining space when either part is missing: "Foo" and "12" give "Foo 12",
    // "Foo" alone stays "Foo".
    if (release.isEmpty())
        release = (releaseValue (osRelease, "NAME") + " " + releaseValue (osRelease, "VERSION_ID")).trim();
    // With no release text at all this leaves just "Linux".
    return ("Linux " + release).trim();
}

juce::String processorValueFrom (const juce::String& cpuInfo, const juce::String& key)
{
    return firstValue (cpuInfo, key, ':');
}

juce::String processorNameFrom (const juce::String& cpuInfo)
{
    const auto name = processorValueFrom (cpuInfo, "model name");
    // The name went through a 64-byte buffer: 63 bytes and the terminator.
    const auto* utf8 = name.toRawUTF8();
    // A 70-byte name is cut to its first 63 bytes; the pointer is valid only while name lives.
    const auto length = std::min<size_t> (std::strlen (utf8), 63);
    return juce::String::fromUTF8 (utf8, (int) length);
}

int processorMegahertzFrom (const juce::String& cpuInfo)
{
    const auto value = processorValueFrom (cpuInfo, "cpu MHz");
    // The empty test is needed because containsOnly() accepts an empty string. "2400.128" gives
    // 2400, while text with letters gives 0.
    return value.containsOnly ("0123456789.") && value.isNotEmpty() ? (int) value.getDoubleValue() : 0;
}

MachineFacts readMachineFacts (const juce::String& audioDevice)
{
    // Read once, so the name and the clock come from the same text.
    const auto cpuInfo = juce::File ("/proc/cpuinfo").loadFileAsString();
    MachineFacts facts;
    facts.audioDevice = audioDevice;
    facts.os = operatingSystemFrom (juce::File ("/etc/os-release").loadFileAsString());
    facts.cpuName = processorNameFrom (cpuInfo);
    facts.cpuCount = juce::SystemStats::getNumCpus();
    facts.cpuMegahertz = processorMegahertzFrom (cpuInfo);
    facts.ramMegabytes = juce::SystemStats::getMemorySizeInMegabytes();
    facts.appVersion = VersionUtilities::getVersionString();
    return facts;
}

juce::StringPairArray launchParameters (const MachineFacts& facts)
{
    // False makes the keys case-sensitive; they keep the order in which they are set.
    juce::StringPairArray parameters (false);
    parameters.set ("audioDevice", facts.audioDevice);
    parameters.set ("os", facts.os);
    parameters.set ("cpuName", facts.cpuName);
    parameters.set ("cpuCount", juce::String (facts.cpuCount));
    // An unknown clock is sent as "0 MHz", not left out.
    parameters.set ("cpuSpeed", juce::String (facts.cpuMegahertz) + " MHz");
    parameters.set ("ram", juce::String (facts.ramMegabytes) + " MB");
    parameters.set ("appVersion", facts.appVersion);
    return parameters;
}

juce::StringPairArray closeParameters (double minutes)
{
    // Six significant digits in the shortest form: 12.5, 0.75, 0.0166667.
    std::ostringstream text;
    text << minutes;
    juce::StringPairArray parameters (false);
    parameters.set ("Value", text.str());
    parameters.set ("sessionDurationMins", text.str());
    return parameters;
}

void start (const juce::String& userId, const juce::String& apiKey, bool consent, const MachineFacts& facts,
            const juce::File& eventsFile)
{
    auto* analytics = juce::Analytics::getInstance();
    // An event takes the user and properties set when it is logged, so both come before the first
    // one.
    analytics->setUserId (userId);

    juce::StringPairArray properties (false);
    // Without a running JUCE application there is no name to ask for, so a fixed one is used.
    properties.set ("Source", juce::JUCEApplicationBase::getInstance() != nullptr
                                  ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
                                  : juce::String ("Harkwell"));
    properties.set ("ApiKey", apiKey);
    analytics->setUserProperties (properties);

    // The destination logs where it keeps unsent events and starts its
    // sender; the singleton owns it from here on.
    analytics->addDestination (new HOLTAnalyticsDestination (eventsFile, consent, 30000));
    // Logged last, because the singleton passes an event only to destinations it already has.
    analytics->logEvent ("Launched Session", launchParameters (facts), 4);
}

EventSink eventSink()
{
    // Captures nothing, so copies of the sink depend on no other object's lifetime.
    return [] (const juce::String& name, const juce::StringPairArray& parameters, int type) { juce::Analytics::getInstance()->logEvent (name, parameters, type); };
}

void close (double minutes)
{
    juce::Analytics::getInstance()->logEvent ("Closed Session", closeParameters (minutes), 4);
}
} // namespace AnalyticsSession

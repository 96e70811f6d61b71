#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The usage-analytics session of one run. It starts at the first completed
    sign-in ("Launched Session", with facts about the machine) and ends when
    the program shuts down ("Closed Session", with the run's length). The
    framework's analytics singleton holds the user, the user properties and
    the destination that sends the events. */
namespace AnalyticsSession
{
/** What "Launched Session" tells about the machine. */
struct MachineFacts
{
    juce::String audioDevice, os, cpuName, appVersion;
    int cpuCount = 0;
    int cpuMegahertz = 0;
    juce::int64 ramMegabytes = 0;
};

/** The facts of this machine: the system's name and release from
    /etc/os-release, the processor's model name and clock from /proc/cpuinfo. */
MachineFacts readMachineFacts (const juce::String& audioDevice);

/** The value of the first "key : value" line of /proc/cpuinfo's text whose
    key is the one asked for; empty when there is none. */
juce::String processorValueFrom (const juce::String& cpuInfo, const juce::String& key);
/** "Linux " and the release's PRETTY_NAME (else NAME and VERSION_ID). */
juce::String operatingSystemFrom (const juce::String& osRelease);
/** The first processor's "model name", at most 63 bytes; empty when none. */
juce::String processorNameFrom (const juce::String& cpuInfo);
/** The first processor's "cpu MHz", cut to a whole number; 0 when none. */
int processorMegahertzFrom (const juce::String& cpuInfo);

/** The parameters of "Launched Session", in their order. */
juce::StringPairArray launchParameters (const MachineFacts& facts);
/** The parameters of "Closed Session": the run's length in minutes, twice. */
juce::StringPairArray closeParameters (double minutes);

/** Sets the analytics user and properties, adds a destination that keeps
    unsent events in eventsFile, and logs "Launched Session". */
void start (const juce::String& userId, const juce::String& apiKey, bool consent, const MachineFacts& facts,
            const juce::File& eventsFile);

/** A usage event: name, parameters in their order, event type. */
using EventSink = std::function<void (const juce::String& name, const juce::StringPairArray& parameters, int type)>;

/** Hands each event to the framework's analytics singleton, which passes it
    to the destination that start() added (events logged before that reach
    no destination). The program's searches, auditions, spots, downloads and
    purchases are logged through it. Message thread. */
EventSink eventSink();

/** Logs "Closed Session" for a run of the given length. */
void close (double minutes);
} // namespace AnalyticsSession

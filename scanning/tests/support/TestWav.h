#pragma once

#include <juce_core/juce_core.h>

namespace scanning::test
{
/** What a generated WAV file holds. */
struct WavSpec
{
    int channels = 1;
    int sampleRate = 48000;
    int bitsPerSample = 16;
    int numFrames = 4800;
    juce::String bextDescription; // a bext chunk is written when not empty
    juce::String bextOriginator;
    juce::String ixml;       // an iXML chunk is written when not empty
    juce::uint32 seed = 1;   // varies the sample bytes
    bool sparseData = false; // writeWav leaves the samples as a hole (silence) in the file
};

/** The bytes of a RIFF WAVE file with fmt, optional bext and iXML, and data. */
juce::MemoryBlock makeWav (const WavSpec& spec);

/** Writes makeWav(spec) into `file` (in place, no temporary file); returns it. */
juce::File writeWav (const juce::File& file, const WavSpec& spec);

/** An iXML document with a BWFXML root holding the given description and
    a project name. */
juce::String ixmlWith (const juce::String& description, const juce::String& project);

/** Take `index` of the generated door-slam library the import benchmarks
    write: three seconds of sparse 48 kHz 24-bit stereo, with a bext
    description and originator and an iXML description that carry the take. */
WavSpec doorSlamTake (int index);

/** The file name of take `index` ("door_slam_000042.wav"). */
juce::String doorSlamFileName (int index);

/** Sets the file's modification time to `millis` since 1970. */
void setModificationTime (const juce::File& file, juce::int64 millis);
} // namespace scanning::test

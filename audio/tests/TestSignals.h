#pragma once

#include "AudioFileCollection.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace audiotest
{
/** The value written at sample i of channel c by writeCodedWav: c + i / 2^21,
    exact in 32-bit float for i below 2^21, so every rendered sample tells
    where it came from. */
inline float codedValue (int channel, juce::int64 index) { return (float) channel + (float) index / 2097152.0f; }

/** Writes a 32-bit float WAV whose samples are codedValue(firstChannel + channel, index). */
void writeCodedWav (const juce::File& file, int numChannels, int numSamples, double sampleRate, int firstChannel = 0);

/** Writes an integer PCM file in the format of the extension (wav, aiff, flac)
    holding a sine of the given frequency at 0.5 on every channel. */
void writeSineFile (const juce::File& file, int numChannels, int numSamples, double sampleRate, int bitDepth, double frequency = 441.0);

/** Opens files into a collection the way the audition player does. */
AudioFileCollection openCollection (const juce::Array<juce::File>& files);

/** Index encoded in a coded sample of channel c (or -1 for silence). */
inline juce::int64 decodeIndex (float v, int channel)
{
    if (v == 0.0f)
        return -1;
    return (juce::int64) std::llround (((double) v - channel) * 2097152.0);
}
} // namespace audiotest

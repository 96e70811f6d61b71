#pragma once

#include "ChunkCollection.h"
#include "WavFormatDescription.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace chunked
{
/** Writes WAV files whose header carries, between "fmt " and "data", exactly
    the metadata chunks of a given collection.

    Layout: "RIFF" (or "RF64"), "WAVE", "JUNK" 52 (28 when extensible) or
    "ds64" 28, "fmt " 16 (40 when extensible), the collection's entries that
    MetadataChunk::isMetadataChunk accepts and whose data is not empty, in
    collection order, then "data". The stretch from "JUNK"/"ds64" to the end
    of "fmt " is 84 bytes in every case, so a header first written as RIFF
    can be rewritten as RF64 in place.

    The collection is not owned; it must outlive the writer. The writer pads
    odd-sized entries of it with one zero byte, so every header it writes has
    the same length. */
class WavAudioFormatWriter : public juce::AudioFormatWriter
{
public:
    /** A new file with the format of a channel layout: integer below 32 bits,
        float at 32 bits. No chunk is written from metadataValues. */
    WavAudioFormatWriter (juce::OutputStream* out, double sampleRate, const juce::AudioChannelSet& layout,
                          unsigned int bitsPerSample, const juce::StringPairArray& metadataValues,
                          ChunkCollection* chunks);

    /** A file in a given sample format; the rewrite uses it to keep the
        source's integer or float samples and its channel mask. */
    WavAudioFormatWriter (juce::OutputStream* out, const WavFormatDescription& format, ChunkCollection* chunks);

    ~WavAudioFormatWriter() override;

    bool write (const int** samplesToWrite, int numSamples) override;
    bool flush() override;

    /** Copies sample bytes that are already in this writer's format from a
        stream, unchanged. False when reading or writing fails. */
    bool writeRawSampleBytes (juce::InputStream& source, juce::uint64 numBytes);

    /** Writes the header at the header position; a non-null argument
        replaces the stored collection. */
    void writeHeader (ChunkCollection* newChunks);

    bool hasFailed() const noexcept { return writeFailed; }

private:
    WavFormatDescription format;
    ChunkCollection* chunks = nullptr;
    juce::MemoryBlock tempBlock;
    juce::uint64 bytesWritten = 0;
    juce::uint64 framesWritten = 0;
    juce::int64 headerPosition = 0;
    bool writeFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavAudioFormatWriter)
};
} // namespace chunked

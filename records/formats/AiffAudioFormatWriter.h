#pragma once

#include "ChunkCollection.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace chunked
{
/** Writes AIFF files whose header carries the metadata chunks of a given
    collection between "COMM" and "SSND".

    Layout: "FORM", "AIFF", "COMM" (18), the collection's entries that
    MetadataChunk::isMetadataChunk accepts, are neither "COMM" nor "SSND" and
    whose data is not empty, in collection order, then "SSND" with big-endian
    integer samples. The collection is not owned; the writer pads its
    odd-sized entries in place, so every header it writes has one length. */
class AiffAudioFormatWriter : public juce::AudioFormatWriter
{
public:
    AiffAudioFormatWriter (juce::OutputStream* out, double sampleRate, unsigned int numChannels,
                           unsigned int bitsPerSample, const juce::StringPairArray& metadataValues,
                           ChunkCollection* chunks);
    ~AiffAudioFormatWriter() override;

    bool write (const int** samplesToWrite, int numSamples) override;
    bool flush() override;

    /** Copies integer sample bytes from a stream; big-endian bytes go through
        unchanged, little-endian ones (AIFC "sowt") are swapped per sample.
        False when reading or writing fails. */
    bool writeRawSampleBytes (juce::InputStream& source, juce::uint64 numBytes, bool sourceIsLittleEndian);

    /** Writes the sample rate exactly as a source file stored it, in place of
        the encoding of the writer's own rate. */
    void setSampleRateBytes (const juce::uint8 (&bytes)[10]);

    /** Writes an AIFC file that keeps a source's "COMM" body (compression
        type and name included, the frame count kept current) and copies its
        samples unchanged: used to rewrite floating-point AIFC files without
        turning them into clipped integers. Call before any sample is written. */
    void keepAifcCommonChunk (const juce::MemoryBlock& commonChunkBody);

    /** Writes the header at the header position; a non-null argument
        replaces the stored collection. */
    void writeHeader (ChunkCollection* newChunks);

    bool hasFailed() const noexcept { return writeFailed; }

    /** The library's 80-bit encoding of a sample rate. */
    static void encodeSampleRate (double rate, juce::uint8 (&bytes)[10]);

private:
    ChunkCollection* chunks = nullptr;
    juce::MemoryBlock tempBlock;
    juce::uint64 bytesWritten = 0;
    juce::uint64 framesWritten = 0;
    juce::int64 headerPosition = 0;
    juce::uint8 rateBytes[10] = {};
    juce::MemoryBlock aifcCommon; // empty for a plain AIFF file
    bool writeFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffAudioFormatWriter)
};
} // namespace chunked

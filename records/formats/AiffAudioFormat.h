#pragma once

#include "ChunkAwareAudioFormat.h"

namespace chunked
{
/** The AIFF format with chunk-preserving rewrite.

    Registered with the format manager in place of JUCE's AIFF format (see
    MetadataFormats). Its writers from createWriterFor carry no metadata
    chunk; replaceMetadataInFile rewrites a file with a given collection. */
class AiffAudioFormat : public AudioFormat
{
public:
    AiffAudioFormat();
    ~AiffAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool canHandleFile (const juce::File& fileToTest) override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;

    /** Rewrites the file through a temporary file beside it: "FORM", "AIFF",
        "COMM", the collection's metadata chunks in collection order, "SSND"
        with the source's integer samples, bit for bit (AIFC "sowt" samples
        come back big-endian with the same values) and the source's stored
        sample rate.

        Refuses (false, file byte-identical, no temporary file left) when the
        file is not an AIFF/AIFC that JUCE's reader accepts, its samples are
        not 8/16/24/32-bit integers (a floating-point AIFC is never turned
        into clipped integers), its "SSND" chunk is missing or cut short, or
        any read, write, sync or rename fails. Rewrites of one file are
        serialised. */
    bool replaceMetadataInFile (const juce::File& file, const juce::StringPairArray& metadata,
                                ChunkCollection* chunks) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffAudioFormat)
};
} // namespace chunked

#pragma once

#include "ChunkAwareAudioFormat.h"

namespace chunked
{
/** The WAV and broadcast-wave format with chunk-preserving rewrite.

    Registered with the format manager in place of JUCE's WAV format (see
    MetadataFormats). Its writers from createWriterFor carry no metadata
    chunk; replaceMetadataInFile rewrites a file with a given collection. */
class WavAudioFormat : public AudioFormat
{
public:
    WavAudioFormat();
    ~WavAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isChannelLayoutSupported (const juce::AudioChannelSet& channelSet) override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              const juce::AudioChannelSet& channelLayout, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;

    /** Rewrites the file through a temporary file beside it: "RIFF", "WAVE",
        "JUNK" (or "ds64"), a new "fmt " in the source's sample format and
        channel mask, the collection's metadata chunks in collection order,
        then "data" with the source's sample bytes copied unchanged.

        Refuses (false, file byte-identical, no temporary file left) when the
        file is not a WAV that JUCE's reader accepts, its sample format is not
        8/16/24/32-bit integer or 32-bit float, its "data" chunk is missing or
        cut short, the header parse does not account for every sample, or any
        read, write, sync or rename fails. Rewrites of one file are
        serialised. */
    bool replaceMetadataInFile (const juce::File& file, const juce::StringPairArray& metadata,
                                ChunkCollection* chunks) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavAudioFormat)
};
} // namespace chunked

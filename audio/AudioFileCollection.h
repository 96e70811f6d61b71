#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Everything that is open for one sound: its file (or one file per channel
    of a multimono set), one reader and one scratch buffer per file, and the
    channel enable flags.

    Copies share the readers and scratch buffers; only the file list and the
    flags are copied. */
struct AudioFileCollection
{
    static constexpr int scratchLength = 8192;

    AudioFileCollection() = default;
    AudioFileCollection (const AudioFileCollection&) = default;
    AudioFileCollection& operator= (const AudioFileCollection&) = default;
    AudioFileCollection (AudioFileCollection&&) noexcept;
    AudioFileCollection& operator= (AudioFileCollection&&) noexcept;
    ~AudioFileCollection();

    /** Appends a file with its reader and a scratch buffer of the given channel
        count (scratchLength samples) and a channel info over it. */
    void add (const juce::File& file, std::shared_ptr<juce::AudioFormatReader> reader, int scratchChannels);

    /** Drops everything. */
    void clear();

    juce::Array<juce::File> files;
    std::vector<std::shared_ptr<juce::AudioFormatReader>> readers;
    std::vector<std::shared_ptr<juce::AudioBuffer<float>>> buffers;
    std::vector<std::shared_ptr<juce::AudioSourceChannelInfo>> channelInfos;
    juce::Array<bool> channelEnableds;
};

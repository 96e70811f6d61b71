#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace chunked
{
/** The sample format that a WAV "fmt " chunk describes, as far as this
    system reads and writes it. */
struct WavFormatDescription
{
    static constexpr juce::uint16 pcmTag = 1;
    static constexpr juce::uint16 floatTag = 3;
    static constexpr juce::uint16 extensibleTag = 0xfffe;

    juce::uint16 formatTag = pcmTag;
    int numChannels = 0;
    juce::uint32 sampleRate = 0;
    int bitsPerSample = 0;
    int validBitsPerSample = 0;
    juce::uint32 channelMask = 0;
    bool isFloat = false;

    /** The format a new file gets for a channel layout: extensible with a
        channel mask unless the layout is discrete, mono or stereo; float at
        32 bits, integer below. */
    static WavFormatDescription forLayout (double sampleRate, const juce::AudioChannelSet& layout, int bitsPerSample);

    /** The channel mask of a layout: 0 for discrete, mono and stereo. */
    static juce::uint32 channelMaskFor (const juce::AudioChannelSet& layout);

    /** Reads a "fmt " body; false when it is too short or names a sample
        format other than integer PCM or IEEE float (plain or extensible). */
    bool parse (const void* body, size_t size);

    /** Whether this system can write samples in this format bit for bit. */
    bool isWritable() const noexcept;

    int bytesPerFrame() const noexcept { return numChannels * (bitsPerSample / 8); }
    bool isExtensible() const noexcept { return formatTag == extensibleTag; }

    /** The "fmt " body: 16 bytes, or 40 when extensible (forced for RF64). */
    juce::MemoryBlock createFormatChunk (bool forceExtensible) const;
};
} // namespace chunked

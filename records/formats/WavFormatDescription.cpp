/*
 * Converts between the body of a "fmt " chunk and a plain description of the sample format.
 * forLayout builds a description for a new file, parse fills one from existing bytes, and
 * createFormatChunk turns either back into bytes. The format tag decides between the short and the
 * extensible form, and in the extensible form the real sample type moves into the sub-format.
 */
#include "WavFormatDescription.h"

namespace chunked
{
namespace
{
    // The tail shared by the KSDATAFORMAT_SUBTYPE_* GUIDs after their first
    // 32-bit field.
    const juce::uint8 subFormatTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
} // namespace

juce::uint32 WavFormatDescription::channelMaskFor (const juce::AudioChannelSet& layout)
{
    if (layout.isDiscreteLayout() || layout == juce::AudioChannelSet::mono() || layout == juce::AudioChannelSet::stereo())
        return 0;

    juce::uint32 mask = 0;

    // JUCE numbers speakers from 1 in mask bit order, so left, right and centre (1, 2, 3) give
    // 0b111 = 7. Types above 32 have no bit and are left out.
    for (auto type : layout.getChannelTypes())
        if (type >= 1 && type <= 32)
            mask |= (juce::uint32) 1 << (type - 1);

    return mask;
}

WavFormatDescription WavFormatDescription::forLayout (double rate, const juce::AudioChannelSet& layout, int bits)
{
    WavFormatDescription d;
    d.numChannels = layout.size();
    d.sampleRate = (juce::uint32) juce::roundToInt (rate);
    d.bitsPerSample = bits;
    d.validBitsPerSample = bits;
    d.channelMask = channelMaskFor (layout);
    d.isFloat = bits == 32;
    // A nonzero mask needs the extensible form, the only one with a field for it. Stereo at 32
    // bits has mask 0 and gets floatTag.
    d.formatTag = d.channelMask != 0 ? extensibleTag : (d.isFloat ? floatTag : pcmTag);
    return d;
}

// A false result can leave the fields partly overwritten, so the description must not be used
// then.
bool WavFormatDescription::parse (const void* body, size_t size)
{
    if (size < 16)
        return false;

    juce::MemoryInputStream in (body, size, false);
    // The cast matters: readShort yields -2 for the bytes of 0xfffe, which would not equal
    // extensibleTag.
    formatTag = (juce::uint16) in.readShort();
    numChannels = (juce::uint16) in.readShort();
    sampleRate = (juce::uint32) in.readInt();
    in.readInt();   // bytes per second
    in.readShort(); // block align
    bitsPerSample = (juce::uint16) in.readShort();
    validBitsPerSample = bitsPerSample;
    channelMask = 0;

    if (formatTag == pcmTag || formatTag == floatTag)
    {
        isFloat = formatTag == floatTag;
        return true;
    }

    // 40 is the 16 basic bytes, the 2-byte extension size and its 22 bytes.
    if (formatTag != extensibleTag || size < 40)
        return false;

    in.readShort(); // extension size
    validBitsPerSample = (juce::uint16) in.readShort();
    channelMask = (juce::uint32) in.readInt();
    auto subFormat = (juce::uint32) in.readInt();
    juce::uint8 tail[12];
    in.read (tail, 12);

    if (std::memcmp (tail, subFormatTail, 12) != 0 || (subFormat != pcmTag && subFormat != floatTag))
        return false;

    isFloat = subFormat == floatTag;
    return true;
}

bool WavFormatDescription::isWritable() const noexcept
{
    if (numChannels <= 0 || sampleRate == 0)
        return false;

    // Float at other widths, such as 64 bits, can be parsed but not written.
    if (isFloat)
        return bitsPerSample == 32;

    return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

juce::MemoryBlock WavFormatDescription::createFormatChunk (bool forceExtensible) const
{
    const bool extensible = forceExtensible || isExtensible();
    juce::MemoryOutputStream out;
    auto frameBytes = (juce::uint32) bytesPerFrame();

    out.writeShort ((short) (extensible ? extensibleTag : (isFloat ? floatTag : pcmTag)));
    out.writeShort ((short) numChannels);
    out.writeInt ((int) sampleRate);
    // For 24-bit stereo at 44100 Hz: 6 * 44100 = 264600 bytes per second.
    out.writeInt ((int) (frameBytes * sampleRate));
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bitsPerSample);

    if (extensible)
    {
        // Counts what follows: valid bits (2), mask (4) and sub-format GUID (16).
        out.writeShort (22);
        out.writeShort ((short) (validBitsPerSample > 0 ? validBitsPerSample : bitsPerSample));
        out.writeInt ((int) channelMask);
        out.writeInt (isFloat ? floatTag : pcmTag);
        out.write (subFormatTail, 12);
    }

    return out.getMemoryBlock();
}
} // namespace chunked

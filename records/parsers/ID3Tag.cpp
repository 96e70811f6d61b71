/*
 * Converts between the bytes of an ID3v2 tag and a list of frames. Reading checks the header, then
 * cuts out one frame after another; writing adds up the frame sizes first, since the header that
 * holds the total precedes them. Frame ids and flag bytes are packed the same way in both
 * directions, so they survive a round trip unchanged.
 */
#include "ID3Tag.h"

namespace ID3Tag
{
namespace
{
    juce::uint32 readBigEndian (const juce::uint8* p) noexcept
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
    }

    void writeBigEndian (juce::MemoryOutputStream& out, juce::uint32 value)
    {
        out.writeIntBigEndian ((int) value);
    }
} // namespace

// Spreads the low 28 bits over four bytes of seven bits each, leaving every top bit clear: 200
// (0xC8) becomes 0x148. Higher bits are dropped.
juce::uint32 syncsafe (juce::uint32 value) noexcept
{
    return ((value & 0x7f) | ((value & 0x3f80) << 1) | ((value & 0x1fc000) << 2) | ((value & 0xfe00000) << 3));
}

// Inverse of syncsafe: 0x148 gives 0x48 | 0x80, which is 200. The top bit of each byte is ignored.
juce::uint32 fromSyncsafe (juce::uint32 value) noexcept
{
    return (value & 0x7f) | ((value >> 1) & 0x3f80) | ((value >> 2) & 0x1fc000) | ((value >> 3) & 0xfe00000);
}

bool parse (const juce::MemoryBlock& tag, int& majorVersion, chunked::ChunkCollection& frames)
{
    auto* bytes = static_cast<const juce::uint8*> (tag.getData());
    const auto size = tag.getSize();

    if (size < 10 || std::memcmp (bytes, "ID3", 3) != 0)
        return false;

    majorVersion = bytes[3];
    const auto headerFlags = bytes[5];

    if ((majorVersion != 3 && majorVersion != 4) || (headerFlags & 0xc0) != 0)
        return false;

    // The header's size leaves out the ten header bytes, hence the addition; the block size caps a
    // tag that was cut short.
    const auto end = juce::jmin ((size_t) 10 + fromSyncsafe (readBigEndian (bytes + 6)), size);
    size_t pos = 10;

    while (pos + 10 <= end)
    {
        auto* frame = bytes + pos;

        if (frame[0] == 0)
            break; // padding

        auto frameSize = readBigEndian (frame + 4);

        if (majorVersion == 4)
            frameSize = fromSyncsafe (frameSize);

        // The loop condition keeps end - pos - 10 from wrapping. Frames read before this point
        // stay in the list and parse still succeeds.
        if (frameSize == 0 || frameSize > end - pos - 10)
            break;

        // Little-endian here matches writeInt in write(), which puts the four id letters back in
        // their order.
        auto* entry = frames.appendChunk (juce::ByteOrder::littleEndianInt (frame));
        entry->flags = (juce::uint16) (frame[8] | (frame[9] << 8));
        entry->data.append (frame + 10, frameSize);
        pos += 10 + frameSize;
    }

    return true;
}

juce::MemoryBlock write (int majorVersion, const chunked::ChunkCollection& frames)
{
    // Each frame counts its ten-byte header plus its body; the tag's own header is not counted.
    juce::uint32 total = 0;
    for (auto& frame : frames)
        total += 10 + (juce::uint32) frame->data.getSize();

    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    out.writeByte ((char) majorVersion);
    out.writeByte (0);
    out.writeByte (0);
    writeBigEndian (out, syncsafe (total));

    for (auto& frame : frames)
    {
        out.writeInt ((int) frame->name);
        const auto frameSize = (juce::uint32) frame->data.getSize();
        writeBigEndian (out, majorVersion == 4 ? syncsafe (frameSize) : frameSize);
        out.writeByte ((char) (frame->flags & 0xff));
        out.writeByte ((char) (frame->flags >> 8));
        out.write (frame->data.getData(), frame->data.getSize());
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock createPictureFrame (const juce::String& mimeType, const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream out;
    out.writeByte (0);
    out.write (mimeType.toRawUTF8(), mimeType.getNumBytesAsUTF8());
    // The byte count of the MIME text excludes its terminator, so it is written separately.
    out.writeByte (0);
    out.writeByte (3);
    out.writeByte (0);
    out.write (picture.getData(), picture.getSize());
    return out.getMemoryBlock();
}
} // namespace ID3Tag

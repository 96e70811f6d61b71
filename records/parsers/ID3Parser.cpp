/*
 * Walks the frames of an in-memory ID3 tag up to the first picture frame, steps over the fields in
 * front of the image and writes the rest of the frame to a file. The version byte decides how
 * frame ids and sizes are laid out. Each frame's size is checked before its body is touched, and
 * the text skipper and the writer rely on those bounds.
 */
#include "ID3Parser.h"

#include "ID3Tag.h"

namespace
{
/** Skips a zero-terminated text inside [pos, end); for the UTF-16 encodings
    (1 and 2) the terminator is two zero bytes on a character boundary.
    Returns the position after the terminator, or end when there is none. */
size_t skipTerminatedText (const juce::uint8* bytes, size_t pos, size_t end, int encoding)
{
    if (encoding == 1 || encoding == 2)
    {
        // Steps by whole two-byte units, so a zero half of a character is not taken for the end:
        // 41 00 00 00 ends after four bytes.
        for (; pos + 1 < end; pos += 2)
            if (bytes[pos] == 0 && bytes[pos + 1] == 0)
                return pos + 2;
        return end;
    }

    for (; pos < end; ++pos)
        if (bytes[pos] == 0)
            return pos + 1;

    return end;
}

bool writePicture (const juce::uint8* data, size_t size, const juce::File& destination)
{
    juce::FileOutputStream out (destination, 16384);

    if (out.failedToOpen())
        return false;

    if (size > 0 && ! out.write (data, size))
        return false;

    // The stream buffers its output, so a failed write may only show in the status after this
    // flush.
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

bool ID3Parser::readAttachedPicture (const juce::MemoryBlock& id3Data, const juce::File& destination)
{
    if (id3Data.isEmpty())
        return false;

    // FileOutputStream appends to an existing file, so the old one has to go first. It is gone
    // even when no picture is found afterwards.
    if (destination.exists())
        destination.deleteFile();

    auto* bytes = static_cast<const juce::uint8*> (id3Data.getData());
    const auto size = id3Data.getSize();

    if (size < 10)
        return false;

    const int version = bytes[3];
    const bool threeLetterIds = version == 2;
    const size_t headerSize = threeLetterIds ? 6 : 10;
    size_t pos = 10;

    // An extended header (2.3 and 2.4) sits between the tag header and the frames.
    if ((bytes[5] & 0x40) != 0 && ! threeLetterIds && size >= 14)
    {
        auto extended = ((juce::uint32) bytes[10] << 24) | ((juce::uint32) bytes[11] << 16) | ((juce::uint32) bytes[12] << 8) | bytes[13];
        // The 2.4 size includes its own four bytes, the 2.3 size does not: a 2.3 value of 6 moves
        // pos by 10.
        pos += version == 4 ? ID3Tag::fromSyncsafe (extended) : extended + 4;
    }

    while (pos + headerSize <= size)
    {
        auto* frame = bytes + pos;
        size_t frameSize;

        if (threeLetterIds)
            frameSize = ((size_t) frame[3] << 16) | ((size_t) frame[4] << 8) | frame[5];
        else
        {
            auto raw = ((juce::uint32) frame[4] << 24) | ((juce::uint32) frame[5] << 16) | ((juce::uint32) frame[6] << 8) | frame[7];
            frameSize = version == 4 ? ID3Tag::fromSyncsafe (raw) : raw;
        }

        // Cannot wrap below zero, because the loop condition guarantees a full frame header.
        const auto remaining = size - pos - headerSize;

        if (frameSize == 0 || frameSize > remaining)
            return false;

        const auto start = pos + headerSize;
        const auto end = start + frameSize;
        const bool isPicture = threeLetterIds ? std::memcmp (frame, "PIC", 3) == 0 : std::memcmp (frame, "APIC", 4) == 0;

        if (isPicture)
        {
            // Readable because a frame size of zero was turned away above.
            const int encoding = bytes[start];
            size_t p = start + 1;

            if (threeLetterIds)
                p = juce::jmin (p + 3, end); // image format, three letters
            else
                p = skipTerminatedText (bytes, p, end, 0); // MIME type, always Latin-1

            // Clamped so that p never passes end, which keeps the length end - p from wrapping.
            p = juce::jmin (p + 1, end);                      // picture type
            p = skipTerminatedText (bytes, p, end, encoding); // description
            return writePicture (bytes + p, end - p, destination);
        }

        pos = end;
    }

    return false;
}

#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** One raw chunk of an audio file (or one frame of an ID3 tag).

    `name` is the four-character id as the file holds it, read as a
    little-endian integer (first character in the lowest byte), so writing it
    back with OutputStream::writeInt gives the same four bytes in WAV and AIFF
    files alike. `data` is the body without the pad byte of an odd-sized
    chunk. `flags` is 0 for file chunks and the two flag bytes of an ID3
    frame (first byte in the low-order byte). */
struct MetadataChunk
{
    explicit MetadataChunk (juce::uint32 chunkName) noexcept : name (chunkName) {}

    /** False for "fmt ", "data" and "JUNK", true for every other id. Writers
        leave the rejected ids out of a file header; they write those chunks
        themselves. */
    bool isMetadataChunk() const noexcept;

    /** The id formed from the first four characters of a text, first
        character in the lowest byte. */
    static juce::uint32 idFromString (const char* fourCharacters) noexcept;

    /** The four characters of an id. */
    static juce::String idToString (juce::uint32 id);

    juce::uint32 name = 0;
    juce::MemoryBlock data;
    juce::uint16 flags = 0;
};
} // namespace chunked

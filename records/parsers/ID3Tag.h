#pragma once

#include "formats/ChunkCollection.h"

/** The frames of an ID3v2 tag, read into and written from a chunk
    collection used as a frame list: each entry's `name` is the four-letter
    frame id read as a chunk id, its `data` the frame body and its `flags`
    the two flag bytes as they stand (first byte in the low-order byte).
    Repeated frames with one id are each an entry of their own.

    Versions 2.3 and 2.4 are read and written in their own layout (plain
    32-bit frame sizes in 2.3, syncsafe ones in 2.4). Tags of other versions,
    or whose header asks for unsynchronisation or an extended header, are
    not read as frames (parse returns false) so that a rewrite can leave
    them as they are. */
namespace ID3Tag
{
/** Reads the frames of a tag block (starting with its 10-byte header);
    false when the block is not a tag of version 2.3 or 2.4 that can be
    carried frame by frame. Frames are read up to the end of the tag or of
    the block, whichever comes first, and stop at padding, a zero size or a
    frame that claims more bytes than remain. */
bool parse (const juce::MemoryBlock& tag, int& majorVersion, chunked::ChunkCollection& frames);

/** A tag of the given major version (3 or 4) holding the frames in order;
    no padding follows the last frame. */
juce::MemoryBlock write (int majorVersion, const chunked::ChunkCollection& frames);

/** The body of an attached-picture ("APIC") frame: ISO-8859-1 encoding,
    the MIME type and a zero byte, picture type 3 (front cover), an empty
    description, then the picture bytes. */
juce::MemoryBlock createPictureFrame (const juce::String& mimeType, const juce::MemoryBlock& picture);

juce::uint32 syncsafe (juce::uint32 value) noexcept;
juce::uint32 fromSyncsafe (juce::uint32 value) noexcept;
} // namespace ID3Tag

/*
 * Converts chunk ids between text and integer, and tells metadata ids from three fixed ones that
 * writers handle themselves.
 */
#include "MetadataChunk.h"
#include "sound/TextValidation.h"

namespace chunked
{
juce::uint32 MetadataChunk::idFromString (const char* fourCharacters) noexcept
{
    // The first character lands in the lowest byte: "data" gives 0x61746164.
    return juce::ByteOrder::littleEndianInt (fourCharacters);
}

juce::String MetadataChunk::idToString (juce::uint32 id)
{
    char text[5] = { (char) (id & 0xff), (char) ((id >> 8) & 0xff), (char) ((id >> 16) & 0xff), (char) ((id >> 24) & 0xff), 0 };
    return TextValidation::fromUtf8 (text, 4);
}

bool MetadataChunk::isMetadataChunk() const noexcept
{
    return name != idFromString ("fmt ")
           && name != idFromString ("data")
           && name != idFromString ("JUNK");
}
} // namespace chunked

/*
 * Decodes a chunk body by its byte-order mark first, then as UTF-8 if valid, and only then by the
 * fallback.
 */
#include "ChunkText.h"

#include <utf8.h>

namespace chunked
{
juce::String decodeChunkText (const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    // This comes before the zero trimming, which would cut the zero high byte of a final ASCII
    // letter in little-endian UTF-16.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (data, (int) size);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    while (size > 0 && bytes[size - 1] == 0)
        --size;

    if (utf8::is_valid (bytes, bytes + size))
        return juce::String::fromUTF8 (bytes, (int) size);

    return juce::String::createStringFromData (bytes, (int) size);
}
} // namespace chunked

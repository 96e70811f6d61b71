#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** The text of a chunk body such as "iXML": UTF-16 when it starts with a
    byte-order mark, otherwise UTF-8 (a UTF-8 byte-order mark and trailing
    zero bytes dropped). A body that is not valid UTF-8 is taken one
    character per byte, as older writers meant it. */
juce::String decodeChunkText (const void* data, size_t size);
} // namespace chunked

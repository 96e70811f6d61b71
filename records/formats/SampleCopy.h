#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** Copies sample bytes from a stream to another unchanged or, with a swap
    width above 1, with the byte order of every sample of that many bytes
    reversed (numBytes must then be a multiple of the width). `buffer` is
    scratch space that the caller may reuse. False when the source ends
    early or a write fails. */
bool copySampleBytes (juce::InputStream& source, juce::OutputStream& destination, juce::uint64 numBytes,
                      int swapWidth, juce::MemoryBlock& buffer);
} // namespace chunked

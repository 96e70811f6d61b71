/*
 * Moves sample bytes in blocks of about one mebibyte, swapping each block in place in the caller's
 * buffer between read and write; after a failure, blocks already written stay in the destination.
 */
#include "SampleCopy.h"

namespace chunked
{
bool copySampleBytes (juce::InputStream& source, juce::OutputStream& destination, juce::uint64 numBytes,
                      int swapWidth, juce::MemoryBlock& buffer)
{
    const auto width = (size_t) juce::jmax (1, swapWidth);
    // With a width of 3 this gives 1048575 bytes, not 1048576, so no sample is split between two
    // blocks.
    const auto blockSize = (int) (((size_t) 1 << 20) / width * width); // whole samples per block
    buffer.ensureSize ((size_t) blockSize, false);
    auto* bytes = static_cast<juce::uint8*> (buffer.getData());

    for (auto remaining = numBytes; remaining > 0;)
    {
        const auto toRead = (int) juce::jmin (remaining, (juce::uint64) blockSize);

        if (source.read (bytes, toRead) != toRead)
            return false;

        if (width > 1)
            for (size_t i = 0; i + width <= (size_t) toRead; i += width)
                std::reverse (bytes + i, bytes + i + width);

        if (! destination.write (bytes, (size_t) toRead))
            return false;

        remaining -= (juce::uint64) toRead;
    }

    return true;
}
} // namespace chunked

/*
 * Passes a source stream through until limitTo() is called, then confines reads to a byte range.
 * From that call on the stream keeps its own position: setPosition() only stores a number, and
 * read() moves the source when the two differ. In both modes the listed chunk ids are overwritten
 * in the caller's buffer after the read, so the source itself is not altered.
 */
#include "SampleWindowStream.h"

namespace chunked
{
SampleWindowStream::SampleWindowStream (juce::InputStream& sourceStream) noexcept : source (sourceStream) {}

SampleWindowStream::~SampleWindowStream()
{
    if (ownsSource)
        delete &source;
}

void SampleWindowStream::limitTo (juce::int64 start, juce::uint64 length) noexcept
{
    const auto total = source.getTotalLength();
    windowStart = juce::jmax ((juce::int64) 0, start);
    // Without the cap, a length of 2^64 - 1 would wrap the sum round to one byte before the start.
    auto end = (juce::uint64) windowStart + juce::jmin (length, (juce::uint64) std::numeric_limits<juce::int64>::max() / 2);

    if (total >= 0)
        end = juce::jmin (end, (juce::uint64) total);

    // A start beyond the end of the source gives an empty window: start 500 in a source of 300
    // bytes sets both edges to 500.
    windowEnd = juce::jmax (windowStart, (juce::int64) end);
    position = source.getPosition();
    limited = true;
}

juce::int64 SampleWindowStream::getTotalLength()
{
    return source.getTotalLength();
}

bool SampleWindowStream::isExhausted()
{
    if (! limited)
        return source.isExhausted();

    return position >= windowEnd;
}

// A read may cut through an id, so each byte is tested on its own: with an id at 100 and 10 bytes
// read from 102, only N and K are written, at buffer offsets 0 and 1.
void SampleWindowStream::disguise (void* buffer, juce::int64 from, int got) const noexcept
{
    static constexpr char junk[4] = { 'J', 'U', 'N', 'K' };
    for (const auto id : disguised)
        for (int i = 0; i < 4; ++i)
            if (id + i >= from && id + i < from + got)
                static_cast<char*> (buffer)[id + i - from] = junk[i];
}

int SampleWindowStream::read (void* destBuffer, int maxBytesToRead)
{
    if (! limited)
    {
        const auto from = source.getPosition();
        const auto got = source.read (destBuffer, maxBytesToRead);
        if (got > 0 && ! disguised.empty())
            disguise (destBuffer, from, got);
        return got;
    }

    if (maxBytesToRead <= 0 || position < windowStart || position >= windowEnd)
        return 0;

    const auto wanted = (int) juce::jmin ((juce::int64) maxBytesToRead, windowEnd - position);

    if (source.getPosition() != position && ! source.setPosition (position))
        return 0;

    const auto got = source.read (destBuffer, wanted);

    if (got > 0)
    {
        if (! disguised.empty())
            disguise (destBuffer, position, got);
        position += got;
    }

    return juce::jmax (0, got);
}

juce::int64 SampleWindowStream::getPosition()
{
    return limited ? position : source.getPosition();
}

bool SampleWindowStream::setPosition (juce::int64 newPosition)
{
    if (! limited)
        return source.setPosition (newPosition);

    // The source is only moved by a read inside the window.
    position = newPosition;
    return true;
}
} // namespace chunked

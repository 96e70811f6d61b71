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
    auto end = (juce::uint64) windowStart + juce::jmin (length, (juce::uint64) std::numeric_limits<juce::int64>::max() / 2);

    if (total >= 0)
        end = juce::jmin (end, (juce::uint64) total);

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

int SampleWindowStream::read (void* destBuffer, int maxBytesToRead)
{
    if (! limited)
        return source.read (destBuffer, maxBytesToRead);

    if (maxBytesToRead <= 0 || position < windowStart || position >= windowEnd)
        return 0;

    const auto wanted = (int) juce::jmin ((juce::int64) maxBytesToRead, windowEnd - position);

    if (source.getPosition() != position && ! source.setPosition (position))
        return 0;

    const auto got = source.read (destBuffer, wanted);

    if (got > 0)
        position += got;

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

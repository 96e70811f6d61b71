#include "formats/SampleWindowStream.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock counting (int size)
{
    juce::MemoryBlock block ((size_t) size);
    for (int i = 0; i < size; ++i)
        block[i] = (char) i;
    return block;
}

/** What a read of `count` bytes at `position` returns, as byte values. */
std::vector<int> readAt (juce::InputStream& in, juce::int64 position, int count)
{
    std::vector<char> buffer ((size_t) count, 0);
    in.setPosition (position);
    const auto got = in.read (buffer.data(), count);
    return std::vector<int> (buffer.begin(), buffer.begin() + juce::jmax (0, got));
}
} // namespace

TEST (SampleWindowStream, PassesEverythingThroughUntilLimitedThenOnlyTheWindowWithinTheSource)
{
    const auto data = counting (100);
    juce::MemoryInputStream source (data, false);
    chunked::SampleWindowStream window (source);

    EXPECT_EQ (readAt (window, 95, 10), (std::vector<int> { 95, 96, 97, 98, 99 }));

    window.limitTo (40, 1000); // claims far more than the source holds
    struct Case
    {
        juce::int64 position;
        int count;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { 38, 4, {} }, // before the window
        { 40, 3, { 40, 41, 42 } },
        { 97, 10, { 97, 98, 99 } }, // cut at the source's end
        { 100, 4, {} },
        { -8, 4, {} },
        { std::numeric_limits<juce::int64>::max() - 2, 4, {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (readAt (window, c.position, c.count), c.expected) << c.position;

    window.limitTo (10, 5);
    EXPECT_EQ (readAt (window, 12, 10), (std::vector<int> { 12, 13, 14 }));
    EXPECT_TRUE (window.isExhausted());

    // Someone else moving the source between reads changes nothing.
    window.setPosition (11);
    source.setPosition (70);
    char two[2] = {};
    ASSERT_EQ (window.read (two, 2), 2);
    EXPECT_EQ (two[0], 11);
    EXPECT_EQ (two[1], 12);
}

// The spot event's bytes, field by field.

#include "ProToolsEvent.h"

#include <gtest/gtest.h>

namespace
{
/** Reads the serialised event back. */
struct Reader
{
    // The stream reads the block in place without copying it, so the block must outlive the
    // Reader.
    explicit Reader (const juce::MemoryBlock& b) : in (b, false) {}
    juce::uint32 code() { return (juce::uint32) in.readIntBigEndian(); }
    int i32() { return in.readInt(); }
    short i16() { return in.readShort(); }
    juce::MemoryBlock bytes (int n)
    {
        juce::MemoryBlock b ((size_t) n);
        in.read (b.getData(), n);
        return b;
    }
    // Open to the tests, which read the 64-bit positions and check for the end directly.
    juce::MemoryInputStream in;
};

using ProToolsEvent::code;

// ProToolsEvent::code takes an array of five chars by reference, so it cannot accept the const
// char* keywords of a table; this computes the same value from a pointer.
juce::uint32 codeOf (const char* c)
{
    return ((juce::uint32) (unsigned char) c[0] << 24) | ((juce::uint32) (unsigned char) c[1] << 16) | ((juce::uint32) (unsigned char) c[2] << 8)
           | (juce::uint32) (unsigned char) c[3];
}
} // namespace

// Reads strictly forward, so each check depends on the ones before it: a field of the wrong size
// shifts everything after it. The accented letter shows both text routes, as "%C3%A9" in the URL
// and as a plain "e" in the region name.
TEST (ProToolsEvent, EveryFieldInOrder)
{
    const juce::File file (juce::String::fromUTF8 ("/home/a/Audio Files/Caf\xc3\xa9 take.wav"));
    const auto event = ProToolsEvent::build (4242, file, juce::String::fromUTF8 ("Caf\xc3\xa9 take.wav"), 48000, 192000);
    Reader r (event);
    EXPECT_EQ (r.code(), code ("aevt"));
    EXPECT_EQ (r.code(), code ("kpid"));
    EXPECT_EQ (r.i32(), 4);
    EXPECT_EQ (r.i32(), 4242);
    EXPECT_EQ (r.code(), code ("Sd2a"));
    EXPECT_EQ (r.code(), code ("SRgn"));
    EXPECT_EQ (r.i16(), -1);
    EXPECT_EQ (r.i32(), 0);
    EXPECT_EQ (r.i32(), 7);

    EXPECT_EQ (r.code(), code ("FILE"));
    EXPECT_EQ (r.code(), code ("furl"));
    // The event's own length decides how much is read as the URL, so a wrong length spoils the
    // comparison and the fields that follow.
    const auto urlLength = r.i32();
    const auto url = r.bytes (urlLength).toString();
    EXPECT_EQ (url, "file:///home/a/Audio%20Files/Caf%C3%A9%20take.wav");

    const std::pair<const char*, short> shorts[] = { { "Trak", -99 }, { "FFrm", 1 }, { "TkOf", 0 } };
    for (const auto& [keyword, value] : shorts)
    {
        EXPECT_EQ (r.code(), codeOf (keyword));
        EXPECT_EQ (r.code(), code ("shor"));
        EXPECT_EQ (r.i32(), 2);
        EXPECT_EQ (r.i16(), value);
    }
    EXPECT_EQ (r.code(), code ("SMSt"));
    EXPECT_EQ (r.code(), code ("long"));
    EXPECT_EQ (r.i32(), 8);
    EXPECT_EQ (r.bytes (8), juce::MemoryBlock (8, true));
    EXPECT_EQ (r.code(), code ("Strm"));
    EXPECT_EQ (r.code(), code ("shor"));
    EXPECT_EQ (r.i32(), 2);
    EXPECT_EQ (r.i16(), 1);

    EXPECT_EQ (r.code(), code ("Rgn "));
    EXPECT_EQ (r.code(), code ("reco"));
    // Steps over the record's byte length without checking it; the next integer is the record's
    // item count.
    r.i32();
    EXPECT_EQ (r.i32(), 3);
    EXPECT_EQ (r.code(), code ("Star"));
    EXPECT_EQ (r.code(), code ("long"));
    EXPECT_EQ (r.i32(), 8);
    EXPECT_EQ (r.in.readInt64(), 48000);
    EXPECT_EQ (r.code(), code ("Stop"));
    EXPECT_EQ (r.code(), code ("long"));
    EXPECT_EQ (r.i32(), 8);
    EXPECT_EQ (r.in.readInt64(), 192000);
    EXPECT_EQ (r.code(), code ("Name"));
    EXPECT_EQ (r.code(), code ("TEXT"));
    EXPECT_EQ (r.i32(), 256);
    const auto name = r.bytes (256);
    // The name is 14 bytes in UTF-8 but 13 characters, and the count is of the ASCII bytes
    // written.
    EXPECT_EQ (name[0], 13);
    EXPECT_EQ (juce::String (static_cast<const char*> (name.getData()) + 1, 13), "Cafe take.wav");
    // Nothing may follow the region, the last of the seven parameters.
    EXPECT_TRUE (r.in.isExhausted());
}

TEST (ProToolsEvent, RegionNamesAreCountedAsciiOfAtMost255Bytes)
{
    // The rows cover a name that fits, one that is cut, one with characters outside ASCII and an
    // empty one. In the third, the two-byte U+00DC becomes "U" and the three-byte U+65E5 a single
    // "?", which makes 10. Its literal is split because "b" and "e" would otherwise be read as
    // more hex digits of the escape.
    const std::tuple<juce::String, int, juce::String> rows[] = {
        { juce::String::repeatedString ("a", 200), 200, juce::String::repeatedString ("a", 200) },
        { juce::String::repeatedString ("b", 300), 255, juce::String::repeatedString ("b", 255) },
        { juce::String::fromUTF8 ("\xc3\x9c"
                                  "ber \xe6\x97\xa5.wav"),
          10, "Uber ?.wav" },
        { "", 0, "" },
    };
    for (const auto& [input, count, text] : rows)
    {
        const auto block = ProToolsEvent::regionName (input);
        // Stops the test on a wrong size, since the raw reads below go up to index 255.
        ASSERT_EQ (block.getSize(), 256u);
        const auto* bytes = static_cast<const unsigned char*> (block.getData());
        EXPECT_EQ ((int) bytes[0], count);
        EXPECT_EQ (juce::String ((const char*) bytes + 1, (size_t) count), text);
        // The unused tail must be zero. With a count of 255 there is no tail and the loop does not
        // run; with 0 it checks all 255 bytes after the count.
        for (int i = count + 1; i < 256; ++i)
            ASSERT_EQ (bytes[i], 0) << i;
    }
}

// The spot-file reader and the order spots are taken in, as pure functions.

#include "SpotFile.h"
#include "SpotFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
std::optional<SpotRequest> parse (const std::string& bytes)
{
    return SpotFile::parse (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

// Appends the eight bytes lowest first. Shifting the value makes the result independent of the
// machine's byte order: 1.0 (0x3FF0000000000000) gives six zero bytes, then F0 3F.
std::string littleEndian (double value)
{
    uint64_t bits;
    std::memcpy (&bits, &value, 8);
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back (static_cast<char> (bits >> (8 * i)));
    return out;
}
} // namespace

// The cases fix the layout: a path, a NUL, and two doubles in the last 16 bytes, so 17 bytes is
// the minimum. The NUL must come before those 16 bytes: "/abc" plus two zero doubles is refused
// although it is full of zero bytes. In the "junk" case the path stops at the first NUL and the
// numbers still come from the end.
TEST (SpotFile, ReadsFilesAsTheApplicationWritesThem)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool accepted;
        std::string path;
        double start, end;
    };

    // 4095 characters make a file of 4112 bytes, which is accepted; the 4097 characters in the
    // last case make 4114, which is refused.
    const std::string longestPath (4095, 'p');
    const Case cases[] = {
        { "a section", SpotFile::encode ("/Media/Rain.wav", 0.2, 0.8), true, "/Media/Rain.wav", 0.2, 0.8 },
        { "the whole file", SpotFile::encode ("/a.wav", 0.0, 1.0), true, "/a.wav", 0.0, 1.0 },
        { "non-ASCII path, bytes unchanged", SpotFile::encode ("/Sons/Pluie d\xc3\xa9"
                                                               "but \xe9\x9b\xa8.wav",
                                                               0.25, 0.5),
          true, "/Sons/Pluie d\xc3\xa9"
                "but \xe9\x9b\xa8.wav",
          0.25, 0.5 },
        { "numbers passed unchanged", SpotFile::encode ("/x", -0.5, 1.0 / 3.0), true, "/x", -0.5, 1.0 / 3.0 },
        { "17 bytes: empty path", SpotFile::encode ("", 0.1, 0.9), true, "", 0.1, 0.9 },
        { "bytes between the NUL and the numbers", std::string ("/x\0junk", 7) + littleEndian (0.3) + littleEndian (0.4), true, "/x", 0.3, 0.4 },
        { "the longest path", SpotFile::encode (longestPath, 0.0, 1.0), true, longestPath, 0.0, 1.0 },
        { "16 bytes", std::string (16, '\0'), false, "", 0, 0 },
        { "empty", "", false, "", 0, 0 },
        { "no NUL at all", std::string (40, 'a'), false, "", 0, 0 },
        { "zero bytes only inside the numbers", "/abc" + littleEndian (0.0) + littleEndian (0.0), false, "", 0, 0 },
        { "longer than a path plus 17", SpotFile::encode (std::string (4097, 'p'), 0.0, 1.0), false, "", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto request = parse (c.bytes);
        // ASSERT leaves the test on a mismatch, so the lines below don't dereference an empty
        // optional.
        ASSERT_EQ (request.has_value(), c.accepted);
        if (! c.accepted)
            continue;
        EXPECT_EQ (request->path, c.path);
        EXPECT_EQ (request->start, c.start);
        EXPECT_EQ (request->end, c.end);
    }
}

TEST (SpotFile, KeepsTheBitsOfOddNumbers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto request = parse (SpotFile::encode ("/n", nan, -std::numeric_limits<double>::infinity()));
    ASSERT_TRUE (request);
    // NaN is unequal even to itself, so EXPECT_EQ can't be used here.
    EXPECT_TRUE (std::isnan (request->start));
    EXPECT_EQ (request->end, -std::numeric_limits<double>::infinity());
}

TEST (SpotFolderOrder, OlderFirstThenTheWritersNameOrder)
{
    EXPECT_EQ (SpotFolder::spotNameNumber ("spot"), 1);
    EXPECT_EQ (SpotFolder::spotNameNumber ("spot(2)"), 2);
    EXPECT_EQ (SpotFolder::spotNameNumber ("spot(10)"), 10);
    // Names outside the exact pattern, and a number too large for long long, get the maximum and
    // so sort after the numbered ones.
    for (const char* other : { "spot()", "spot(2", "spot (2)", "spotx", "spot(-3)", "clip", "spot(99999999999999999999)" })
        EXPECT_EQ (SpotFolder::spotNameNumber (other), std::numeric_limits<long long>::max()) << other;

    auto at = [] (long sec, long nsec) { struct timespec t; t.tv_sec = sec; t.tv_nsec = nsec; return t; };
    // spot(3) is oldest, by 6 ns. Four files share the next time: 2 comes before 10 by number,
    // then aaa and zzz, both at the maximum, go by name. "spot" has number 1 but is newer, so it
    // comes last.
    std::vector<SpotFolder::ListedFile> files = {
        { "d/spot(10)", "spot(10)", at (100, 5) },
        { "d/spot(2)", "spot(2)", at (100, 5) },
        { "d/zzz", "zzz", at (100, 5) },
        { "d/spot", "spot", at (100, 7) }, // newer by 2 ns
        { "d/spot(3)", "spot(3)", at (99, 999999999) },
        { "d/aaa", "aaa", at (100, 5) },
    };
    SpotFolder::order (files);

    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back (f.name);
    EXPECT_EQ (names, (std::vector<std::string> { "spot(3)", "spot(2)", "spot(10)", "aaa", "zzz", "spot" }));
}

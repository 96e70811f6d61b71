#include "ScanProgressText.h"

#include <gtest/gtest.h>

TEST (ScanProgressText, ShortPathsWholeLongOnesByTheirLastWholeParts)
{
    const juce::String p45 ("/Volumes/Library/Ambience/City/Traffic/Rain12"); // 45 code points
    ASSERT_EQ (p45.length(), 45);
    EXPECT_EQ (scanProgressText (p45), "Scanning: " + p45);

    const juce::String p46 = p45 + "3";
    // Parts from the end while the tail is at most 44: "Rain123/" (8), then
    // "Traffic/" (16), "City/" (21), "Ambience/" (30), "Library/" (38),
    // "Volumes/" (46, which ends the walk).
    EXPECT_EQ (scanProgressText (p46), "Scanning: .../Volumes/Library/Ambience/City/Traffic/Rain123/");

    // Non-ASCII names count code points, not bytes.
    const auto accented = juce::String::fromUTF8 ("/a/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9/"
                                                  "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
    ASSERT_LT (accented.length(), 46);
    EXPECT_EQ (scanProgressText (accented), "Scanning: " + accented);

    // A path ending in "/" starts with an empty last part; a very long last
    // part is shown whole.
    const juce::String longName ("/x/" + juce::String::repeatedString ("n", 60));
    EXPECT_EQ (scanProgressText (longName), "Scanning: .../" + juce::String::repeatedString ("n", 60) + "/");
    EXPECT_EQ (scanProgressText ("/one/two/three/four/five/six/seven/eight/nine/ten/"),
               "Scanning: .../two/three/four/five/six/seven/eight/nine/ten//");
}

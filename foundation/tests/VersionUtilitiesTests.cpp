/*
 * Checks the ordering of version strings and the reading of the version from a bundle's
 * Info.plist. The two comparison tests run their tables in both argument orders, so a row also
 * proves the mirrored result. The reading tests find the bundle through HARKWELL_BUNDLE_DIR: one
 * points it at a temporary folder and rewrites the plist between calls, the other uses the value
 * already in the environment.
 */
#include "FoundationTestHelpers.h"
#include "TemporaryFolder.h"
#include "VersionUtilities.h"

#include <gtest/gtest.h>

namespace
{
struct Comparison
{
    const char* a;
    const char* b;
    int expected;
};

// dictBody goes into the dict element unescaped, so callers pass whole key and string elements.
void writePlist (const juce::File& bundle, const juce::String& dictBody)
{
    const auto plist = bundle.getChildFile ("Contents/Info.plist");
    plist.getParentDirectory().createDirectory();
    plist.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n<dict>\n"
                           + dictBody + "</dict>\n</plist>\n");
}
} // namespace

TEST (VersionUtilities, ComparesDottedVersionsPartByPart)
{
    // Missing and empty parts count as 0, so 4.4 equals 4.4.0 and 1..2 equals 1.0.2. Letters are
    // not rejected: the last rows fit a value built as ten times the value so far plus the
    // character's code minus that of '0'. For 1a that is 10 + 49 = 59, and for v1 it is 700 + 1 =
    // 701.
    const Comparison cases[] = {
        { "4.4.18", "4.4.18", 0 },
        { "4.4.2", "4.4.18", -1 },
        { "5.0", "4.4.18", 1 },
        { "4.4", "4.4.0", 0 },
        { "", "", 0 },
        { "", "0.0", 0 },
        { "", "0.1", -1 },
        { "1.2.3", "1.2", 1 },
        { "1.2", "1.2.3", -1 },
        { "1..2", "1.0.2", 0 },
        { "1.10", "1.9", 1 },
        { "10", "9", 1 },
        { "1a", "59", 0 },
        { "v1", "1", 1 },
        { "v1", "701", 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (VersionUtilities::compareVersionStrings (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (VersionUtilities::compareVersionStrings (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (VersionUtilities, PreReleaseRanksBelowItsReleaseAndAboveOlderReleases)
{
    // The number after rc is compared as a number, so rc2 ranks below rc10, which a plain text
    // comparison would reverse.
    const Comparison cases[] = {
        { "4.4.18-rc0", "4.4.18", -1 },
        { "4.4.18-rc0", "4.4.17", 1 },
        { "4.4.18-rc0", "4.4.19", -1 },
        { "4.4.18-rc0", "4.4.18-rc0", 0 },
        { "4.4.18-rc0", "4.4.18-rc1", -1 },
        { "4.4.18-rc2", "4.4.18-rc10", -1 },
        { "5.0.0-rc1", "4.4.18", 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (VersionUtilities::compareVersionStrings (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (VersionUtilities::compareVersionStrings (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (VersionUtilities, ReadsShortVersionFromTheBundleInformationFile)
{
    harkwell::test::TemporaryFolder bundle;
    foundation_test::ScopedEnvironmentVariable env ("HARKWELL_BUNDLE_DIR", bundle.get().getFullPathName().toRawUTF8());

    EXPECT_EQ (VersionUtilities::getVersionString(), "") << "no Info.plist";

    writePlist (bundle.get(), "<key>CFBundleName</key><string>Harkwell</string>\n");
    EXPECT_EQ (VersionUtilities::getVersionString(), "") << "no version key";

    // Here a line break separates the version key from its value, which the reader has to skip.
    writePlist (bundle.get(), "<key>CFBundleName</key><string>Harkwell</string>\n"
                              "<key>CFBundleShortVersionString</key>\n<string>2026.9.25</string>\n");
    EXPECT_EQ (VersionUtilities::getVersionString(), "2026.9.25");

    // Read anew on every call.
    writePlist (bundle.get(), "<key>CFBundleShortVersionString</key><string>2026.9.26</string>\n");
    EXPECT_EQ (VersionUtilities::getVersionString(), "2026.9.26");

    bundle.getChildFile ("Contents/Info.plist").replaceWithText ("not a plist <<<");
    EXPECT_EQ (VersionUtilities::getVersionString(), "");
}

TEST (VersionUtilities, BuiltBundleCarriesTheProjectVersion)
{
    // ctest points HARKWELL_BUNDLE_DIR at the build's bundle folder.
    if (std::getenv ("HARKWELL_BUNDLE_DIR") == nullptr)
        GTEST_SKIP() << "not run through ctest";

    const auto version = VersionUtilities::getVersionString();
    EXPECT_TRUE (version.isNotEmpty());
    // A pre-release suffix such as -rc0 would fail here.
    EXPECT_TRUE (version.containsOnly ("0123456789.")) << version;
}

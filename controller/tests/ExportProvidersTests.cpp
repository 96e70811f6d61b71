/*
 * Checks how values for an export are chosen when their source may be missing or out of range.
 * Sample rate and bit depth fall back to 48000 and 24, while the path lookups answer with an empty
 * string. The path tests work on real files in a temporary folder, because the result depends on
 * what exists on disk.
 */
#include "ExportProviders.h"

#include <TemporaryFolder.h>

#include <gtest/gtest.h>

TEST (ExportProviders, SampleRateAndBitDepthFallBackOutsideTheirRanges)
{
    struct RateCase
    {
        bool hasSound;
        juce::var field;
        int expected;
    };
    // Both ends of the range are accepted: 44100 and 196000 pass, 196001 and 22050 become 48000.
    // Without a sound the field is ignored, even a valid 96000.
    for (const auto& c : { RateCase { true, 44100, 44100 }, RateCase { true, 196000, 196000 }, RateCase { true, 196001, 48000 },
                           RateCase { true, 22050, 48000 }, RateCase { true, {}, 48000 }, RateCase { false, 96000, 48000 } })
        EXPECT_EQ (ExportProviders::soundSampleRate (c.hasSound, c.field), c.expected) << c.field.toString();

    struct BitsCase
    {
        int readerBits;
        bool hasSound;
        juce::var field;
        int expected;
    };
    // The reader's own depth wins when it is not 0, so 16 beats a field of 32. Otherwise the field
    // counts if it is in range: 64 passes, 0 and 65 give 24.
    for (const auto& c : { BitsCase { 16, true, 32, 16 }, BitsCase { 0, true, 32, 32 }, BitsCase { 0, true, 0, 24 },
                           BitsCase { 0, true, 65, 24 }, BitsCase { 0, true, 64, 64 }, BitsCase { 0, false, 16, 24 } })
        EXPECT_EQ (ExportProviders::soundBitDepth (c.readerBits, c.hasSound, c.field), c.expected);
}

TEST (ExportProviders, ProjectPathFilesNameOnlyAbsoluteExistingFolders)
{
    harkwell::test::TemporaryFolder folder;
    const auto session = folder.getChildFile ("My Session");
    ASSERT_TRUE (session.createDirectory());
    const auto pathFile = folder.getChildFile ("path.txt");

    struct Case
    {
        juce::MemoryBlock content;
        juce::String expected;
    };
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    auto withZero = text (session.getFullPathName());
    // The length is given because the text starts with a zero byte: 1 + 10 characters make 11.
    // Only the part before the zero may be read as the path.
    withZero.append ("\0/elsewhere", 11);

    // The refused rows are two relative paths, a folder that does not exist, a path to a file and
    // empty content. "My Session" is refused although a folder of that name lies beside the path
    // file.
    const Case cases[] = {
        { text (session.getFullPathName()), session.getFullPathName() },
        { withZero, session.getFullPathName() },
        { text ("My Session"), {} },
        { text ("../My Session"), {} },
        { text (folder.getChildFile ("gone").getFullPathName()), {} },
        { text (pathFile.getFullPathName()), {} },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (pathFile.replaceWithData (c.content.getData(), c.content.getSize()));
        EXPECT_EQ (ExportProviders::sessionPathFromProjectFile (pathFile), c.expected);
    }
    pathFile.deleteFile();
    EXPECT_EQ (ExportProviders::sessionPathFromProjectFile (pathFile), juce::String());

    const auto ptx = session.getChildFile ("My Session.ptx");
    EXPECT_EQ (ExportProviders::proToolsAudioFolder (ptx), juce::String());
    ASSERT_TRUE (ptx.create());
    // The session file has to exist, but "Audio Files" is never created here, so its path is
    // returned without a check on disk.
    EXPECT_EQ (ExportProviders::proToolsAudioFolder (ptx), session.getChildFile ("Audio Files").getFullPathName());
    EXPECT_EQ (ExportProviders::proToolsAudioFolder ({}), juce::String());
}

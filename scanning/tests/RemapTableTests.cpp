/*
 * Checks the path rules behind folder remapping: turning a path into a folder key with a trailing
 * separator, swapping a leading folder for its replacement, and encoding entries so that they can
 * be joined into one stored string. Each test feeds a table of inputs straight to RemapTable, with
 * no stored options or walking thread involved. Only the validatePath cases set up files on disk,
 * because that function treats existing and missing paths differently.
 */
#include "RemapTable.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

TEST (RemapTable, ValidatePath)
{
    harkwell::test::TemporaryFolder temp;
    auto sfx = temp.getChildFile ("SFX");
    sfx.createDirectory();
    auto boom = sfx.getChildFile ("boom.wav");
    boom.create();
    const auto root = sfx.getFullPathName();

    struct Case
    {
        juce::String in, out;
    };
    const Case cases[] = {
        { root, root + "/" }, // existing folder gets a slash
        { root + "/", root + "/" },
        { boom.getFullPathName(), root + "/" },                  // existing file: its folder
        { root + "/missing.WAV", root + "/" },                   // missing audio file: its folder
        { root + "/missing-folder", root + "/missing-folder/" }, // missing, no audio extension: kept
        { "D:\\SFX\\boom.wav", "D:\\SFX\\" },                    // other system: up to last separator
        { "C:/x/y.wav", "C:/x/" },
        { "/boom.wav", "/" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (RemapTable::validatePath (c.in), c.out);
    }
}

TEST (RemapTable, RemapsByLeadingFolderFirstMatchWins)
{
    // Entries are tried in the order they are set, so the deeper folder goes in before its parent.
    // Both match the Doors/slam.wav path; were the parent first, the result would be
    // /Volumes/Other/SFX/Doors/slam.wav.
    juce::StringPairArray map (true);
    map.set ("/Volumes/OldDisk/SFX/", "/Volumes/NewDisk/SFX/");
    map.set ("/Volumes/OldDisk/", "/Volumes/Other/");
    map.set ("/data/a|b,c/", "/data/new/");

    struct Case
    {
        juce::String in, out;
    };
    const Case cases[] = {
        { "/Volumes/OldDisk/SFX/Doors/slam.wav", "/Volumes/NewDisk/SFX/Doors/slam.wav" },
        { "/volumes/olddisk/sfx/Doors/slam.wav", "/Volumes/NewDisk/SFX/Doors/slam.wav" }, // one case rule: ignoring case
        { "/Volumes/OldDisk/Music/a.wav", "/Volumes/Other/Music/a.wav" },                 // second key
        { "/Backup/Volumes/OldDisk/SFX/x.wav", "/Backup/Volumes/OldDisk/SFX/x.wav" },     // not a leading folder
        { "/Volumes/OldDiskette/x.wav", "/Volumes/OldDiskette/x.wav" },                   // whole folder names only
        { "/data/a|b,c/x.wav", "/data/new/x.wav" },
        { "/elsewhere/x.wav", "/elsewhere/x.wav" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (RemapTable::remapPath (map, c.in), c.out);
    }

    juce::StringPairArray windows (true);
    windows.set ("D:\\SFX\\", "/mnt/sfx/");
    EXPECT_EQ (RemapTable::remapPath (windows, "D:\\SFX\\boom.wav"), "/mnt/sfx/boom.wav");
}

TEST (RemapTable, EntryEncodingRoundTrips)
{
    // The entry holding a literal %7C must come back as typed: if its percent sign were stored
    // unescaped, decoding would turn it into a bar.
    for (auto s : { "/plain/", "/a|b/", "/c,d/", "/100%/", "/%7C literal/", "" })
    {
        SCOPED_TRACE (s);
        const auto stored = RemapTable::encodeEntry (s);
        EXPECT_FALSE (stored.containsAnyOf ("|,"));
        EXPECT_EQ (RemapTable::decodeEntry (stored), juce::String (s));
    }
}

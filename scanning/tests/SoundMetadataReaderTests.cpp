/*
 * Checks the sound record that MarlScanner::createMetadataWithFile builds from a file on disk.
 * Each test writes its file into a temporary folder, passes the formats registered by the fixture
 * and a set of options, and reads the properties of the returned sound. Without an existing sound
 * the record gets a new uuid and the options' collection; with one, that record is refreshed and
 * keeps its identity. Files that cannot be read yield a record without fields instead of an error,
 * so callers test hasFields first.
 */
#include "DatabaseFieldNames.h"
#include "MarlScanner.h"
#include "SoundMetadataReader.h"
#include "TemporaryFolder.h"
#include "TestWav.h"
#include "collections/InfoParser.h"

#include <gtest/gtest.h>

using namespace scanning::test;

namespace
{
// The formats must be registered before a test runs, since the scanner can open only what the
// manager knows. The fixture is built anew for each test, so files are not shared between them.
class SoundMetadataReaderTest : public ::testing::Test
{
protected:
    SoundMetadataReaderTest() { SoundMetadataReader::registerFormats (formats); }

    // Fixed ids and a fixed scan time let the tests compare exact values. markForSync decides
    // whether the collection is also listed in collectionsToSync, as the first two tests show.
    SoundMetadataOptions newSoundOptions (bool markForSync = true) const
    {
        SoundMetadataOptions o;
        o.userId = "user1";
        o.collectionId = "coll1";
        o.maintenanceTransaction = "tx";
        o.scanTime = 1700000000000;
        o.markForCollectionSync = markForSync;
        return o;
    }

    juce::AudioFormatManager formats;
    harkwell::test::TemporaryFolder temp;
};

} // namespace

TEST_F (SoundMetadataReaderTest, PlainWavGivesTheFileFacts)
{
    WavSpec spec;
    spec.channels = 2;
    spec.sampleRate = 44100;
    spec.bitsPerSample = 24;
    // 88200 frames at 44100 per second give the 2.0 seconds expected below.
    spec.numFrames = 88200;
    auto file = writeWav (temp.getChildFile ("Door Slam.wav"), spec);
    // Set after writing, because writing the file would stamp it with the current time.
    setModificationTime (file, 1600000000123);

    auto result = MarlScanner::createMetadataWithFile (formats, file, {}, newSoundOptions (false));
    const auto& s = result.sound;
    ASSERT_TRUE (SoundMetadataReader::hasFields (s));
    EXPECT_EQ (s.getProperty (metadata::filename).toString(), "Door Slam.wav");
    EXPECT_EQ (s.getProperty (metadata::filename_normalized).toString(), "door slam.wav");
    EXPECT_EQ (s.getProperty (metadata::filePath).toString(), file.getFullPathName());
    EXPECT_EQ ((int) s.getProperty (metadata::sampleRate), 44100);
    EXPECT_EQ ((int) s.getProperty (metadata::bitDepth), 24);
    EXPECT_EQ ((int) s.getProperty (metadata::channelNumber), 2);
    EXPECT_EQ (s.getProperty (metadata::fileType).toString(), "WAV");
    EXPECT_DOUBLE_EQ ((double) s.getProperty (metadata::durationSeconds), 2.0);
    EXPECT_EQ ((juce::int64) s.getProperty (metadata::fileModified), 1600000000123);
    EXPECT_EQ ((juce::int64) s.getProperty (metadata::timeAdded), 1700000000000);
    EXPECT_EQ ((int) s.getProperty (metadata::documentVersion), 14);
    EXPECT_EQ ((int) s.getProperty (metadata::multimono), 0);
    EXPECT_TRUE (InfoParser::toStringArray (s.getProperty (metadata::multimonoFiles)).isEmpty());
    EXPECT_EQ (InfoParser::toStringArray (s.getProperty (metadata::userLib)), juce::StringArray ("coll1"));
    // Void, not an empty list, because these options do not ask for a collection sync.
    EXPECT_TRUE (s.getProperty (metadata::collectionsToSync).isVoid());
    EXPECT_EQ (s.getProperty (metadata::uuid).toString().length(), 32);
    EXPECT_TRUE (s.getProperty (metadata::description).isVoid());
    EXPECT_TRUE (result.invalidFields.size() == 0);
    EXPECT_TRUE (s.getProperty ("searchable").toString().containsIgnoreCase ("slam"));
}

TEST_F (SoundMetadataReaderTest, IxmlWinsOverBext)
{
    WavSpec spec;
    spec.bextDescription = "Door Slam";
    spec.bextOriginator = "Recorder";
    // The bext chunk and the iXML disagree on the description, while the test gives an originator
    // only to bext: iXML must win the first and leave the second.
    spec.ixml = ixmlWith ("Car Pass By", "Streets");
    auto file = writeWav (temp.getChildFile ("a.wav"), spec);

    auto s = MarlScanner::createMetadataWithFile (formats, file, {}, newSoundOptions()).sound;
    EXPECT_EQ (s.getProperty (metadata::description).toString(), "Car Pass By");
    EXPECT_EQ (s.getProperty (metadata::description_normalized).toString(), "car pass by");
    EXPECT_EQ (s.getProperty (metadata::bwavDescription).toString(), "Car Pass By");
    EXPECT_EQ (s.getProperty (metadata::bwavOriginator).toString(), "Recorder");
    EXPECT_EQ (s.getProperty ("project").toString(), "Streets");
    EXPECT_TRUE (s.getProperty (metadata::iXMLDump).toString().contains ("BWFXML"));
    EXPECT_EQ (InfoParser::toStringArray (s.getProperty (metadata::collectionsToSync)), juce::StringArray ("coll1"));
}

TEST_F (SoundMetadataReaderTest, UnreadableFilesGiveEmptyRecords)
{
    auto zero = temp.getChildFile ("zero.wav");
    zero.create();
    auto text = temp.getChildFile ("text.wav");
    text.replaceWithText ("not audio at all");
    auto truncated = temp.getChildFile ("truncated.wav");
    {
        auto bytes = makeWav ({});
        // Twenty bytes hold the 12 bytes of RIFF header and 8 more, enough for one chunk header
        // but no samples.
        truncated.replaceWithData (bytes.getData(), 20);
    }

    for (auto& f : { zero, text, truncated })
    {
        SCOPED_TRACE (f.getFileName());
        auto result = MarlScanner::createMetadataWithFile (formats, f, {}, newSoundOptions());
        EXPECT_FALSE (SoundMetadataReader::hasFields (result.sound));
        EXPECT_EQ (result.invalidFields.size(), 0);
    }
}

TEST_F (SoundMetadataReaderTest, MultimonoSetIsOneSoundAsNewAsItsNewestMember)
{
    auto left = writeWav (temp.getChildFile ("fx.L.wav"), {});
    auto right = writeWav (temp.getChildFile ("fx.R.wav"), {});
    setModificationTime (left, 1600000000000);
    // This is 999 seconds newer than the left file. The set takes the later time, so a change to
    // either member makes the whole sound look modified.
    setModificationTime (right, 1600000999000);

    auto s = MarlScanner::createMetadataWithFile (formats, left, { left, right }, newSoundOptions()).sound;
    EXPECT_EQ ((int) s.getProperty (metadata::channelNumber), 2);
    EXPECT_EQ ((int) s.getProperty (metadata::multimono), 1);
    EXPECT_EQ (InfoParser::toStringArray (s.getProperty (metadata::multimonoFiles)), juce::StringArray (left.getFullPathName(), right.getFullPathName()));
    EXPECT_EQ ((juce::int64) s.getProperty (metadata::fileModified), 1600000999000);
}

TEST_F (SoundMetadataReaderTest, InvalidUtf8IsRepairedAndListed)
{
    WavSpec spec;
    spec.bextDescription = juce::String::fromUTF8 ("caf");
    auto bytes = makeWav (spec);
    // Put a lone Latin-1 byte (0xE9) after "caf" in the bext description.
    auto* data = static_cast<char*> (bytes.getData());
    for (size_t i = 0; i + 4 < bytes.getSize(); ++i)
        if (std::memcmp (data + i, "bext", 4) == 0)
        {
            // A chunk starts with a 4-byte id and a 4-byte size, so i + 8 is the first letter of
            // caf and i + 11 the byte after it. In UTF-8, 0xE9 opens a three-byte sequence, so on
            // its own it is invalid.
            data[i + 8 + 3] = (char) 0xE9;
            break;
        }
    auto file = temp.getChildFile ("latin.wav");
    file.replaceWithData (bytes.getData(), bytes.getSize());

    auto result = MarlScanner::createMetadataWithFile (formats, file, {}, newSoundOptions());
    ASSERT_TRUE (SoundMetadataReader::hasFields (result.sound));
    // A question mark replaces the bad byte and the field is still stored; invalidFields names it
    // for the caller.
    EXPECT_EQ (result.sound.getProperty (metadata::description).toString(), "caf?");
    EXPECT_TRUE (result.invalidFields.containsKey ("description"));
}

TEST_F (SoundMetadataReaderTest, UpdateRefreshesInPlaceAndKeepsIdentity)
{
    auto file = writeWav (temp.getChildFile ("u.wav"), {});
    juce::ValueTree existing ("SoundProperties");
    existing.setProperty (metadata::uuid, "keepme", nullptr);
    existing.setProperty (metadata::timeAdded, (juce::int64) 5, nullptr);
    // Differs from the options' coll1, so the check below shows that an update leaves the
    // memberships alone.
    existing.setProperty (metadata::userLib, juce::Array<juce::var> { "old" }, nullptr);
    existing.setProperty (metadata::category, "Doors", nullptr);

    auto options = newSoundOptions();
    options.isUpdate = true;
    // A ValueTree is a handle to shared data, so the scanner's writes show up in existing, which
    // the checks below read.
    options.existingSound = existing;
    auto s = MarlScanner::createMetadataWithFile (formats, file, { file }, options).sound;

    EXPECT_EQ (s.getProperty (metadata::uuid).toString(), "keepme");
    EXPECT_EQ ((juce::int64) existing.getProperty (metadata::timeAdded), 5);
    EXPECT_EQ (InfoParser::toStringArray (existing.getProperty (metadata::userLib)), juce::StringArray ("old"));
    EXPECT_EQ (existing.getProperty (metadata::category).toString(), "Doors");
    EXPECT_EQ (existing.getProperty (metadata::filePath).toString(), file.getFullPathName());
    EXPECT_EQ (InfoParser::toStringArray (existing.getProperty (metadata::multimonoFiles)), juce::StringArray (file.getFullPathName()));
}

TEST_F (SoundMetadataReaderTest, Mp3FilesAreScanned)
{
    ASSERT_NE (formats.findFormatForFileExtension (".mp3"), nullptr);

    auto wav = writeWav (temp.getChildFile ("tone.wav"), {});
    auto mp3 = temp.getChildFile ("tone.mp3");
    juce::ChildProcess ffmpeg;
    // Without ffmpeg the test is skipped, not failed; the check above for a registered MP3 format
    // has run by then.
    if (! juce::File ("/usr/bin/ffmpeg").existsAsFile()
        || ! ffmpeg.start (juce::StringArray { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), mp3.getFullPathName() })
        || ! ffmpeg.waitForProcessToFinish (30000) || ! mp3.existsAsFile())
        GTEST_SKIP() << "ffmpeg is not available to make an MP3 file";

    auto s = MarlScanner::createMetadataWithFile (formats, mp3, {}, newSoundOptions()).sound;
    ASSERT_TRUE (SoundMetadataReader::hasFields (s));
    EXPECT_EQ (s.getProperty (metadata::fileType).toString(), "MP3");
    // No rate option is passed to ffmpeg, so the MP3 keeps the rate of the WAV.
    EXPECT_EQ ((int) s.getProperty (metadata::sampleRate), 48000);
}

/*
 * Exercises the metadata write-back on real audio files: a test makes a small file with ffmpeg,
 * sox or hand-built chunks, lists its chunks, runs doMetadataReplacement, and lists them again.
 * The sample and format chunks have to come back byte for byte, while bext, iXML and ID3 show what
 * the record or picture asked for. exiftool and mediainfo then act as independent readers, so
 * agreement does not rest on the project's own parsers alone. The refusal tests compare the whole
 * file with its earlier bytes and count log lines, which makes the log texts part of what is
 * pinned here. Two tests also cover threads: one checks where the clean mark is delivered, the
 * other lets several writers at the same file.
 */
#include "DatabaseFieldNames.h"
#include "LogCapture.h"
#include "TestAudioFiles.h"
#include "formats/BWAVChunk.h"
#include "formats/MetadataFormats.h"
#include "parsers/ID3Parser.h"
#include "parsers/ID3Tag.h"
#include "writeback/MetadataWriteBack.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "SmallDisk.h"
#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace records::test;

namespace
{
/** A broadcast-wave file made by ffmpeg: sine, 24-bit stereo, bext with a
    time reference, LIST INFO with a title. */
juce::File ffmpegWav (const juce::File& file, const juce::StringArray& extra = {}, const char* codec = "pcm_s24le")
{
    // 0.2 s at 48000 Hz is 9600 frames; in the default 24-bit stereo a frame takes 6 bytes, so the
    // data chunk holds 57600 bytes.
    juce::StringArray cmd { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=48000",
                            "-ac", "2", "-c:a", codec };
    // ffmpeg applies options to the next file named on the command line, so the extra ones must
    // stand after the input and before the output path.
    cmd.addArray (extra);
    cmd.add (file.getFullPathName());
    EXPECT_EQ (runTool (cmd), 0);
    return file;
}

// The time reference of 96000 samples is two seconds at 48 kHz. It is not zero on purpose of the
// checks below: a write-back that fell back to the default "0" would show up.
juce::File bextWav (const juce::File& file, const char* codec = "pcm_s24le")
{
    return ffmpegWav (file, { "-write_bext", "1", "-metadata", "description=Door slam", "-metadata", "originator=Field Rec", "-metadata", "time_reference=96000", "-metadata", "coding_history=A=PCM,F=48000", "-metadata", "title=Slam" }, codec);
}

/** An ID3v2.3 tag written by id3v2 into an empty file, cut to the tag itself. */
juce::MemoryBlock id3v2Tag (const juce::File& folder, const juce::StringArray& args)
{
    auto f = folder.getChildFile ("tag.mp3");
    f.replaceWithText ({});
    juce::StringArray cmd { "id3v2" };
    cmd.addArray (args);
    cmd.add (f.getFullPathName());
    EXPECT_EQ (runTool (cmd), 0);
    juce::MemoryBlock all;
    f.loadFileAsData (all);
    auto* b = static_cast<const juce::uint8*> (all.getData());
    // Bytes 6 to 9 of an ID3v2 header give the tag size with seven bits to a byte, not counting
    // the 10-byte header. The bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so 267 bytes are kept and
    // everything behind the tag is dropped.
    auto size = ID3Tag::fromSyncsafe (((juce::uint32) b[6] << 24) | ((juce::uint32) b[7] << 16) | ((juce::uint32) b[8] << 8) | b[9]);
    all.setSize (10 + size);
    f.deleteFile();
    return all;
}

// Writes a real, decodable image, because the write-back decodes a picture before it embeds the
// bytes.
juce::File pngPicture (const juce::File& file)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.setPixelAt (2, 3, juce::Colours::red);
    juce::PNGImageFormat png;
    // A juce::FileOutputStream starts at the end of a file that already exists, so each call needs
    // a name not yet used in the folder.
    juce::FileOutputStream out (file);
    png.writeImageToStream (image, out);
    return file;
}

// Counts a file as readable only if the tool exits with 0 and its output nowhere contains "Error".
// The output is handed over in either case, so a failing test can still look at it.
bool exiftoolReads (const juce::File& f, juce::String* output = nullptr)
{
    juce::String text;
    auto code = runTool ({ "exiftool", "-s", f.getFullPathName() }, &text);
    if (output != nullptr)
        *output = text;
    return code == 0 && ! text.contains ("Error");
}

// The exit code alone is not enough: a Duration line must be there too, which asks the tool to
// have made sense of the audio and not merely of the file's name and size.
bool mediainfoReads (const juce::File& f)
{
    juce::String text;
    return runTool ({ "mediainfo", f.getFullPathName() }, &text) == 0 && text.contains ("Duration");
}

// The record carries just the path, description and coding history. The dirty property is left
// unset, since doMetadataReplacement does not look at it.
MarlSound soundFor (const juce::File& f, const juce::String& description)
{
    MarlSound sound;
    sound.setProperty (metadata::filePath, f.getFullPathName());
    sound.setProperty (metadata::description, description);
    sound.setProperty (metadata::bwavCodingHistory, "A=PCM,F=48000,W=24");
    return sound;
}

// Without a bext chunk the result is an empty array, so a lookup yields an empty string and the
// comparison fails instead of the test crashing.
juce::StringPairArray bextOf (const std::vector<RawChunk>& chunks)
{
    auto* bext = findChunk (chunks, "bext");
    return bext != nullptr ? chunked::BWAVChunk::parse (bext->body.getData(), bext->body.getSize()) : juce::StringPairArray();
}

// A picture frame's body starts with one text-encoding byte, followed by the zero-terminated MIME
// type. Skipping that byte lets the C string constructor stop at the terminator.
juce::String mimeOf (const chunked::MetadataChunk& pictureFrame)
{
    return juce::String (static_cast<const char*> (pictureFrame.data.getData()) + 1);
}

// GTEST_SKIP in SetUp keeps the test body from running, so a machine without one of the tools
// reports skipped tests instead of failures. The folder is a member of the fixture, which
// googletest builds anew for each test, so files of one test are not seen by another.
struct ToolsRequired : ::testing::Test
{
    void SetUp() override
    {
        for (auto* tool : { "ffmpeg", "exiftool", "mediainfo", "sox", "id3v2" })
            if (! toolAvailable (tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    }
    ScratchFolder tmp;
};
} // namespace

TEST_F (ToolsRequired, PlainWavGetsBextThenIxmlBetweenFmtAndData)
{
    // The bitexact flag keeps ffmpeg from adding its own LIST chunk with the encoder name, so the
    // file starts with nothing but fmt and data.
    auto f = ffmpegWav (tmp.getChildFile ("plain.wav"), { "-fflags", "+bitexact" });
    auto before = listWavChunks (f);
    ASSERT_EQ (idsOf (before).joinIntoString (","), "RIFF,WAVE,fmt ,data");

    auto sound = soundFor (f, "Plain file");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));

    auto after = listWavChunks (f);
    // Chunk IDs are four characters long, hence the space in "fmt ". The new chunks must stand
    // ahead of data, with bext before iXML because the write-back creates them in that order.
    EXPECT_EQ (idsOf (after).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,bext,iXML,data");
    EXPECT_EQ (findChunk (after, "fmt ")->body, findChunk (before, "fmt ")->body);
    EXPECT_EQ (findChunk (after, "data")->body, findChunk (before, "data")->body);

    auto bext = bextOf (after);
    EXPECT_EQ (bext["bwav originator"], "Harkwell");
    // The source has no bext, so doMetadataReplacement passes an empty time reference on, and it
    // reads back as 0.
    EXPECT_EQ (bext["bwav time reference"], "0");
    EXPECT_EQ (bext["bwav description"], "Plain file");
    EXPECT_EQ (bext["bwav origination date"], juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    EXPECT_EQ (bext["bwav coding history"], "A=PCM,F=48000,W=24");
    // RIFF chunks are aligned to two bytes; the write-back pads the XML itself, so the body as
    // listed already has an even size.
    EXPECT_EQ (findChunk (after, "iXML")->body.getSize() % 2, 0u);

    juce::String info;
    EXPECT_TRUE (exiftoolReads (f, &info));
    // With -s exiftool pads the tag name to 32 columns before the colon, so the run of spaces is
    // part of the expected text.
    EXPECT_TRUE (info.contains ("Originator                      : Harkwell"));
    EXPECT_TRUE (mediainfoReads (f));
}

TEST_F (ToolsRequired, BroadcastWaveKeepsItsTimeReferenceChunkOrderAndOtherChunks)
{
    auto f = bextWav (tmp.getChildFile ("bwf.wav"));
    auto before = listWavChunks (f);
    ASSERT_EQ (idsOf (before).joinIntoString (","), "RIFF,WAVE,fmt ,bext,LIST,data");

    auto sound = soundFor (f, "Edited description");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));
    auto after = listWavChunks (f);
    // Chunks the file already had keep their order, and bext is refilled where it stood. Only iXML
    // is new, and it goes in right before data.
    EXPECT_EQ (idsOf (after).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,bext,LIST,iXML,data");
    EXPECT_EQ (findChunk (after, "LIST")->body, findChunk (before, "LIST")->body);
    EXPECT_EQ (findChunk (after, "fmt ")->body, findChunk (before, "fmt ")->body); // extensible, mask kept
    EXPECT_EQ (findChunk (after, "data")->body, findChunk (before, "data")->body);
    // getMetadataValuesToWrite always proposes "0"; the 96000 survives because
    // doMetadataReplacement puts the value read from the file over it.
    EXPECT_EQ (bextOf (after)["bwav time reference"], "96000");
    EXPECT_EQ (bextOf (after)["bwav description"], "Edited description");

    juce::String info;
    ASSERT_TRUE (exiftoolReads (f, &info));
    EXPECT_TRUE (info.contains ("TimeReference                   : 96000"));
    EXPECT_TRUE (info.contains ("Description                     : Edited description"));
    EXPECT_TRUE (info.contains ("Title                           : Slam"));
    EXPECT_TRUE (mediainfoReads (f));

    // a second write-back gets a new originator reference
    auto firstRef = bextOf (after)["bwav originator ref"];
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));
    EXPECT_NE (bextOf (listWavChunks (f))["bwav originator ref"], firstRef);
    // The rewrite goes through a copy beside the file, so the folder listing shows whether a
    // temporary file was left after two runs.
    EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("bwf.wav"));
}

TEST_F (ToolsRequired, ThirtyTwoBitIntegerSamplesStayIntegers)
{
    // A WAV with 32-bit samples can hold integers or floats, and the fmt chunk tells which. Equal
    // fmt and data bodies together show that the samples were neither converted nor relabelled.
    auto f = bextWav (tmp.getChildFile ("int32.wav"), "pcm_s32le");
    auto before = listWavChunks (f);
    auto sound = soundFor (f, "int");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));
    auto after = listWavChunks (f);
    EXPECT_EQ (findChunk (after, "fmt ")->body, findChunk (before, "fmt ")->body);
    EXPECT_EQ (findChunk (after, "data")->body, findChunk (before, "data")->body);
    juce::String info;
    EXPECT_TRUE (exiftoolReads (f, &info));
}

TEST_F (ToolsRequired, AiffGetsOnlyIxmlEvenWithAPicture)
{
    auto f = tmp.getChildFile ("s.aiff");
    // With -n in place of an input file sox reads nothing and the synth effect makes the sound,
    // here 0.2 s of a 440 Hz sine.
    ASSERT_EQ (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", f.getFullPathName(), "synth", "0.2", "sine", "440" }), 0);
    auto before = listAiffChunks (f);
    auto picture = pngPicture (tmp.getChildFile ("cover.png"));

    auto sound = soundFor (f, "aiff");
    // The picture is passed on purpose: for AIFF the write-back ignores it and still reports
    // success, writing neither an ID3 nor a bext chunk.
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, picture));
    auto after = listAiffChunks (f);

    // The expected order is built from the file itself, so the test does not depend on which extra
    // chunks the installed sox writes. Those stay behind COMM in their old order, then comes iXML,
    // and SSND is last.
    juce::StringArray expectedIds { "FORM", "AIFF", "COMM" };
    for (auto& c : before)
        if (! juce::StringArray { "FORM", "AIFF", "COMM", "SSND" }.contains (c.id))
        {
            expectedIds.add (c.id);
            EXPECT_EQ (findChunk (after, c.id)->body, c.body) << c.id;
        }
    expectedIds.add ("iXML");
    expectedIds.add ("SSND");
    EXPECT_EQ (idsOf (after).joinIntoString (","), expectedIds.joinIntoString (","));
    EXPECT_EQ (findChunk (after, "SSND")->body, findChunk (before, "SSND")->body);
    EXPECT_EQ (findChunk (after, "bext"), nullptr);
    EXPECT_EQ (findChunk (after, "ID3 "), nullptr);
    EXPECT_TRUE (exiftoolReads (f));
    EXPECT_TRUE (mediainfoReads (f));
}

TEST_F (ToolsRequired, FloatAifcFromSoxKeepsItsFloatSamples)
{
    auto f = tmp.getChildFile ("f.aifc");
    ASSERT_EQ (runTool ({ "sox", "-n", "-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32", f.getFullPathName(),
                          "synth", "0.1", "sine", "440", "gain", "+6" }),
               0);
    auto before = listAiffChunks (f);
    auto sound = soundFor (f, "float");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));
    auto after = listAiffChunks (f);
    // The list starts with the container ID, so entry 1 is the form type. AIFC has to stay,
    // because plain AIFF has no field for a compression type and could not declare float samples.
    EXPECT_EQ (after[1].id, "AIFC");
    // In an AIFC file COMM names the sample encoding, so it must match along with the sound data.
    EXPECT_EQ (findChunk (after, "COMM")->body, findChunk (before, "COMM")->body);
    EXPECT_EQ (findChunk (after, "SSND")->body, findChunk (before, "SSND")->body);
    EXPECT_NE (findChunk (after, "iXML"), nullptr);
    EXPECT_TRUE (exiftoolReads (f));
    EXPECT_TRUE (mediainfoReads (f));
}

// The refusal comes before any chunk is touched, so the file must stay equal in every byte. The
// log text is matched in full up to its colon, and one call may log it just once.
TEST_F (ToolsRequired, FlacIsRefusedWithALogLine)
{
    auto f = tmp.getChildFile ("x.flac");
    ASSERT_EQ (runTool ({ "sox", "-n", "-r", "44100", "-c", "1", f.getFullPathName(), "synth", "0.1", "sine", "440" }), 0);
    juce::MemoryBlock original;
    f.loadFileAsData (original);

    LogCapture log;
    auto sound = soundFor (f, "flac");
    EXPECT_FALSE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));
    EXPECT_EQ (log.count ("MarlDatabase::doMetadataReplacement -- unsupported FLAC metadata replacement:"), 1);
    juce::MemoryBlock after;
    f.loadFileAsData (after);
    EXPECT_EQ (after, original);
}

TEST_F (ToolsRequired, ReadOnlyFileIsRefusedWithALogLine)
{
    auto f = ffmpegWav (tmp.getChildFile ("ro.wav"));
    juce::MemoryBlock original;
    f.loadFileAsData (original);
    f.setReadOnly (true);
    LogCapture log;
    // Writing a line first makes sure the log file exists before the rights are given up; it is
    // then opened to all users so that the refusal can be logged from the unprivileged block.
    MarlLogger::getInstance().logVerbose ("ToolsRequired:", "log file in place");
    ASSERT_TRUE (harkwell::test::makeWritableByAll (MarlLogger::getInstance().getLogFile()));
    auto sound = soundFor (f, "ro");
    // As an unprivileged user, for whom the read-only file binds.
    const auto dropped = harkwell::test::runUnprivileged ([&] { EXPECT_FALSE (MetadataWriteBack::doMetadataReplacement (f, &sound, {})); });
    // The string is empty when the block could run without privileges; otherwise it holds the
    // reason, which is printed with the failure.
    EXPECT_TRUE (dropped.isEmpty()) << dropped;
    EXPECT_EQ (log.count ("MarlDatabase::doMetadataReplacement -- read-only file:"), 1);
    juce::MemoryBlock after;
    f.loadFileAsData (after);
    EXPECT_EQ (after, original);
}

TEST_F (ToolsRequired, ADiskThatFillsUpDuringTheRewriteKeepsTheFileAndSaysWhy)
{
    // Room for the file (58 kB) but not for the rewritten copy beside it.
    harkwell::test::SmallDisk disk (96);
    // Setting up the small disk can fail on some machines, and without it the full-disk case
    // cannot be produced, so the test is skipped with the reason.
    if (! disk.isMounted())
        GTEST_SKIP() << disk.why();
    auto f = ffmpegWav (disk.getFolder().getChildFile ("full.wav"));
    juce::MemoryBlock original;
    f.loadFileAsData (original);
    // Guards the set-up: with a much smaller file both the original and its copy would fit on the
    // disk, and the rewrite would succeed instead of failing.
    ASSERT_GT (original.getSize(), 48000u);

    LogCapture log;
    auto sound = soundFor (f, "Edited on a full disk");
    // No whyNot string is passed, so the reason is checked through the log below.
    EXPECT_FALSE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));

    juce::MemoryBlock after;
    f.loadFileAsData (after);
    EXPECT_EQ (after, original) << "the original changed";
    // The search is recursive and includes directories, so any leftover of the copy counts. The
    // assertion on the size also protects the access to left[0].
    const auto left = disk.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true);
    ASSERT_EQ (left.size(), 1) << "a partial file is left";
    EXPECT_EQ (left[0], f);
    // This wording is chosen when the free bytes, measured after the failed rewrite, are fewer
    // than the size of the file.
    EXPECT_EQ (log.count ("not enough free space on its disk"), 1);
}

TEST_F (ToolsRequired, PictureGoesIntoANewVersion23TagWithOneFrame)
{
    auto f = ffmpegWav (tmp.getChildFile ("p.wav"), { "-fflags", "+bitexact" });
    auto picture = pngPicture (tmp.getChildFile ("cover.png"));
    auto sound = soundFor (f, "with art");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, picture));

    auto after = listWavChunks (f);
    // The write-back asks for ID3, then bext, then iXML, and chunks that are new to the file
    // appear in that order ahead of data.
    EXPECT_EQ (idsOf (after).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,ID3 ,bext,iXML,data");
    auto& tag = findChunk (after, "ID3 ")->body;
    auto* b = static_cast<const juce::uint8*> (tag.getData());
    // Byte 3 of the tag header is the major version, so 3 stands for ID3v2.3.
    EXPECT_EQ (b[3], 3);
    juce::MemoryBlock png;
    picture.loadFileAsData (png);
    // One encoding byte, "image/png" with its terminator (10 bytes), one picture-type byte, the
    // terminator of an empty description, and the picture itself.
    const auto frameBody = 1 + 10 + 1 + 1 + png.getSize();
    // The size is read as a plain big-endian number and compared in its encoded form, which checks
    // the seven-bit packing too. A 200-byte picture gives a frame body of 213 and a tag size of
    // 223, stored as 1 * 128 + 95, that is the bytes 00 00 01 5F.
    auto size = ((juce::uint32) b[6] << 24) | ((juce::uint32) b[7] << 16) | ((juce::uint32) b[8] << 8) | b[9];
    EXPECT_EQ (size, ID3Tag::syncsafe ((juce::uint32) (10 + frameBody)));
    // Offset 10 is the first frame's ID, right behind the tag header. The MIME type starts at 21,
    // after the 10-byte frame header and the encoding byte.
    EXPECT_EQ (juce::String ((const char*) b + 10, 4), "APIC");
    EXPECT_EQ (juce::String ((const char*) b + 21, 9), "image/png");

    auto art = tmp.getChildFile ("art.out");
    EXPECT_TRUE (ID3Parser::readAttachedPicture (tag, art));
    juce::MemoryBlock extracted;
    art.loadFileAsData (extracted);
    EXPECT_EQ (extracted, png);
    EXPECT_TRUE (exiftoolReads (f));
}

TEST_F (ToolsRequired, PictureReplacesOnlyThePictureFrameOfAnExistingTag)
{
    auto tag = id3v2Tag (tmp.get(), { "-t", "Title", "--TXXX", "one:1", "-c", "A comment" });
    // The tag chunk stands behind data here, so it has to be found past the samples as well.
    auto f = writeFile (tmp.getChildFile ("t.wav"),
                        makeWav ({ { "fmt ", wavFormat (1, 48000, 16) }, { "data", noise (400) }, { "ID3 ", tag } }));

    int version = 0;
    chunked::ChunkCollection beforeFrames;
    ASSERT_TRUE (ID3Tag::parse (tag, version, beforeFrames));

    // The capital extension is deliberate: pictureMimeType compares with ".png" case-sensitively,
    // so this picture gets the other type.
    auto picture = pngPicture (tmp.getChildFile ("c.PNG"));
    auto sound = soundFor (f, "tagged");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, picture));

    auto after = listWavChunks (f);
    chunked::ChunkCollection afterFrames;
    ASSERT_TRUE (ID3Tag::parse (findChunk (after, "ID3 ")->body, version, afterFrames));
    // The tag had no picture, so its frames must all come back in the same order with the new one
    // appended, at index beforeFrames.size().
    ASSERT_EQ (afterFrames.size(), beforeFrames.size() + 1);
    for (int i = 0; i < beforeFrames.size(); ++i)
    {
        EXPECT_EQ (afterFrames[i].name, beforeFrames[i].name);
        EXPECT_EQ (afterFrames[i].data, beforeFrames[i].data);
    }
    EXPECT_EQ (chunked::MetadataChunk::idToString (afterFrames[beforeFrames.size()].name), "APIC");
    EXPECT_EQ (mimeOf (afterFrames[beforeFrames.size()]), "image/jpeg"); // ".PNG" in capitals

    // a second picture replaces that frame in place
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, pngPicture (tmp.getChildFile ("d.png"))));
    chunked::ChunkCollection again;
    ASSERT_TRUE (ID3Tag::parse (findChunk (listWavChunks (f), "ID3 ")->body, version, again));
    // An equal count shows that the existing picture frame was reused. The changed MIME type at
    // the same index shows that its contents are the new ones.
    EXPECT_EQ (again.size(), afterFrames.size());
    EXPECT_EQ (mimeOf (again[beforeFrames.size()]), "image/png");
}

TEST_F (ToolsRequired, UndecodablePictureKeepsTheExistingTag)
{
    auto tag = id3v2Tag (tmp.get(), { "-t", "Keep me" });
    auto f = writeFile (tmp.getChildFile ("u.wav"),
                        makeWav ({ { "fmt ", wavFormat (1, 48000, 16) }, { "data", noise (400) }, { "ID3 ", tag } }));
    auto notAPicture = tmp.getChildFile ("broken.png");
    notAPicture.replaceWithText ("this is not an image");

    auto sound = soundFor (f, "x");
    // An unusable picture does not make the write-back fail: the other metadata is written, the
    // tag stays, and the result is true.
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, notAPicture));
    auto chunks = listWavChunks (f);
    auto* id3 = findChunk (chunks, "ID3 ");
    ASSERT_NE (id3, nullptr);
    auto expected = tag;
    // A tag with an odd number of bytes comes back with one zero byte behind it to keep the chunk
    // aligned, so the expected bytes get the same padding.
    if ((expected.getSize() & 1) != 0)
        expected.append ("\0", 1);
    EXPECT_EQ (id3->body.getSize(), expected.getSize());
    // Comparing hex strings makes a failure print both tags in full.
    EXPECT_EQ (juce::String::toHexString (id3->body.getData(), (int) id3->body.getSize()),
               juce::String::toHexString (expected.getData(), (int) expected.getSize()));
}

TEST_F (ToolsRequired, PictureMimeTypes)
{
    // Only the ending of the name counts, and the files need not exist. Whatever does not end in
    // lower-case ".png" is taken as JPEG, which is why the GIF and the capital ".PNG" are listed.
    const std::pair<const char*, const char*> cases[] = {
        { "a.png", "image/png" },
        { "a.jpg", "image/jpeg" },
        { "a.gif", "image/jpeg" },
        { "a.PNG", "image/jpeg" },
    };
    for (auto& [name, mime] : cases)
        EXPECT_EQ (MetadataWriteBack::pictureMimeType (juce::File ("/tmp/" + juce::String (name))), mime) << name;
}

TEST_F (ToolsRequired, ValuesToWriteComeFromTheRecord)
{
    MarlSound sound;
    sound.setProperty (metadata::description, "Desc");
    auto values = MetadataWriteBack::getMetadataValuesToWrite (&sound);
    // The keys come back in the order they were set, so this pins the order as well as the names.
    EXPECT_EQ (values.getAllKeys().joinIntoString ("|"),
               "bwav description|bwav originator|bwav originator ref|bwav origination date|bwav origination time|"
               "bwav time reference|bwav coding history|iXML");
    // The array ignores case when it looks up keys.
    EXPECT_EQ (values["BWAV DESCRIPTION"], "Desc");
    EXPECT_EQ (values["bwav time reference"], "0");
    EXPECT_TRUE (values["iXML"].contains ("<BWF_DESCRIPTION>Desc</BWF_DESCRIPTION>"));
    // Each call makes a fresh UUID, so two calls on an unchanged record differ in this value.
    EXPECT_NE (MetadataWriteBack::getMetadataValuesToWrite (&sound)["bwav originator ref"], values["bwav originator ref"]);
}

TEST_F (ToolsRequired, WriteSoundToDiskMarksTheRecordCleanOnTheMessageThread)
{
    // The thread that creates the MessageManager becomes the message thread. Deleting an earlier
    // instance makes sure that this is the test's own thread.
    juce::MessageManager::deleteInstance();
    auto* mm = juce::MessageManager::getInstance();
    auto f = bextWav (tmp.getChildFile ("d.wav"));

    auto sound = soundFor (f, "dirty one");
    sound.setProperty (metadata::dirty, 1);
    std::atomic<int> calls { 0 };
    std::atomic<bool> onMessageThread { false };

    // Off the message thread the callback is queued and not called directly, so it can run only
    // once the dispatch loop below turns. The worker is joined first, so its record is no longer
    // in use.
    std::thread worker ([&] {
        MetadataWriteBack::writeSoundToDiskIfDirty (sound, [&] (MarlSound copy) {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            EXPECT_EQ ((int) copy.getProperty (metadata::dirty), 0);
            ++calls;
        });
    });
    worker.join();
    // The record itself is marked clean by the worker as part of the call, before the queued
    // callback has run.
    EXPECT_EQ ((int) sound.getProperty (metadata::dirty), 0);
    // Runs the queue for 200 ms. The callback refers to local variables, so it must be delivered
    // before the test returns.
    mm->runDispatchLoopUntil (200);
    EXPECT_EQ (calls.load(), 1);
    EXPECT_TRUE (onMessageThread.load());
    EXPECT_EQ (bextOf (listWavChunks (f))["bwav description"], "dirty one");

    LogCapture log;
    MarlSound missing;
    missing.setProperty (metadata::filePath, tmp.getChildFile ("gone.wav").getFullPathName());
    missing.setProperty (metadata::dirty, 1);
    MetadataWriteBack::writeSoundToDiskIfDirty (missing, [&] (MarlSound) { ++calls; });
    // Two lines share this prefix: the one logged on entry and the one about the missing file.
    EXPECT_EQ (log.count ("MarlDatabase::writeSoundToDiskIfDirty"), 2);
    EXPECT_EQ (log.count ("-- file does not exist:"), 1);
    // Nothing was written, so the record stays dirty and the callback is not called: the count
    // remains at 1 from the first part.
    EXPECT_EQ ((int) missing.getProperty (metadata::dirty), 1);
    EXPECT_EQ (calls.load(), 1);
    juce::MessageManager::deleteInstance();
}

TEST_F (ToolsRequired, ConcurrentWriteBacksOfOneFileEachStartFromTheLastResult)
{
    auto f = bextWav (tmp.getChildFile ("c.wav"));
    auto before = listWavChunks (f);
    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };

    // Only writer 0 brings a picture. A writer that started from an older state of the file would
    // put back a version without the tag, so the ID3 chunk at the end shows that the rewrites ran
    // one after another, whatever their order.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&, i] {
            auto sound = soundFor (f, "writer " + juce::String (i));
            if (MetadataWriteBack::doMetadataReplacement (f, &sound, i == 0 ? pngPicture (tmp.getChildFile ("p.png")) : juce::File()))
                ++ok;
        });
    for (auto& t : threads)
        t.join();

    // A writer that finds the file in use has to wait for its turn and not give up, so all four
    // succeed.
    EXPECT_EQ (ok.load(), 4);
    auto after = listWavChunks (f);
    EXPECT_NE (findChunk (after, "ID3 "), nullptr); // the picture of the first writer survives the others
    EXPECT_EQ (findChunk (after, "data")->body, findChunk (before, "data")->body);
    EXPECT_EQ (findChunk (after, "LIST")->body, findChunk (before, "LIST")->body);
    EXPECT_TRUE (exiftoolReads (f));
}

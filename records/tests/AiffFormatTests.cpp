/*
 * Tests the chunk-keeping AIFF format on files built in memory: rewriting metadata, writing from
 * scratch, and opening or refusing unusual input. A typical rewrite test opens a file, calls
 * readWithChunkStorage, passes the reader's chunks to replaceMetadataInFile and then lists the
 * chunks of the result. Refusals show as a null reader or a false return, and the file is then
 * compared with what it was. Tests that need a file on disk put it in a ScratchFolder of their
 * own.
 */
#include "TestAudioFiles.h"
#include "formats/AiffAudioFormat.h"
#include "formats/AiffAudioFormatReader.h"
#include "formats/AiffAudioFormatWriter.h"

#include <gtest/gtest.h>

using namespace records::test;
using chunked::MetadataChunk;

namespace
{
// Gives null when the format refuses the file, so callers assert on the result before using it.
// The format takes over the stream and, because of the true argument, deletes it on refusal too.
std::unique_ptr<chunked::AiffAudioFormatReader> openAiff (const juce::File& f)
{
    chunked::AiffAudioFormat aiff;
    auto* r = aiff.createReaderFor (f.createInputStream().release(), true);
    return std::unique_ptr<chunked::AiffAudioFormatReader> (dynamic_cast<chunked::AiffAudioFormatReader*> (r));
}

// Puts the two 4-byte fields of a sound data chunk, offset and block size, both zero, before the
// samples. Sizes in these tests therefore count 8 bytes more than the samples alone.
juce::MemoryBlock ssnd (const juce::MemoryBlock& samples)
{
    juce::MemoryBlock b (8, true);
    b.append (samples.getData(), samples.getSize());
    return b;
}

// Reads the whole length in one call as floats, so files with different byte orders can be
// compared by value.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& r)
{
    juce::AudioBuffer<float> b ((int) r.numChannels, (int) r.lengthInSamples);
    r.read (&b, 0, (int) r.lengthInSamples, 0, true, true);
    return b;
}
} // namespace

// The sound data must end up last, behind the chunks that followed it and the added "iXML", with
// its bytes unchanged.
TEST (AiffRewrite, KeepsChunksAfterCommPadsOddOnesAndKeepsSamples)
{
    ScratchFolder tmp;
    // Two channels of 2 bytes for 250 frames, 1,000 bytes, which agrees with the common chunk
    // below.
    auto samples = noise (2 * 2 * 250);
    auto id3 = noise (20, 4);
    auto f = writeFile (tmp.getChildFile ("a.aiff"),
                        makeAiff ({ { "COMM", aiffCommon (2, 250, 16, 44100) }, { "NAME", text ("Drone") }, { "SSND", ssnd (samples) }, { "ID3 ", id3 } }));
    auto reader = openAiff (f);
    ASSERT_NE (reader, nullptr);
    reader->readWithChunkStorage (false);
    EXPECT_TRUE (reader->id3Data.isEmpty());
    reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("iXML"))->data = text ("<x/>!!");

    ASSERT_TRUE (chunked::AiffAudioFormat().replaceMetadataInFile (f, {}, &reader->chunks));
    auto out = listAiffChunks (f);
    EXPECT_EQ (idsOf (out).joinIntoString (","), "FORM,AIFF,COMM,NAME,ID3 ,iXML,SSND");
    EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8);
    // "Drone" has 5 bytes; the rewrite counts the pad byte in the size field, hence 6. The "iXML"
    // text is 6 bytes already and gets no pad.
    EXPECT_EQ (findChunk (out, "NAME")->sizeField, 6u);
    EXPECT_EQ (findChunk (out, "ID3 ")->body, id3);
    EXPECT_EQ (findChunk (out, "iXML")->sizeField, 6u);
    EXPECT_EQ (findChunk (out, "COMM")->body, aiffCommon (2, 250, 16, 44100));
    EXPECT_EQ (findChunk (out, "SSND")->body, ssnd (samples));
    // A temporary file left behind by the rewrite would show up here.
    EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("a.aiff"));
}

// The "sowt" type marks little-endian samples. The rewrite yields a plain AIFF, which is
// big-endian, so the sample bytes differ and only the decoded values can be compared.
TEST (AiffRewrite, AifcLittleEndianComesBackAsBigEndianAiffWithTheSameValues)
{
    ScratchFolder tmp;
    // Two channels of 3 bytes for 100 frames, 600 bytes.
    auto samples = noise (2 * 24 / 8 * 100);
    auto f = writeFile (tmp.getChildFile ("c.aif"),
                        makeAiff ({ { "FVER", bytes ({ (char) 0xa2, (char) 0x80, 0x51, 0x40 }) },
                                    { "COMM", aiffCommon (2, 100, 24, 48000, "sowt") },
                                    { "SSND", ssnd (samples) },
                                    { "NAME", text ("n") },
                                    { "MARK", bytes ({ 0, 0 }) },
                                    { "ID3 ", text ("ID3xx") },
                                    { "ANNO", text ("first") },
                                    { "ANNO", text ("second") } },
                                  "AIFC"));
    auto before = openAiff (f);
    ASSERT_NE (before, nullptr);
    auto original = readAll (*before);
    before->readWithChunkStorage (false);

    ASSERT_TRUE (chunked::AiffAudioFormat().replaceMetadataInFile (f, {}, &before->chunks));
    auto out = listAiffChunks (f);
    // The common chunk moves ahead of "FVER", and the chunks that stood behind the sound data move
    // before it, otherwise in their old order.
    EXPECT_EQ (idsOf (out).joinIntoString (","), "FORM,AIFF,COMM,FVER,NAME,MARK,ID3 ,ANNO,ANNO,SSND");
    // Chunks with the same id must neither be merged nor change places.
    EXPECT_EQ (findChunk (out, "ANNO", 0)->body.toString(), "first");
    EXPECT_EQ (findChunk (out, "ANNO", 1)->body.toString(), "second");

    auto after = openAiff (f);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->lengthInSamples, 100);
    auto rewritten = readAll (*after);
    // Exact equality is right here: both files hold the same 24-bit integers, converted to float
    // in the same way.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (rewritten.getSample (ch, i), original.getSample (ch, i));
}

TEST (AiffRewrite, RefusesUnsupportedAndBrokenFilesLeavingThemUnchanged)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
    };
    auto samples = noise (400);
    // The 400 sample bytes match the claims of the first case (50 frames of 8 bytes) and the third
    // (100 of 4), so those are refused for the sample type and the form type, not for a size. The
    // fourth claims 300 frames of 2 bytes, 600 in all, more than there is.
    const Case cases[] = {
        { "64-bit float aifc", makeAiff ({ { "COMM", aiffCommon (1, 50, 64, 48000, "fl64") }, { "SSND", ssnd (samples) } }, "AIFC") },
        { "compressed aifc", makeAiff ({ { "COMM", aiffCommon (1, 100, 16, 48000, "ima4") }, { "SSND", ssnd (samples) } }, "AIFC") },
        { "wrong form type", makeAiff ({ { "COMM", aiffCommon (1, 100, 32, 48000) }, { "SSND", ssnd (samples) } }, "WAVE") },
        { "ssnd shorter than comm says", makeAiff ({ { "COMM", aiffCommon (1, 300, 16, 48000) }, { "SSND", ssnd (samples) } }) },
        { "no ssnd", makeAiff ({ { "COMM", aiffCommon (1, 100, 16, 48000) } }) },
    };

    for (auto& c : cases)
    {
        ScratchFolder tmp;
        auto f = writeFile (tmp.getChildFile ("a.aif"), c.file);
        chunked::ChunkCollection chunks;
        // A chunk to add gives the rewrite real work, so an unchanged file means that it was
        // refused.
        chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("iXML"))->data = text ("<x/>");
        EXPECT_FALSE (chunked::AiffAudioFormat().replaceMetadataInFile (f, {}, &chunks)) << c.name;
        juce::MemoryBlock after;
        f.loadFileAsData (after);
        // Compares the whole file, so even a changed size field in the header would fail the test.
        EXPECT_EQ (after, c.file) << c.name;
        EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("a.aif")) << c.name;
    }
}

// The 54 bytes are 12 for the form header, 8 + 18 for the common chunk and 8 + 8 for the start of
// the sound data chunk.
TEST (AiffWriter, WriterWithoutChunksWritesThe54ByteHeaderAndSkipsWriterOwnedIds)
{
    chunked::ChunkCollection chunks;
    chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("COMM"))->data = text ("xx");
    chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("SSND"))->data = text ("xx");
    chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("fmt "))->data = text ("xx");
    // Left without data; an empty chunk must not be written either.
    chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("empt"));

    // Without a collection, and with one that holds nothing writable, the output must have the
    // same layout.
    for (auto* collection : { (chunked::ChunkCollection*) nullptr, &chunks })
    {
        juce::MemoryBlock result;
        {
            // The writer owns the stream, and the block has its final content and size only once
            // both are destroyed, so this scope must close before the result is used.
            chunked::AiffAudioFormatWriter w (new juce::MemoryOutputStream (result, false), 44100, 1, 8, {}, collection);
            int sample = 0x40000000;
            // Samples are passed as 32-bit integers with the value in the top bits, whatever the
            // file's depth; the null ends the channel list.
            const int* channels[] = { &sample, nullptr };
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE (w.write (channels, 1));
        }
        ScratchFolder tmp;
        auto f = writeFile (tmp.getChildFile ("w.aif"), result);
        auto out = listAiffChunks (f);
        EXPECT_EQ (idsOf (out).joinIntoString (","), "FORM,AIFF,COMM,SSND");
        EXPECT_EQ (f.getSize(), 54 + 4); // three sample bytes and a pad byte
        // Counts the 8 bytes before the samples, the 3 samples and the pad byte.
        EXPECT_EQ (findChunk (out, "SSND")->sizeField, 12u);
        EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8);
    }
}

// A reader that never had readWithChunkStorage called still offers the iXML text among its
// metadata values, while its chunk collection stays empty.
TEST (AiffReader, ReportsIxmlWithoutChunkStorage)
{
    ScratchFolder tmp;
    auto f = writeFile (tmp.getChildFile ("a.aiff"),
                        makeAiff ({ { "COMM", aiffCommon (1, 10, 16, 44100) }, { "iXML", text ("<BWFXML/>") }, { "SSND", ssnd (noise (20)) } }));
    auto reader = openAiff (f);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["iXML"], "<BWFXML/>");
    EXPECT_TRUE (reader->chunks.isEmpty());
}

// Float samples must not pass through integers on the way, which would clip values beyond full
// scale. The file therefore stays an AIFC with the same common chunk, unlike the little-endian
// integer file above.
TEST (AiffRewrite, FloatAifcKeepsItsFormAndSamplesBitForBit)
{
    ScratchFolder tmp;
    juce::MemoryOutputStream floats;
    // 200 interleaved values make 100 frames of two channels.
    for (int i = 0; i < 200; ++i)
    {
        const float value = (i % 3 == 0 ? 1.75f : -2.5f) * (float) i / 100.0f; // beyond full scale on purpose
        juce::uint32 bits;
        // Copies the bit pattern, as the stream needs an integer to write the float's bytes in
        // big-endian order.
        std::memcpy (&bits, &value, 4);
        floats.writeIntBigEndian ((int) bits);
    }
    auto common = aiffCommon (2, 100, 32, 48000, "fl32");
    auto f = writeFile (tmp.getChildFile ("f.aifc"),
                        makeAiff ({ { "FVER", bytes ({ (char) 0xa2, (char) 0x80, 0x51, 0x40 }) }, { "COMM", common }, { "SSND", ssnd (floats.getMemoryBlock()) } }, "AIFC"));
    auto reader = openAiff (f);
    ASSERT_NE (reader, nullptr);
    reader->readWithChunkStorage (false);
    reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("iXML"))->data = text ("<BWFXML/>!");

    ASSERT_TRUE (chunked::AiffAudioFormat().replaceMetadataInFile (f, {}, &reader->chunks));
    auto out = listAiffChunks (f);
    EXPECT_EQ (idsOf (out).joinIntoString (","), "FORM,AIFC,COMM,FVER,iXML,SSND");
    EXPECT_EQ (findChunk (out, "COMM")->body, common);
    EXPECT_EQ (findChunk (out, "SSND")->body, ssnd (floats.getMemoryBlock()));
    EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8);

    auto after = openAiff (f);
    ASSERT_NE (after, nullptr);
    EXPECT_TRUE (after->usesFloatingPointData);
    auto samples = readAll (*after);
    // Frame 99 of the first channel is value 198 of the loop. 198 divides by 3, so it was written
    // as 1.75 * 1.98 = 3.465, well above full scale.
    EXPECT_FLOAT_EQ (samples.getSample (0, 99), 1.75f * 198.0f / 100.0f);
}

// Counts inside marker and comment chunks must be checked against the bytes really there before
// the library loops over them.
TEST (AiffReader, MarkerAndCommentCountsBeyondTheChunkOrTheFileAreNotHandedToTheLibrary)
{
    // The count says 65,535 markers, but only 8 bytes follow it.
    auto mark = bytes ({ (char) 0xff, (char) 0xff, 0, 1, 0, 0, 0, 0, 0, 0 });
    auto file = makeAiff ({ { "COMM", aiffCommon (1, 10, 16, 44100) }, { "MARK", mark }, { "SSND", ssnd (noise (20)) } });
    chunked::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (new juce::MemoryInputStream (file, false), true));
    EXPECT_EQ (reader, nullptr);

    // A last comment chunk whose size covers its 57,158 comments but whose
    // file ends after 8 bytes of them: the library would make and sort
    // 171,474 metadata values out of nothing.
    auto cut = makeAiff ({ { "COMM", aiffCommon (1, 10, 16, 44100) }, { "SSND", ssnd (noise (20)) }, { "COMT", bytes ({ (char) 0xdf, 0x46, 0, 0, 0, 0, 0, 0 }) } });
    // The last chunk is 4 bytes of id, 4 of size and 8 of data, so its size field starts 12 bytes
    // before the end.
    auto* comtSize = static_cast<juce::uint8*> (cut.getData()) + cut.getSize() - 12;
    ASSERT_EQ (comtSize[3], 8);
    // The size becomes 0x00080001, 524,289 bytes. A comment takes at least 8 bytes, so 57,158 of
    // them need 457,266 with the count: the chunk size alone looks plausible, and only the file's
    // end gives it away.
    comtSize[1] = 0x08;
    comtSize[3] = 0x01;
    reader.reset (aiff.createReaderFor (new juce::MemoryInputStream (cut, false), true));
    EXPECT_EQ (reader, nullptr);

    // One marker whose count agrees with its data: 2 bytes of count, 2 of id, 4 of position and a
    // one-letter name behind its length byte. It shows that the check lets proper chunks through.
    auto fine = makeAiff ({ { "COMM", aiffCommon (1, 10, 16, 44100) }, { "MARK", bytes ({ 0, 1, 0, 1, 0, 0, 0, 0, 1, 'a' }) }, { "SSND", ssnd (noise (20)) } });
    reader.reset (aiff.createReaderFor (new juce::MemoryInputStream (fine, false), true));
    EXPECT_NE (reader, nullptr);
}

// Each refused file has one defect in or around its common chunk; the loop at the end proves that
// ordinary depths still open.
TEST (AiffReader, CommonChunksTheLibraryCannotDecodeAreRefusedBeforeItSeesThem)
{
    juce::MemoryBlock fuzzInput;
    juce::File (HARKWELL_RECORDS_FIXTURES).getChildFile ("aiff/fuzz-truncated-comm.aiff").loadFileAsData (fuzzInput);
    ASSERT_EQ (fuzzInput.getSize(), 35u);

    // Takes the block by value, so the caller's data keeps its full size.
    auto cutAfter = [] (juce::MemoryBlock file, size_t size) {
        file.setSize (size);
        return file;
    };

    // 8,000 bytes are enough even for the widest frame below, 2000 channels of 3 bytes or 6,000
    // bytes, so that case is refused for its width and not for missing samples.
    const auto samples = ssnd (noise (8000));
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
    };
    // The second case keeps the form header (12), the chunk header (8) and 15 of the 18 common
    // bytes. The third leaves 10 bytes, which ends inside the sample rate. In the last case the
    // first common chunk is fine, so checking that one alone would let the file through.
    const Case cases[] = {
        { "form ends before a cut common chunk (fuzz input)", fuzzInput },
        { "common chunk cut by the end of the file",
          cutAfter (makeAiff ({ { "COMM", aiffCommon (2, 441, 16, 44100) } }), 12 + 8 + 15) },
        { "common chunk shorter than its fields",
          makeAiff ({ { "COMM", cutAfter (aiffCommon (1, 10, 16, 44100), 10) }, { "SSND", samples } }) },
        { "no common chunk", makeAiff ({ { "SSND", samples } }) },
        { "no channels", makeAiff ({ { "COMM", aiffCommon (0, 10, 16, 44100) }, { "SSND", samples } }) },
        { "frame wider than the decode buffer", makeAiff ({ { "COMM", aiffCommon (2000, 1, 24, 44100) }, { "SSND", samples } }) },
        { "absurd sample size", makeAiff ({ { "COMM", aiffCommon (2, 441, 63760, 44100) }, { "SSND", samples } }) },
        { "zero bits", makeAiff ({ { "COMM", aiffCommon (1, 10, 0, 44100) }, { "SSND", samples } }) },
        { "4 bits", makeAiff ({ { "COMM", aiffCommon (1, 10, 4, 44100) }, { "SSND", samples } }) },
        { "12 bits", makeAiff ({ { "COMM", aiffCommon (1, 10, 12, 44100) }, { "SSND", samples } }) },
        { "20 bits", makeAiff ({ { "COMM", aiffCommon (1, 10, 20, 44100) }, { "SSND", samples } }) },
        { "64-bit integers", makeAiff ({ { "COMM", aiffCommon (1, 10, 64, 44100) }, { "SSND", samples } }) },
        { "a second common chunk the library would take",
          makeAiff ({ { "COMM", aiffCommon (1, 10, 16, 44100) }, { "COMM", aiffCommon (2, 10, 50000, 44100) }, { "SSND", samples } }) },
    };

    chunked::AiffAudioFormat aiff;

    for (auto& c : cases)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (new juce::MemoryInputStream (c.file, false), true));
        EXPECT_EQ (reader, nullptr) << c.name;
    }

    // The accepted depths. At most 2 channels * 10 frames * 4 bytes = 80 bytes are needed, so the
    // samples suffice for all four.
    for (int bits : { 8, 16, 24, 32 })
    {
        auto file = makeAiff ({ { "COMM", aiffCommon (2, 10, bits, 44100) }, { "SSND", samples } });
        std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (new juce::MemoryInputStream (file, false), true));
        ASSERT_NE (reader, nullptr) << bits;
        EXPECT_EQ (reader->lengthInSamples, 10) << bits;
    }
}

// Frames outside the stored samples must read as silence, whether they lie before the start, in
// the next chunk or past the end of the file.
TEST (AiffReader, SampleReadsNeverLeaveTheSoundDataChunkOrTheFile)
{
    // Mono 16-bit frames of 0x4000 (0.5). The "COMM" chunk claims 1,000
    // frames; the library's own reader would take the 8 bytes after the
    // samples for 4 more frames.
    juce::MemoryBlock frames;
    for (int i = 0; i < 10; ++i)
        frames.append ("\x40\x00", 2);

    auto followed = makeAiff ({ { "COMM", aiffCommon (1, 1000, 16, 44100) }, { "SSND", ssnd (frames) }, { "NAME", text ("\x7f\x7f\x7f\x7f\x7f\x7f") } });

    // The chunk announces 100 frames; the file ends after 10 of them.
    auto cut = makeAiff ({ { "COMM", aiffCommon (1, 100, 16, 44100) }, { "SSND", ssnd (frames) } });
    // Skips the form header, the common chunk's header and data, and the sound data id, 42 bytes,
    // to reach the size field. The assertion on its low byte, 28, guards this arithmetic.
    auto* ssndSize = static_cast<juce::uint8*> (cut.getData()) + 12 + 8 + 18 + 4;
    ASSERT_EQ (ssndSize[3], 8 + 20);
    // 208 bytes announce 100 frames of 2 bytes behind the 8 leading bytes; the value still fits
    // the low byte.
    ssndSize[3] = 8 + 200;

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        juce::int64 length;
    };
    // In the first file the chunk size limits the length to 10. In the second the chunk claims 100
    // frames, so the length stays 100 although only 10 can be read.
    const Case cases[] = { { "chunk followed by another", followed, 10 }, { "chunk cut by the end of the file", cut, 100 } };

    for (auto& c : cases)
    {
        chunked::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (new juce::MemoryInputStream (c.file, false), true));
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->lengthInSamples, c.length) << c.name;

        // A read from -4 gives 4 silent frames, 10 of sound and 16 silent ones; from 6 it gives 4
        // of sound and 26 silent ones; from 50 it gives silence only.
        for (juce::int64 start : { (juce::int64) -4, (juce::int64) 0, (juce::int64) 6, (juce::int64) 50 })
        {
            juce::AudioBuffer<float> buffer (1, 30);
            buffer.clear();
            // The last slot lies past frame 9 for each start, so it must come back as 0. The odd
            // value proves that the reader writes the silence itself and does not merely leave the
            // cleared buffer alone.
            buffer.setSample (0, 29, 9.0f);
            reader->read (&buffer, 0, 30, start, true, true);

            for (int i = 0; i < 30; ++i)
            {
                const auto frame = start + i;
                EXPECT_EQ (buffer.getSample (0, i), frame >= 0 && frame < 10 ? 0.5f : 0.0f)
                    << c.name << ", frame " << frame;
            }
        }
    }
}

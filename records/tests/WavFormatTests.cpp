/*
 * Checks the chunk-aware WAV reader, metadata rewrite and writer, together with the broadcast
 * chunk builder, the per-file rewrite lock and the format registration. Most tests build a file
 * from chunks in a scratch folder, open or rewrite it, and then list the resulting chunks with the
 * test helpers, so that the written bytes are not judged by the reader under test. A freshly
 * opened reader has no stored chunks: readWithChunkStorage has to run before its collection is
 * edited and handed to replaceMetadataInFile.
 */
#include "TestAudioFiles.h"
#include "formats/BWAVChunk.h"
#include "formats/FileRewriteLock.h"
#include "formats/MetadataFormats.h"
#include "formats/WavAudioFormat.h"
#include "formats/WavAudioFormatReader.h"

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace records::test;
using chunked::MetadataChunk;

namespace
{
// The reader takes over the released stream, and the true flag has the stream deleted if opening
// fails. The result is null when the file is refused.
std::unique_ptr<chunked::WavAudioFormatReader> openWav (const juce::File& f)
{
    chunked::WavAudioFormat wav;
    auto* r = wav.createReaderFor (f.createInputStream().release(), true);
    return std::unique_ptr<chunked::WavAudioFormatReader> (dynamic_cast<chunked::WavAudioFormatReader*> (r));
}

/** Rewrites a file with its own stored chunks plus (optionally) a changed entry. */
bool rewriteWithOwnChunks (const juce::File& f, const char* id = nullptr, const juce::MemoryBlock& body = {})
{
    auto reader = openWav (f);
    if (reader == nullptr)
        return false;

    // With false the parse stores the chunks; with true it would fill only id3Data, and the
    // rewrite below would be handed a collection without the file's own entries.
    reader->readWithChunkStorage (false);
    if (id != nullptr)
        reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString (id))->data = body;

    return chunked::WavAudioFormat().replaceMetadataInFile (f, {}, &reader->chunks);
}
} // namespace

TEST (WavReader, FreshReaderHasIxmlValueButNoChunks)
{
    ScratchFolder tmp;
    // The iXML body is 22 bytes of UTF-8 text plus the literal's terminating null. That makes 23,
    // an odd size that also draws a pad byte, and the value expected below ends before the null.
    auto f = writeFile (tmp.getChildFile ("a.wav"),
                        makeWav ({ { "fmt ", wavFormat (1, 48000, 16) }, { "iXML", juce::MemoryBlock ("<BWFXML>Caf\xc3\xa9</BWFXML>", 23) }, { "ID3 ", bytes ({ 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0 }) }, { "data", noise (200) } }));
    auto reader = openWav (f);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 100);
    EXPECT_EQ (reader->metadataValues["iXML"], juce::String (juce::CharPointer_UTF8 ("<BWFXML>Caf\xc3\xa9</BWFXML>")));
    EXPECT_TRUE (reader->chunks.isEmpty());
    EXPECT_TRUE (reader->id3Data.isEmpty());
}

TEST (WavReader, TheLibraryReaderStepsOverTheIxmlChunkItNeedNotParse)
{
    // The iXML text is ours to read; the library's reader only steps over it,
    // so its walk still finds what lies behind (the INFO list, the samples)
    // and it adds none of the keys it would have parsed out of it.
    juce::MemoryBlock info ("INFO", 4);
    info.append ("INAM", 4);
    info.append (bytes ({ 6, 0, 0, 0 }).getData(), 4);
    info.append ("Title\0", 6);
    // The trailing "!" brings the text to 83 bytes. The odd size forces a pad byte, which the step
    // over the chunk has to count or the LIST behind it would be missed.
    const juce::String ixml ("<BWFXML><IXML_VERSION>1.5</IXML_VERSION><ASWG><project>P</project></ASWG></BWFXML>!");

    struct Case
    {
        const char* name;
        juce::MemoryBlock ixmlBody;
    };
    for (const auto& c : { Case { "odd-sized text", text (ixml) }, Case { "empty chunk", {} } })
    {
        ScratchFolder tmp;
        auto f = writeFile (tmp.getChildFile ("a.wav"), makeWav ({ { "fmt ", wavFormat (1, 48000, 16) }, { "iXML", c.ixmlBody }, { "LIST", info }, { "data", noise (200) } }));
        auto reader = openWav (f);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->lengthInSamples, 100) << c.name;
        EXPECT_EQ (reader->metadataValues["INAM"], "Title") << c.name;
        EXPECT_FALSE (reader->metadataValues.containsKey ("IXML_VERSION")) << c.name;
        EXPECT_FALSE (reader->metadataValues.containsKey ("project")) << c.name;
        // A missing key also reads as an empty string, so for the empty chunk this does not tell
        // an absent value from an empty one.
        EXPECT_EQ (reader->metadataValues["iXML"], c.ixmlBody.isEmpty() ? juce::String() : ixml) << c.name;

        juce::AudioBuffer<float> samples (1, 100);
        ASSERT_TRUE (reader->read (&samples, 0, 100, 0, true, false)) << c.name;
        // The data is noise, so a silent buffer would mean that the samples were not found.
        EXPECT_NE (samples.getMagnitude (0, 100), 0.0f) << c.name;
    }
}

TEST (WavReader, StoringParseKeepsEveryChunkInFileOrderWithRepeatedIds)
{
    ScratchFolder tmp;
    // The lengths are given explicitly because the literals contain nulls: 4 + 4 + 4 + 4 = 16
    // bytes for each of the two lists.
    auto info = juce::MemoryBlock ("INFOISFT\x04\0\0\0abc\0", 16);
    auto adtl = juce::MemoryBlock ("adtllabl\x04\0\0\0\x01\0\0\0", 16);
    auto f = writeFile (tmp.getChildFile ("a.wav"),
                        makeWav ({ { "bext", noise (602, 3) }, { "fmt ", wavFormat (2, 44100, 24) }, { "LIST", info }, { "data", noise (600) }, { "LIST", adtl }, { "ID3 ", text ("ID3tag") } }));
    auto reader = openWav (f);
    ASSERT_NE (reader, nullptr);
    reader->readWithChunkStorage (false);

    auto& c = reader->chunks;
    ASSERT_EQ (c.size(), 6);
    const char* expected[] = { "bext", "fmt ", "LIST", "data", "LIST", "ID3 " };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (MetadataChunk::idToString (c[i].name), expected[i]);

    EXPECT_EQ (c[2].data, info);
    EXPECT_EQ (c[4].data, adtl);
    EXPECT_TRUE (c[3].data.isEmpty()); // samples stay in the file
    EXPECT_EQ (reader->id3Data.toString(), "ID3tag");
}

TEST (WavReader, Id3OnlyParseFillsOnlyTheId3BlockAndIgnoresLowerCaseId3)
{
    ScratchFolder tmp;
    auto upper = writeFile (tmp.getChildFile ("u.wav"),
                            makeWav ({ { "fmt ", wavFormat (1, 8000, 8) }, { "data", noise (10) }, { "ID3 ", text ("tag!") } }));
    auto lower = writeFile (tmp.getChildFile ("l.wav"),
                            makeWav ({ { "fmt ", wavFormat (1, 8000, 8) }, { "data", noise (10) }, { "id3 ", text ("tag!") } }));

    auto r1 = openWav (upper);
    r1->readWithChunkStorage (true);
    EXPECT_TRUE (r1->chunks.isEmpty());
    EXPECT_EQ (r1->id3Data.toString(), "tag!");

    auto r2 = openWav (lower);
    r2->readWithChunkStorage (true);
    // Chunk ids are compared with their case, so "id3 " does not count as an ID3 tag.
    EXPECT_TRUE (r2->id3Data.isEmpty());
}

TEST (WavRewrite, KeepsEveryOtherChunkBetweenFmtAndDataAndTheSamplesBitForBit)
{
    ScratchFolder tmp;
    auto samples = noise (6 * 500);
    auto bext = noise (610, 9);
    auto list1 = juce::MemoryBlock ("INFOINAM\x06\0\0\0title\0", 18);
    auto list2 = juce::MemoryBlock ("adtlnote\x08\0\0\0\x01\0\0\0ab\0\0", 20);
    auto f = writeFile (tmp.getChildFile ("a.wav"),
                        makeWav ({ { "bext", bext }, { "fmt ", wavFormat (2, 48000, 24) }, { "data", samples }, { "LIST", list1 }, { "LIST", list2 } }));

    ASSERT_TRUE (rewriteWithOwnChunks (f, "iXML", text ("<BWFXML/>!"))); // 10 bytes

    auto out = listWavChunks (f);
    // The two LIST chunks stood behind the samples and now come before them, in their old order.
    // The new entry goes after the stored ones, and "data" ends the file.
    EXPECT_EQ (idsOf (out).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,bext,LIST,LIST,iXML,data");
    EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8);
    EXPECT_EQ (findChunk (out, "JUNK")->sizeField, 52u);
    EXPECT_EQ (findChunk (out, "fmt ")->body, wavFormat (2, 48000, 24));
    EXPECT_EQ (findChunk (out, "bext")->body, bext);
    EXPECT_EQ (findChunk (out, "LIST", 0)->body, list1);
    EXPECT_EQ (findChunk (out, "LIST", 1)->body, list2);
    EXPECT_EQ (findChunk (out, "data")->body, samples);
    EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("a.wav"));
}

TEST (WavRewrite, PadsOddEntriesAndWritesInstWithItsSevenByteSize)
{
    ScratchFolder tmp;
    auto f = writeFile (tmp.getChildFile ("a.wav"), makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "data", noise (40) } }));
    auto reader = openWav (f);
    reader->readWithChunkStorage (false);

    reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("odd1"))->data = text ("12345");
    reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("inst"))->data = bytes ({ 60, 0, 0, 0, 127, 0, 127 });
    reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("JUNK"))->data = text ("xx");
    // Created without data and left empty, so the rewrite writes no chunk for it. The "JUNK" entry
    // above and the bogus "fmt " below are not written either: the output has the rewrite's own
    // JUNK and the format the file already had.
    reader->chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("empt"));
    reader->chunks.getChunkWithName (MetadataChunk::idFromString ("fmt "))->data = text ("bogus fmt");

    ASSERT_TRUE (chunked::WavAudioFormat().replaceMetadataInFile (f, {}, &reader->chunks));
    auto out = listWavChunks (f);
    EXPECT_EQ (idsOf (out).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,odd1,inst,data");
    EXPECT_EQ (findChunk (out, "odd1")->sizeField, 6u);
    // Unlike "odd1", whose size field grows from 5 to 6, "inst" keeps its true size of 7. Its pad
    // byte stays uncounted, and the listing has to step over it to find "data".
    EXPECT_EQ (findChunk (out, "inst")->sizeField, 7u);
    // The padding is applied to the caller's collection itself, so the entry is longer after the
    // call than the text put in.
    EXPECT_EQ (reader->chunks.getChunkWithName (MetadataChunk::idFromString ("odd1"))->data.getSize(), 6u);
    EXPECT_EQ (findChunk (out, "fmt ")->body, wavFormat (1, 44100, 16));
    EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8);
}

TEST (WavRewrite, KeepsIntegerAndFloatSampleFormatsAndTheChannelMask)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock fmt;
        int frameBytes;
    };
    const Case cases[] = {
        { "int32", wavFormat (2, 48000, 32, 1), 8 },
        { "float32", wavFormat (2, 48000, 32, 3), 8 },
        { "8bit", wavFormat (1, 22050, 8, 1), 1 },
        { "ext51side", wavFormatExtensible (6, 48000, 24, 0x60f, false), 18 },
        { "extFloatQuad", wavFormatExtensible (4, 96000, 32, 0x33, true), 16 },
        { "plain3ch", wavFormat (3, 48000, 16, 1), 6 },
    };

    for (auto& c : cases)
    {
        ScratchFolder tmp;
        // An odd frame count makes the 8-bit mono case 301 bytes long, so that case also covers
        // the pad byte after "data", which the RIFF size checked below has to include.
        auto samples = noise ((size_t) c.frameBytes * 301);
        auto f = writeFile (tmp.getChildFile ("a.wav"), makeWav ({ { "fmt ", c.fmt }, { "data", samples } }));
        ASSERT_TRUE (rewriteWithOwnChunks (f, "iXML", text ("<x/>"))) << c.name;

        auto out = listWavChunks (f);
        EXPECT_EQ (findChunk (out, "fmt ")->body, c.fmt) << c.name;
        // JUNK makes up for the length of "fmt ": 28 + 40 and 52 + 16 are both 68, so what follows
        // starts at the same offset with either format.
        EXPECT_EQ (findChunk (out, "JUNK")->sizeField, c.fmt.getSize() == 40 ? 28u : 52u) << c.name;
        EXPECT_EQ (findChunk (out, "data")->body, samples) << c.name;
        EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8) << c.name;
    }
}

TEST (WavRewrite, RefusesUnsupportedOrIncompleteFilesAndLeavesThemByteIdentical)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
    };
    auto hugeJunk = makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "data", noise (100) } });
    // a chunk ahead of "data" whose size runs past the end of the file
    juce::MemoryOutputStream cut;
    {
        auto good = makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "LIST", text ("INFO") }, { "data", noise (100) } });
        cut.write (good.getData(), good.getSize());
        auto* p = static_cast<char*> (const_cast<void*> (cut.getData()));
        juce::uint32 big = 0x7ffffff0;
        // The offset is the 12-byte file header, the 8-byte "fmt " header, its 16-byte body and
        // the 4-byte LIST id, 40 in all. The write goes straight into the stream's buffer, which
        // getMemoryBlock copies later.
        std::memcpy (p + 12 + 8 + 16 + 4, &big, 4); // size field of LIST
    }
    juce::MemoryBlock truncatedData = makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "data", noise (100) } });
    // Leaves 80 of the 100 sample bytes while the size field still claims 100.
    truncatedData.setSize (truncatedData.getSize() - 20);

    const Case cases[] = {
        { "20bit", makeWav ({ { "fmt ", wavFormat (2, 44100, 20) }, { "data", noise (100) } }) },
        { "64bit float", makeWav ({ { "fmt ", wavFormat (1, 44100, 64, 3) }, { "data", noise (80) } }) },
        { "adpcm", makeWav ({ { "fmt ", wavFormat (1, 44100, 4, 2) }, { "data", noise (80) } }) },
        { "no data", makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "LIST", text ("INFO") } }) },
        { "chunk past end before data", cut.getMemoryBlock() },
        { "data cut short", truncatedData },
        { "not a wav", text ("hello, this is not a RIFF file at all") },
    };

    for (auto& c : cases)
    {
        ScratchFolder tmp;
        auto f = writeFile (tmp.getChildFile ("a.wav"), c.file);
        // Filled by hand rather than from a reader, because a refused file may give no reader to
        // take chunks from.
        chunked::ChunkCollection chunks;
        chunks.getOrCreateChunkWithName (MetadataChunk::idFromString ("iXML"))->data = text ("<x/>");

        EXPECT_FALSE (chunked::WavAudioFormat().replaceMetadataInFile (f, {}, &chunks)) << c.name;
        juce::MemoryBlock after;
        f.loadFileAsData (after);
        EXPECT_EQ (after, c.file) << c.name;
        EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("a.wav")) << c.name;
    }
}

TEST (WavRewrite, FailureToCreateTheTemporaryFileLeavesTheOriginal)
{
    ScratchFolder tmp;
    auto original = makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "data", noise (100) } });
    auto f = writeFile (tmp.getChildFile ("ro/a.wav"), original);
    // Not recursive: the permissions of a.wav itself stay as they are, and what the folder forbids
    // is creating a new file beside it.
    f.getParentDirectory().setReadOnly (true);
    chunked::ChunkCollection chunks;
    // As an unprivileged user, for whom the read-only folder binds.
    const auto dropped = harkwell::test::runUnprivileged ([&] { EXPECT_FALSE (chunked::WavAudioFormat().replaceMetadataInFile (f, {}, &chunks)); });
    EXPECT_TRUE (dropped.isEmpty()) << dropped;
    f.getParentDirectory().setReadOnly (false);
    EXPECT_EQ (fileNamesIn (f.getParentDirectory()), juce::StringArray ("a.wav"));
    juce::MemoryBlock after;
    f.loadFileAsData (after);
    EXPECT_EQ (after, original);
}

TEST (WavWriter, CreateWriterForWritesNoMetadataChunk)
{
    juce::MemoryOutputStream* raw = nullptr;
    juce::MemoryBlock result;
    {
        // The stream writes into result, which has its final size only once the stream is
        // destroyed. The writer owns the stream, so this scope must close before result is used.
        auto stream = std::make_unique<juce::MemoryOutputStream> (result, false);
        raw = stream.get();
        juce::StringPairArray meta;
        meta.set ("bwav description", "ignored");
        std::unique_ptr<juce::AudioFormatWriter> w (chunked::WavAudioFormat().createWriterFor (stream.release(), 48000, 2, 16, meta, 0));
        ASSERT_NE (w, nullptr);
        juce::AudioBuffer<float> buffer (2, 100);
        buffer.clear();
        buffer.setSample (0, 10, 0.5f);
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (buffer, 0, 100));
    }
    juce::ignoreUnused (raw);
    ScratchFolder tmp;
    auto f = writeFile (tmp.getChildFile ("w.wav"), result);
    auto out = listWavChunks (f);
    // A "bext" here would mean that the description passed in above had been written.
    EXPECT_EQ (idsOf (out).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,data");
    // 100 frames of 2 channels at 2 bytes each.
    EXPECT_EQ (findChunk (out, "data")->sizeField, 400u);
    EXPECT_EQ (out[0].sizeField, (juce::uint32) f.getSize() - 8);

    auto reader = openWav (f);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, 100);
    reader->read (&back, 0, 100, 0, true, true);
    // One 16-bit step is 1/32768, about 0.00003, so the tolerance allows roughly three steps of
    // rounding.
    EXPECT_NEAR (back.getSample (0, 10), 0.5f, 1.0e-4f);
}

TEST (WavWriter, ThreeChannelLayoutGetsExtensibleFormatWithItsMask)
{
    juce::MemoryBlock result;
    {
        std::unique_ptr<juce::AudioFormatWriter> w (chunked::WavAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (result, false), 48000, juce::AudioChannelSet::createLCR(), 24, {}, 0));
        // No samples are written; destroying the writer at the end of the scope must still leave a
        // complete header.
        ASSERT_NE (w, nullptr);
    }
    ScratchFolder tmp;
    auto out = listWavChunks (writeFile (tmp.getChildFile ("w.wav"), result));
    EXPECT_EQ (findChunk (out, "JUNK")->sizeField, 28u);
    auto& fmt = findChunk (out, "fmt ")->body;
    ASSERT_EQ (fmt.getSize(), 40u);
    juce::uint32 mask = 0;
    // The mask follows the 16 basic bytes, the 2-byte extension size and the 2-byte valid bit
    // count, hence offset 20. Left, right and centre are the three lowest bits, 0x7.
    std::memcpy (&mask, static_cast<const char*> (fmt.getData()) + 20, 4);
    EXPECT_EQ (mask, 0x7u);
}

TEST (BWAVChunk, BuildsTheBroadcastWaveLayoutThatJuceReads)
{
    juce::StringPairArray values;
    values.set ("bwav description", "Door slam");
    values.set ("bwav originator", "Harkwell");
    // 32 characters fill the field completely, leaving no room for a terminating null.
    values.set ("bwav originator ref", "0123456789abcdef0123456789abcdef");
    values.set ("bwav origination date", "2026-12-16");
    values.set ("bwav origination time", "04:05:06");
    // Larger than 32 bits can hold, so the high half of the time reference has to survive too.
    values.set ("bwav time reference", "5000000000");
    values.set ("bwav coding history", "A=PCM,F=48000");

    auto body = chunked::BWAVChunk::createFrom (values);
    EXPECT_EQ (body.getSize() % 4, 0u);
    // The fixed part is 602 bytes and the history 13 plus a null. That is 616, already a multiple
    // of 4, so the rounding adds nothing here.
    EXPECT_EQ (body.getSize(), (size_t) ((602 + 1 + 13 + 3) & ~3));

    ScratchFolder tmp;
    auto f = writeFile (tmp.getChildFile ("b.wav"), makeWav ({ { "bext", body }, { "fmt ", wavFormat (1, 48000, 16) }, { "data", noise (10) } }));
    auto reader = openWav (f);
    ASSERT_NE (reader, nullptr);
    for (auto& key : values.getAllKeys())
        EXPECT_EQ (reader->metadataValues[key], values[key]) << key;

    EXPECT_TRUE (chunked::BWAVChunk::createFrom ({}).isEmpty());
}

TEST (FileRewriteLock, SerialisesRewritesOfOneFileOnly)
{
    ScratchFolder tmp;
    auto a = tmp.getChildFile ("a.wav");
    auto b = tmp.getChildFile ("b.wav");
    std::atomic<bool> sameFileDone { false }, otherFileDone { false };

    auto holder = std::make_unique<chunked::FileRewriteLock> (a);
    std::thread sameFile ([&] { chunked::FileRewriteLock l (a); sameFileDone = true; });
    std::thread otherFile ([&] { chunked::FileRewriteLock l (b); otherFileDone = true; });
    // With one lock shared by all files this join would not return, as the holder still has its
    // lock on a.
    otherFile.join();
    // Gives the waiting thread time to get through if the lock failed to hold it. A slow start of
    // that thread cannot make the check below fail.
    juce::Thread::sleep (50);
    EXPECT_TRUE (otherFileDone.load());
    EXPECT_FALSE (sameFileDone.load());
    // Must come before the join, which would otherwise wait for a thread that waits for this lock.
    holder.reset();
    sameFile.join();
    EXPECT_TRUE (sameFileDone.load());
}

TEST (WavRewrite, ConcurrentRewritesOfOneFileLeaveAWellFormedFile)
{
    ScratchFolder tmp;
    auto samples = noise (4000);
    auto f = writeFile (tmp.getChildFile ("a.wav"), makeWav ({ { "fmt ", wavFormat (2, 48000, 16) }, { "data", samples } }));
    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };

    for (int i = 0; i < 6; ++i)
        threads.emplace_back ([&, i] {
            // The chunks are read before replaceMetadataInFile is called, so a thread may start
            // from a state that another has since replaced. The test therefore leaves open whose
            // number ends up in the file and asks only that each call succeeds and the result is
            // whole.
            if (rewriteWithOwnChunks (f, "iXML", text ("<BWFXML>" + juce::String (i) + "</BWFXML>")))
                ++ok;
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (ok.load(), 6);
    auto out = listWavChunks (f);
    // One iXML and one JUNK after six rewrites: neither piles up when a rewritten file is
    // rewritten again.
    EXPECT_EQ (idsOf (out).joinIntoString (","), "RIFF,WAVE,JUNK,fmt ,iXML,data");
    EXPECT_EQ (findChunk (out, "data")->body, samples);
    EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("a.wav"));
}

TEST (MetadataFormats, RegistersChunkAwareWavAndAiffInPlaceOfJuces)
{
    juce::AudioFormatManager manager;
    chunked::registerBasicFormats (manager);
    // JUCE's own WAV format would be found under this extension too, so the cast to the
    // chunk-aware base class is what tells them apart.
    EXPECT_NE (dynamic_cast<chunked::AudioFormat*> (manager.findFormatForFileExtension ("wav")), nullptr);
    EXPECT_NE (dynamic_cast<chunked::AudioFormat*> (manager.findFormatForFileExtension ("aif")), nullptr);
    EXPECT_NE (manager.findFormatForFileExtension ("flac"), nullptr);
    EXPECT_EQ (manager.getDefaultFormat()->getFormatName(), "WAV file");
}

TEST (WavReader, ChunksClaimingFarMoreThanTheFileAreNotHandedToTheLibrary)
{
    // A "bext" claiming 2 GB in a tiny file: the library's reader would try
    // to allocate and clear all of it.
    auto file = makeWav ({ { "fmt ", wavFormat (1, 44100, 16) }, { "bext", noise (64) }, { "data", noise (100) } });
    auto* p = static_cast<char*> (file.getData());
    const juce::uint32 huge = 0x7ffffff0;
    // Overwrites the size field of "bext" at offset 40, behind the file header, the whole "fmt "
    // chunk and the id.
    std::memcpy (p + 12 + 8 + 16 + 4, &huge, 4);

    chunked::WavAudioFormat wav;
    // The stream reads from file without copying it, so file has to outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (file, false), true));
    EXPECT_EQ (reader, nullptr);
}

TEST (WavReader, FramesWiderThanTheLibraryDecodeBufferAreRefusedRatherThanHang)
{
    // A frame is 3000 * 2 = 6000 bytes and the data holds exactly two, so the file is complete and
    // its width is the one thing to refuse. A decode buffer that cannot hold a whole frame would
    // yield zero frames per pass, and a loop over it would not advance.
    auto file = makeWav ({ { "fmt ", wavFormat (3000, 44100, 16) }, { "data", noise (12000) } });
    chunked::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (file, false), true));
    EXPECT_EQ (reader, nullptr);
}

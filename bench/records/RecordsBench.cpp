// Benchmarks of the metadata read path and of metadata write-back.
//
//   records_bench [--files N] [--megabytes M] [--keep]
//
// Prints files per second of our read path and of mediainfo (one process for
// all files), and the time of a write-back of an M-megabyte WAV next to a
// plain cp of it. Targets: reads at least 3x mediainfo's files per second,
// write-back within 1.5x of cp.

#include "DatabaseFieldNames.h"
#include "formats/BWAVChunk.h"
#include "formats/MetadataFormats.h"
#include "parsers/EmbeddedMetadata.h"
#include "parsers/FinderComment.h"
#include "parsers/ID3Tag.h"
#include "writeback/MetadataWriteBack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The clock is monotonic, so a change of the system time during a run cannot distort the result.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Appends one RIFF chunk: four id characters, a little-endian size, the body. An odd body gets a
// zero byte that the size leaves out: 501 bytes are recorded as 501 but take 502. Without it a
// reader would look for the next id one byte off.
void chunk (juce::MemoryOutputStream& out, const char* id, const void* data, size_t size)
{
    out.write (id, 4);
    out.writeInt ((int) size);
    out.write (data, size);
    if ((size & 1) != 0)
        out.writeByte (0);
}

juce::MemoryBlock id3Tag (int index)
{
    chunked::ChunkCollection frames;
    // An ID3 text frame begins with a text-encoding byte, hence the control character before the
    // title. The byte count used below leaves out the string's terminator, so the frame ends with
    // the last character.
    auto title = juce::String ("\x03") + "Take " + juce::String (index);
    frames.appendChunk (chunked::MetadataChunk::idFromString ("TIT2"))->data = juce::MemoryBlock (title.toRawUTF8(), title.getNumBytesAsUTF8());
    // 2,048 zero bytes, not a real image: they only give the tag the bulk of a small picture.
    juce::MemoryBlock picture (2048, true);
    frames.appendChunk (chunked::MetadataChunk::idFromString ("APIC"))->data = ID3Tag::createPictureFrame ("image/jpeg", picture);
    return ID3Tag::write (3, frames);
}

// Scene and take cycle with the index: 105 gives scene 5 and take 0. The scene is never empty,
// which the count of described files in main relies on.
juce::String ixmlDocument (int index)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>1.61</IXML_VERSION><PROJECT>Bench</PROJECT>"
           "<SCENE>"
           + juce::String (index % 100) + "</SCENE><TAKE>" + juce::String (index % 7) + "</TAKE><NOTE>generated</NOTE>"
                                                                                        "<TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT><TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>L</NAME></TRACK>"
                                                                                        "<TRACK><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>R</NAME></TRACK></TRACK_LIST>"
                                                                                        "<BEXT><BWF_DESCRIPTION>Generated sound "
           + juce::String (index) + "</BWF_DESCRIPTION></BEXT>"
                                    "<STEINBERG><ATTR_LIST><ATTR><TYPE>string</TYPE><NAME>MediaLibrary</NAME><VALUE>Bench Library</VALUE></ATTR>"
                                    "<ATTR><TYPE>string</TYPE><NAME>MediaCategoryPost</NAME><VALUE>Doors</VALUE></ATTR></ATTR_LIST></STEINBERG></BWFXML>\n";
}

/** One broadcast-wave file: bext, fmt, iXML, data, ID3; 16-bit stereo. */
void writeBwf (const juce::File& file, int index, int frames)
{
    juce::StringPairArray bext;
    bext.set ("bwav description", "Generated sound " + juce::String (index));
    bext.set ("bwav originator", "records_bench");
    bext.set ("bwav origination date", "2026-12-16");
    bext.set ("bwav origination time", "04:00:00");
    // Places each file one second after the one before it, in samples at 48 kHz. The product fits
    // an int up to index 44,739.
    bext.set ("bwav time reference", juce::String (index * 48000));
    bext.set ("bwav coding history", "A=PCM,F=48000,W=16,M=stereo");
    auto bextBody = chunked::BWAVChunk::createFrom (bext);

    // The 16-byte PCM format: format tag, channels, sample rate, bytes per second, bytes per
    // frame, bits per sample. A frame is 2 channels x 2 bytes = 4, so a second takes 48,000 x 4 =
    // 192,000 bytes; these values have to agree with each other and with the 4 bytes per frame of
    // the sample block.
    juce::MemoryOutputStream fmt;
    fmt.writeShort (1);
    fmt.writeShort (2);
    fmt.writeInt (48000);
    fmt.writeInt (48000 * 4);
    fmt.writeShort (4);
    fmt.writeShort (16);

    auto ixml = ixmlDocument (index);
    auto id3 = id3Tag (index);
    juce::MemoryBlock samples ((size_t) frames * 4, true);
    // Seeding with the index gives each file its own noise, and the same noise again on the next
    // run.
    juce::Random random (index);
    for (size_t i = 0; i < samples.getSize(); ++i)
        samples[i] = (char) random.nextInt (256);

    // The body is put together in memory first because the RIFF size precedes it in the file. That
    // size includes the "WAVE" id but not the 8 bytes of "RIFF" and the size field itself.
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    chunk (body, "bext", bextBody.getData(), bextBody.getSize());
    chunk (body, "fmt ", fmt.getData(), fmt.getDataSize());
    chunk (body, "iXML", ixml.toRawUTF8(), ixml.getNumBytesAsUTF8());
    chunk (body, "data", samples.getData(), samples.getSize());
    // The tag follows the samples, so a reader has to get past the data chunk to find it.
    chunk (body, "ID3 ", id3.getData(), id3.getSize());

    juce::FileOutputStream out (file);
    // A FileOutputStream on an existing file starts at its end; going back to 0 and truncating
    // replaces the old content instead of appending to it.
    out.setPosition (0);
    out.truncate();
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
}

// The output is discarded, so printing is not part of the time. The status is handed back for main
// to print, where a value other than 0 shows that the figure does not come from a normal run.
int runMediainfo (const juce::File& folder)
{
    auto command = "mediainfo '" + folder.getFullPathName() + "' > /dev/null 2>&1";
    return std::system (command.toRawUTF8());
}

int runCp (const juce::File& from, const juce::File& to, bool syncCopy = false)
{
    auto command = "cp '" + from.getFullPathName() + "' '" + to.getFullPathName() + "'";
    // With && the sync runs only after a successful copy, and its time is part of what the caller
    // measures.
    if (syncCopy)
        command << " && sync '" << to.getFullPathName() << "'";
    return std::system (command.toRawUTF8());
}

void writeLargeWav (const juce::File& file, int megabytes)
{
    juce::StringPairArray bext;
    bext.set ("bwav description", "Large file");
    bext.set ("bwav originator", "records_bench");
    auto bextBody = chunked::BWAVChunk::createFrom (bext);

    juce::FileOutputStream out (file, 1 << 20);
    out.setPosition (0);
    out.truncate();
    // Widened before the multiplication: in int, 2,048 megabytes would already overflow.
    const juce::uint64 sampleBytes = (juce::uint64) megabytes * 1024 * 1024;
    // The size is needed before the samples exist, so it is added up: "WAVE", then bext, fmt (16)
    // and LIST (20), each with an 8-byte header, then the data header and the samples. A chunk
    // added or resized below has to be changed here too. No padding is counted or written, so the
    // sum assumes an even bext body.
    const juce::uint64 riffSize = 4 + (8 + bextBody.getSize()) + (8 + 16) + (8 + 20) + 8 + sampleBytes;

    out.write ("RIFF", 4);
    // The size fields of a WAV hold 32 bits, and the cast keeps just those. Up to 4,095 megabytes
    // the sizes still fit.
    out.writeInt ((int) riffSize);
    out.write ("WAVE", 4);
    out.write ("bext", 4);
    out.writeInt ((int) bextBody.getSize());
    out << bextBody;
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    // 24-bit stereo: 2 channels x 3 bytes = 6 bytes per frame, 288,000 bytes per second.
    out.writeInt (48000 * 6);
    out.writeShort (6);
    out.writeShort (24);
    out.write ("LIST", 4);
    out.writeInt (20);
    // The 20 bytes are "INFO", "INAM", a little-endian 8 and eight bytes of text including two
    // zeros. The explicit length is needed because the zeros would end a C string.
    out.write ("INFOINAM\x08\0\0\0Large!\0\0", 20);
    out.write ("data", 4);
    out.writeInt ((int) sampleBytes);

    juce::MemoryBlock block (1 << 20);
    juce::Random random (7);
    // The samples are streamed in 1 MB blocks, so memory use does not grow with the file. The
    // total is a whole number of megabytes, so the last block ends exactly at the announced size.
    for (juce::uint64 written = 0; written < sampleBytes; written += block.getSize())
    {
        for (size_t i = 0; i < block.getSize(); i += 4)
            *reinterpret_cast<juce::uint32*> (static_cast<char*> (block.getData()) + i) = (juce::uint32) random.nextInt();
        out.write (block.getData(), block.getSize());
    }
}
} // namespace

int main (int argc, char** argv)
{
    int numFiles = 10000, megabytes = 100;
    bool keep = false;

    // An option that takes a value consumes the next argument with it; as the last argument,
    // without a value, it is ignored, and so are unknown words.
    for (int i = 1; i < argc; ++i)
    {
        juce::String arg (argv[i]);
        if (arg == "--files" && i + 1 < argc)
            numFiles = juce::String (argv[++i]).getIntValue();
        else if (arg == "--megabytes" && i + 1 < argc)
            megabytes = juce::String (argv[++i]).getIntValue();
        else if (arg == "--keep")
            keep = true;
    }

    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("records-bench-" + juce::Uuid().toString());
    auto folder = root.getChildFile ("bwf");
    folder.createDirectory();

    std::printf ("Generating %d BWF files (bext, iXML, ID3) in %s\n", numFiles, folder.getFullPathName().toRawUTF8());
    for (int i = 0; i < numFiles; ++i)
        writeBwf (folder.getChildFile ("sound_" + juce::String (i).paddedLeft ('0', 5) + ".wav"), i, 2400);

    // Directory order depends on the file system; sorting makes it the same for each run, and
    // names padded to five digits sort by number up to 99,999.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    files.sort();

    // Warm the page cache once for both readers.
    for (auto& file : files)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
    }

    // --- our read path: the scanner's steps for each file
    std::ostringstream sink;
    // Diagnostics written to std::cerr while reading go to a string, so terminal output does not
    // count in the time. The string is emptied after each file that was read, to keep it from
    // growing.
    auto* previousErr = std::cerr.rdbuf (sink.rdbuf());
    juce::AudioFormatManager manager;
    chunked::registerBasicFormats (manager);

    int described = 0;
    const auto readStart = Clock::now();
    for (auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        if (reader == nullptr)
            continue;

        juce::ValueTree tree ("Metadata Values");
        EmbeddedMetadata::apply (reader->metadataValues, tree);
        applyFinderComment (tree, file);
        // Each generated file has a scene, so this count should equal the number of files; a lower
        // one means that the read path was timed on less work than intended.
        described += tree.getProperty (metadata::scene).toString().isNotEmpty() ? 1 : 0;
        sink.str ({});
    }
    const auto readSeconds = secondsSince (readStart);
    // Has to be restored before `sink` is destroyed, or std::cerr would keep pointing to a buffer
    // that no longer exists.
    std::cerr.rdbuf (previousErr);

    const auto mediainfoStart = Clock::now();
    const int mediainfoStatus = runMediainfo (folder);
    const auto mediainfoSeconds = secondsSince (mediainfoStart);

    const double ours = files.size() / readSeconds;
    const double theirs = files.size() / mediainfoSeconds;
    std::printf ("read path : %d files in %.3f s = %.0f files/s (%d with iXML fields)\n", files.size(), readSeconds, ours, described);
    std::printf ("mediainfo : %d files in %.3f s = %.0f files/s (exit %d, one process)\n", files.size(), mediainfoSeconds, theirs, mediainfoStatus);
    std::printf ("ratio     : %.1fx mediainfo (target >= 3x): %s\n", ours / theirs, ours >= 3 * theirs ? "met" : "MISSED");

    // --- write-back of a large WAV against cp
    auto large = root.getChildFile ("large.wav");
    auto copy = root.getChildFile ("copy.wav");
    std::printf ("\nWriting a %d MB WAV\n", megabytes);
    writeLargeWav (large, megabytes);

    std::vector<double> cpTimes, cpSyncTimes, writeBackTimes;
    MarlSound sound;
    sound.setProperty (metadata::description, "Benchmark write-back");

    for (int run = 0; run < 5; ++run)
    {
        // Removed outside the timed part, so that cp creates its target each time instead of
        // overwriting the previous copy.
        copy.deleteFile();
        auto cpStart = Clock::now();
        runCp (large, copy);
        cpTimes.push_back (secondsSince (cpStart));

        copy.deleteFile();
        auto cpSyncStart = Clock::now();
        runCp (large, copy, true);
        cpSyncTimes.push_back (secondsSince (cpSyncStart));

        auto wbStart = Clock::now();
        // Works on the large file itself, not on the copy, so from the second run on both cp and
        // the write-back start from a file that has been written back before.
        const bool ok = MetadataWriteBack::doMetadataReplacement (large, &sound, {});
        writeBackTimes.push_back (secondsSince (wbStart));
        if (! ok)
            std::printf ("write-back FAILED on run %d\n", run);
    }

    std::sort (cpTimes.begin(), cpTimes.end());
    std::sort (writeBackTimes.begin(), writeBackTimes.end());
    std::sort (cpSyncTimes.begin(), cpSyncTimes.end());
    // Index 2 is the median only because there are exactly five runs; another number of runs needs
    // another index here and in the lines for cp + sync.
    const auto cpMedian = cpTimes[2], wbMedian = writeBackTimes[2];
    std::printf ("cp        : median %.3f s (fastest %.3f, slowest %.3f)\n", cpMedian, cpTimes.front(), cpTimes.back());
    std::printf ("cp + sync : median %.3f s (the same durability as the write-back)\n", cpSyncTimes[2]);
    std::printf ("write-back: median %.3f s (fastest %.3f, slowest %.3f), includes the sync to disk\n", wbMedian, writeBackTimes.front(), writeBackTimes.back());
    std::printf ("ratio     : %.2fx cp (target <= 1.5x): %s; %.2fx cp + sync\n", wbMedian / cpMedian,
                 wbMedian <= 1.5 * cpMedian ? "met" : "MISSED", wbMedian / cpSyncTimes[2]);

    if (! keep)
        root.deleteRecursively();

    // The targets are only printed: unlike in the maintenance benchmark, a miss does not change
    // the exit status.
    return 0;
}

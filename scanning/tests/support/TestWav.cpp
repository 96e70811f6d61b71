/*
 * Builds small WAV files in memory from a WavSpec and puts them on disk for tests. makeWav
 * collects the chunks in one stream first, because the RIFF header in front of them needs their
 * total size. With sparseData the two steps depend on each other: makeWav ends at the data chunk's
 * header but already counts the samples in its sizes, and writeWav then extends the file to match.
 */
#include "TestWav.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace scanning::test
{
namespace
{
    // RIFF chunks start on even offsets, so an odd body gets a zero byte after it which the size
    // field does not count: a 5-byte body is stored as size 5 and takes 6 bytes.
    void writeChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body)
    {
        out.write (id, 4);
        out.writeInt ((int) body.getSize());
        out.write (body.getData(), body.getSize());
        if (body.getSize() % 2 != 0)
            out.writeByte (0);
    }

    // The field starts zeroed, so short text is padded with zeros; longer text is cut at `size`
    // bytes and then has no terminator.
    void writeFixed (juce::MemoryOutputStream& out, const juce::String& text, size_t size)
    {
        juce::MemoryBlock field (size, true);
        const auto* utf8 = text.toRawUTF8();
        field.copyFrom (utf8, 0, juce::jmin (size, (size_t) text.getNumBytesAsUTF8()));
        out.write (field.getData(), size);
    }
} // namespace

juce::MemoryBlock makeWav (const WavSpec& spec)
{
    // 24-bit stereo gives 3 bytes per sample and 6 per frame.
    const int bytesPerSample = spec.bitsPerSample / 8;
    const int blockAlign = spec.channels * bytesPerSample;

    juce::MemoryOutputStream fmt;
    fmt.writeShort (1);
    fmt.writeShort ((short) spec.channels);
    fmt.writeInt (spec.sampleRate);
    fmt.writeInt (spec.sampleRate * blockAlign);
    fmt.writeShort ((short) blockAlign);
    fmt.writeShort ((short) spec.bitsPerSample);

    juce::MemoryOutputStream body;
    writeChunk (body, "fmt ", fmt.getMemoryBlock());

    // Either text alone brings in the whole chunk; its fixed fields add up to 602 bytes, so the
    // offsets hold even when one text is empty.
    if (spec.bextDescription.isNotEmpty() || spec.bextOriginator.isNotEmpty())
    {
        juce::MemoryOutputStream bext;
        writeFixed (bext, spec.bextDescription, 256);
        writeFixed (bext, spec.bextOriginator, 32);
        writeFixed (bext, "REF123", 32);
        writeFixed (bext, "2024-03-05", 10);
        writeFixed (bext, "15:07:09", 8);
        bext.writeInt64 (0);        // time reference
        bext.writeShort (1);        // version
        writeFixed (bext, {}, 64);  // UMID
        writeFixed (bext, {}, 190); // reserved
        writeChunk (body, "bext", bext.getMemoryBlock());
    }

    if (spec.ixml.isNotEmpty())
    {
        juce::MemoryBlock ixml (spec.ixml.toRawUTF8(), spec.ixml.getNumBytesAsUTF8());
        writeChunk (body, "iXML", ixml);
    }

    const auto dataSize = (size_t) (spec.numFrames * blockAlign);
    if (spec.sparseData)
    {
        // Only the chunk header: writeWav extends the file over the samples.
        body.write ("data", 4);
        body.writeInt ((int) dataSize);
    }
    else
    {
        juce::MemoryBlock data (dataSize);
        // A fixed seed gives the same sample bytes on each run.
        juce::Random random ((juce::int64) spec.seed);
        for (size_t i = 0; i < data.getSize(); ++i)
            data[i] = (char) random.nextInt (256);
        writeChunk (body, "data", data);
    }

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    // Counts "WAVE" (4) and the chunks, but not the 8 bytes before it. Sparse samples are not in
    // `body`, so they and their pad byte are added here.
    file.writeInt ((int) (body.getDataSize() + 4 + (spec.sparseData ? dataSize + (dataSize % 2) : 0)));
    file.write ("WAVE", 4);
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}

juce::File writeWav (const juce::File& file, const WavSpec& spec)
{
    file.getParentDirectory().createDirectory();
    const auto bytes = makeWav (spec);
    // FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        out.write (bytes.getData(), bytes.getSize());
    }
    if (spec.sparseData)
    {
        const auto dataSize = (juce::int64) spec.numFrames * spec.channels * (spec.bitsPerSample / 8);
        // Growing a file with truncate makes the new part read as zeros. A door-slam take gains
        // 144000 * 6 = 864000 bytes.
        truncate (file.getFullPathName().toRawUTF8(), (off_t) ((juce::int64) bytes.getSize() + dataSize + (dataSize % 2)));
    }
    return file;
}

WavSpec doorSlamTake (int index)
{
    WavSpec spec;
    spec.channels = 2;
    spec.sampleRate = 48000;
    spec.bitsPerSample = 24;
    spec.numFrames = 3 * 48000;
    spec.sparseData = true;
    spec.bextDescription = "Door slam number " + juce::String (index);
    spec.bextOriginator = "Bench Recorder";
    spec.ixml = ixmlWith ("Door slam, wooden, take " + juce::String (index), "Bench Project");
    return spec;
}

juce::String doorSlamFileName (int index)
{
    return "door_slam_" + juce::String (index).paddedLeft ('0', 6) + ".wav";
}

juce::String ixmlWith (const juce::String& description, const juce::String& project)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION><PROJECT>" + project
           + "</PROJECT><BEXT><BWF_DESCRIPTION>" + description + "</BWF_DESCRIPTION></BEXT></BWFXML>";
}

void setModificationTime (const juce::File& file, juce::int64 millis)
{
    // Access and modification time both get the value: 1500 ms becomes 1 s and 500000 µs.
    struct timeval times[2];
    for (auto& t : times)
    {
        t.tv_sec = (time_t) (millis / 1000);
        t.tv_usec = (suseconds_t) ((millis % 1000) * 1000);
    }
    utimes (file.getFullPathName().toRawUTF8(), times);
}
} // namespace scanning::test

/*
 * Builds RIFF WAVE and AIFF files in memory from lists of chunks, writes them to disk and takes
 * files apart again for inspection. The body builders feed makeWav and makeAiff, which add
 * headers, sizes and pad bytes. The listing functions read a file back into the same RawChunk type
 * with plain JUCE streams, so tests can compare bytes without going through an audio format class.
 * The rest provides scratch folders, file listings and a way to run external tools.
 */
#include "TestAudioFiles.h"

namespace records::test
{
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
    {
        auto c = (char) v;
        b.append (&c, 1);
    }
    return b;
}

juce::MemoryBlock text (const juce::String& s)
{
    return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
}

juce::MemoryBlock wavFormat (int channels, int rate, int bits, int formatTag)
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    // The product is formed in int before the division, so it has to fit: 3000 channels at 44100
    // Hz and 16 bits give 2116800000, just below the limit of 2147483647.
    out.writeInt (rate * channels * bits / 8);
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    return out.getMemoryBlock();
}

juce::MemoryBlock wavFormatExtensible (int channels, int rate, int bits, juce::uint32 mask, bool isFloat)
{
    juce::MemoryOutputStream out;
    out.write (wavFormat (channels, rate, bits, 0xfffe).getData(), 16);
    // Counts the bytes after this field: 2 + 4 + 4 + 12 = 22. With the 16 copied above and the
    // field itself, the body is 40 bytes.
    out.writeShort (22);
    out.writeShort ((short) bits);
    out.writeInt ((int) mask);
    out.writeInt (isFloat ? 3 : 1);
    const juce::uint8 tail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    out.write (tail, 12);
    return out.getMemoryBlock();
}

juce::MemoryBlock noise (size_t numBytes, juce::uint32 seed)
{
    juce::MemoryBlock b (numBytes);
    auto* p = static_cast<juce::uint8*> (b.getData());
    // The state must not be zero, as the shifts and xors below would keep it there and yield only
    // zero bytes; the addend covers a seed of 0.
    juce::uint32 x = seed * 2654435761u + 12345;

    for (size_t i = 0; i < numBytes; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = (juce::uint8) (x >> 7);
    }
    return b;
}

juce::MemoryBlock makeWav (const std::vector<RawChunk>& chunks)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);

    for (auto& c : chunks)
    {
        body.write (c.id.toRawUTF8(), 4);
        body.writeInt ((int) c.body.getSize());
        body.write (c.body.getData(), c.body.getSize());
        // The pad byte is left out of the chunk's own size but counted in the RIFF size, which is
        // taken from the whole body.
        if ((c.body.getSize() & 1) != 0)
            body.writeByte (0);
    }

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::MemoryBlock makeAiff (const std::vector<RawChunk>& chunks, const char* formType)
{
    juce::MemoryOutputStream body;
    body.write (formType, 4);

    for (auto& c : chunks)
    {
        body.write (c.id.toRawUTF8(), 4);
        body.writeIntBigEndian ((int) c.body.getSize());
        body.write (c.body.getData(), c.body.getSize());
        if ((c.body.getSize() & 1) != 0)
            body.writeByte (0);
    }

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::MemoryBlock aiffCommon (int channels, juce::uint32 frames, int bits, double rate, const char* compression)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) bits);

    // 80-bit extended float
    int exponent = 0;
    double m = std::frexp (rate, &exponent); // rate = m * 2^exponent, 0.5 <= m < 1
    // The format stores its leading 1 bit, so its exponent is one less than frexp's. For 44100,
    // frexp gives 0.6729 and 16; the stored exponent is 16 - 1 + 16383 = 16398 and the mantissa is
    // 0xAC44 followed by zero bits.
    auto biased = (juce::uint16) (exponent - 1 + 16383);
    auto mantissa = (juce::uint64) std::ldexp (m, 64);
    out.writeShortBigEndian ((short) biased);
    out.writeInt64BigEndian ((juce::int64) mantissa);

    if (compression != nullptr)
    {
        out.write (compression, 4);
        out.writeByte (0);
        out.writeByte (0);
    }
    return out.getMemoryBlock();
}

// Entry 0 holds the form id with the file's size field and entry 1 the form type, so the real
// chunks start at index 2.
static std::vector<RawChunk> listChunks (const juce::File& file, bool bigEndian)
{
    std::vector<RawChunk> result;
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    juce::MemoryInputStream in (all, false);

    juce::String formId = juce::String::fromUTF8 ((const char*) all.getData(), juce::jmin (4, (int) all.getSize()));
    in.skipNextBytes (4);
    auto formSize = (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
    result.push_back ({ formId, {}, formSize });
    char type[5] = {};
    in.read (type, 4);
    result.push_back ({ juce::String (type), {}, 0 });

    while (in.getNumBytesRemaining() >= 8)
    {
        char id[5] = {};
        in.read (id, 4);
        auto size = (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
        RawChunk c { juce::String (id), {}, size };
        auto toRead = (juce::int64) size;

        if (juce::String (id) == "data" && size == 0xffffffff)
            toRead = in.getNumBytesRemaining();

        // The body is clamped to what the file still has while sizeField keeps the claim, so a
        // test can see both.
        toRead = juce::jmin (toRead, in.getNumBytesRemaining());
        in.readIntoMemoryBlock (c.body, (ssize_t) toRead);
        if ((toRead & 1) != 0 && in.getNumBytesRemaining() > 0)
            in.skipNextBytes (1);
        result.push_back (std::move (c));
    }
    return result;
}

std::vector<RawChunk> listWavChunks (const juce::File& file) { return listChunks (file, false); }
std::vector<RawChunk> listAiffChunks (const juce::File& file) { return listChunks (file, true); }

juce::StringArray idsOf (const std::vector<RawChunk>& chunks)
{
    juce::StringArray ids;
    for (auto& c : chunks)
        ids.add (c.id);
    return ids;
}

const RawChunk* findChunk (const std::vector<RawChunk>& chunks, const juce::String& id, int occurrence)
{
    // The counter drops on an id match alone, so occurrence 1 skips one match and returns the
    // second. The pointer leads into the caller's vector and must not outlive it.
    for (auto& c : chunks)
        if (c.id == id && occurrence-- == 0)
            return &c;
    return nullptr;
}

juce::File writeFile (const juce::File& file, const juce::MemoryBlock& data)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

int runTool (const juce::StringArray& command, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    // Drains the output before waiting, since a child that has filled its pipe would block and not
    // exit. Standard error is mixed in, as both streams were requested.
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);

    if (output != nullptr)
        *output = text;

    return (int) process.getExitCode();
}

bool toolAvailable (const juce::String& name)
{
    return juce::File ("/usr/bin/" + name).existsAsFile() || juce::File ("/usr/local/bin/" + name).existsAsFile();
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("harkwell-records-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // A test may leave a read-only folder behind, whose entries could not be deleted.
    folder.setReadOnly (false, true);
    folder.deleteRecursively();
}

juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    // Directory order is not defined, so a case-sensitive sort makes the list comparable.
    names.sort (false);
    return names;
}
} // namespace records::test

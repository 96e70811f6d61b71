#include "WavAudioFormatReader.h"

#include "ChunkText.h"

namespace chunked
{
namespace
{
    const juce::uint32 riffId = MetadataChunk::idFromString ("RIFF");
    const juce::uint32 rf64Id = MetadataChunk::idFromString ("RF64");
    const juce::uint32 waveId = MetadataChunk::idFromString ("WAVE");
    const juce::uint32 ds64Id = MetadataChunk::idFromString ("ds64");
    const juce::uint32 fmtId = MetadataChunk::idFromString ("fmt ");
    const juce::uint32 dataId = MetadataChunk::idFromString ("data");
    const juce::uint32 id3Id = MetadataChunk::idFromString ("ID3 ");
    const juce::uint32 ixmlId = MetadataChunk::idFromString ("iXML");

    /** The ids whose bodies JUCE's reader copies into memory by the length the
    chunk claims. */
    bool libraryReadsBody (juce::uint32 id)
    {
        for (auto* name : { "fmt ", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
            if (id == MetadataChunk::idFromString (name))
                return true;
        return false;
    }

    /** Four bytes that can name a chunk: printable ASCII. */
    bool isPlausibleId (juce::uint32 id)
    {
        for (int shift = 0; shift < 32; shift += 8)
        {
            const auto c = (id >> shift) & 0xff;
            if (c < 0x20 || c > 0x7e)
                return false;
        }
        return true;
    }

    /** The chunk header at a position (id 0 when it cannot be read); the
    stream is left where it was. */
    struct Header
    {
        juce::uint32 id = 0;
        juce::uint64 length = 0;
    };

    Header headerAt (juce::InputStream& in, juce::uint64 position)
    {
        const auto back = in.getPosition();
        Header header;
        if (in.setPosition ((juce::int64) position) && in.getNumBytesRemaining() >= 8)
        {
            header.id = (juce::uint32) in.readInt();
            header.length = (juce::uint32) in.readInt();
        }
        in.setPosition (back);
        return header;
    }
} // namespace

WavAudioFormatReader::WavAudioFormatReader (juce::InputStream* sourceStream)
    : LibraryBackedReader (sourceStream, "WAV file")
{
    juce::WavAudioFormat library;
    open (library);
}

void WavAudioFormatReader::doRead (juce::InputStream* in, bool storeChunks)
{
    layout = {};
    chunksHiddenFromLibrary.clear();
    const auto base = in->getPosition();
    const auto totalLength = in->getTotalLength();
    const auto riffType = (juce::uint32) in->readInt();
    juce::uint64 end = 0;
    juce::uint64 rf64DataLength = 0;

    if (riffType == riffId)
        end = (juce::uint64) (juce::uint32) in->readInt() + (juce::uint64) (base + 8);
    else if (riffType == rf64Id)
        in->readInt();
    else
        return;

    if ((juce::uint32) in->readInt() != waveId)
        return;

    if (riffType == rf64Id)
    {
        layout.isRF64 = true;

        if ((juce::uint32) in->readInt() != ds64Id)
            return;

        auto length = (juce::uint32) in->readInt();

        if (length < 28)
            return;

        auto chunkEnd = in->getPosition() + length + (length & 1);
        end = (juce::uint64) in->readInt64() + (juce::uint64) (base + 8);
        rf64DataLength = (juce::uint64) in->readInt64();
        in->setPosition (chunkEnd);
    }

    // JUCE's reader walks the chunks its own way (always over a pad byte):
    // what it would read into memory along that way must fit the file.
    const auto firstChunk = in->getPosition();
    const auto libraryEnd = end;
    if (totalLength >= 0)
        end = juce::jmin (end, (juce::uint64) totalLength);

    walkChunks (*in, storeChunks, end, rf64DataLength);

    if (! libraryWalkFits (*in, firstChunk, libraryEnd, rf64DataLength))
        layout.bodiesPlausible = false;
}

void WavAudioFormatReader::walkChunks (juce::InputStream& source, bool storeChunks, juce::uint64 end, juce::uint64 rf64DataLength)
{
    auto* in = &source;
    const auto totalLength = in->getTotalLength();

    while ((juce::uint64) in->getPosition() + 8 <= end)
    {
        const auto id = (juce::uint32) in->readInt();
        juce::uint64 length = (juce::uint32) in->readInt();
        const auto bodyStart = in->getPosition();

        if (id == dataId && layout.isRF64 && (length == 0xffffffff || rf64DataLength > length))
            length = rf64DataLength;

        // A writer that streamed its output could not go back for the sizes
        // and left 0 or 0xFFFFFFFF: the samples then run to the end of the
        // RIFF body. A "data" chunk of 0 that another chunk follows is empty.
        bool sizeUnknown = false;
        if (id == dataId && ! layout.isRF64 && (juce::uint64) bodyStart <= end)
        {
            const auto rest = end - (juce::uint64) bodyStart;
            const auto following = headerAt (*in, (juce::uint64) bodyStart);
            const bool chunkFollows = rest >= 8 && isPlausibleId (following.id) && following.length <= rest - 8;
            if ((length == 0xffffffff && rest < length) || (length == 0 && rest >= 8 && ! chunkFollows))
            {
                length = rest;
                sizeUnknown = true;
            }
        }

        const auto bodyEnd = (juce::uint64) bodyStart + length;

        const bool bodyComplete = totalLength < 0 || bodyEnd <= (juce::uint64) totalLength;

        if (storeChunks && ! id3Only)
        {
            auto* entry = chunks.appendChunk (id);

            // The samples stay in the file: no writer writes this entry.
            if (id != dataId)
            {
                entry->data = readBody (*in, length);
                in->setPosition (bodyStart);
            }
        }

        if (id == fmtId)
        {
            auto body = readBody (*in, juce::jmin (length, (juce::uint64) 64));
            layout.hasFormat = layout.format.parse (body.getData(), body.getSize());

            if (body.getSize() >= 16 && ! fitsLibraryFrameBuffer (juce::ByteOrder::littleEndianShort (body.begin() + 2), juce::ByteOrder::littleEndianShort (body.begin() + 14)))
                layout.bodiesPlausible = false;
        }
        else if (id == dataId)
        {
            layout.hasData = true;
            layout.dataStart = bodyStart;
            layout.dataLength = length;
            layout.dataComplete = bodyComplete;
            layout.dataSizeUnknown = sizeUnknown;
        }
        else if (id == id3Id)
        {
            if ((storeChunks || id3Only) && id3Data.isEmpty())
                id3Data = readBody (*in, length);
        }
        else if (id == ixmlId)
        {
            auto body = readBody (*in, length);

            if (! body.isEmpty())
                metadataValues.set ("iXML", decodeChunkText (body.getData(), body.getSize()));
        }

        if (! bodyComplete)
            return;

        if (sizeUnknown)
            break; // everything after the header is samples

        in->setPosition ((juce::int64) nextChunkStart (*in, bodyEnd, length, end));
    }

    layout.walkComplete = true;
}

juce::uint64 WavAudioFormatReader::nextChunkStart (juce::InputStream& in, juce::uint64 bodyEnd, juce::uint64 length, juce::uint64 end)
{
    if ((length & 1) == 0)
        return bodyEnd;

    // A chunk of odd length is followed by a pad byte, but many writers
    // leave it out: when no chunk starts after the pad byte and one starts
    // right at the body's end, the walk goes on there.
    if (bodyEnd + 8 <= end && ! isPlausibleId (headerAt (in, bodyEnd + 1).id) && isPlausibleId (headerAt (in, bodyEnd).id))
        return bodyEnd;
    return bodyEnd + 1;
}

bool WavAudioFormatReader::libraryWalkFits (juce::InputStream& in, juce::int64 firstChunk, juce::uint64 end, juce::uint64 rf64DataLength)
{
    // As JUCE's reader walks: every chunk end rounded up over a pad byte; an
    // unhandled chunk of length 0 ends the walk; behind a "data" chunk of
    // open size it sees nothing (its stream ends there).
    const auto back = in.getPosition();
    bool fits = true;
    auto position = (juce::uint64) firstChunk;

    while (position < end)
    {
        const auto header = headerAt (in, position); // nothing readable: id 0 of length 0
        auto length = header.length;
        if (header.id == dataId)
        {
            if (layout.dataSizeUnknown)
                break;
            if (layout.isRF64 && rf64DataLength > 0)
                length = rf64DataLength;
        }
        else if (libraryReadsBody (header.id))
        {
            in.setPosition ((juce::int64) position + 8);
            if (! isPlausibleBodyLength (in, length))
            {
                fits = false;
                break;
            }
            // Our own walk reads the iXML text. The library's reader would
            // parse it again only for keys nothing here uses, building its
            // elements' names through the process-wide string pool, whose
            // lock the scanner's reading threads then queue on for every
            // file. It steps over the chunk instead (an empty one would end
            // its walk, so that one stays as it is).
            if (header.id == ixmlId && length > 0)
                chunksHiddenFromLibrary.push_back ((juce::int64) position);
        }
        else if (length == 0)
        {
            break;
        }
        position += 8 + length + (length & 1);
    }

    in.setPosition (back);
    return fits;
}

std::optional<LibraryBackedReader::SoundData> WavAudioFormatReader::getSoundData() const
{
    if (! layout.hasData)
        return SoundData {};

    return SoundData { layout.dataStart, layout.dataLength, layout.dataSizeUnknown };
}

} // namespace chunked

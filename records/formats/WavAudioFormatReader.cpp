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

    if (totalLength >= 0)
        end = juce::jmin (end, (juce::uint64) totalLength);

    while ((juce::uint64) in->getPosition() + 8 <= end)
    {
        const auto id = (juce::uint32) in->readInt();
        juce::uint64 length = (juce::uint32) in->readInt();
        const auto bodyStart = in->getPosition();

        if (id == dataId && layout.isRF64 && (length == 0xffffffff || rf64DataLength > length))
            length = rf64DataLength;

        const auto bodyEnd = (juce::uint64) bodyStart + length;

        // JUCE's reader copies these bodies into memory by their claimed size.
        if (id != dataId && ! isPlausibleBodyLength (*in, length))
            layout.bodiesPlausible = false;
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

            if (body.getSize() >= 16 && ! fitsLibraryFrameBuffer (juce::ByteOrder::littleEndianShort (body.begin() + 2),
                                                                  juce::ByteOrder::littleEndianShort (body.begin() + 14)))
                layout.bodiesPlausible = false;
        }
        else if (id == dataId)
        {
            layout.hasData = true;
            layout.dataStart = bodyStart;
            layout.dataLength = length;
            layout.dataComplete = bodyComplete;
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

        in->setPosition ((juce::int64) (bodyEnd + (length & 1)));
    }

    layout.walkComplete = true;
}

std::optional<LibraryBackedReader::SoundData> WavAudioFormatReader::getSoundData() const
{
    if (! layout.hasData)
        return SoundData {};

    return SoundData { layout.dataStart, layout.dataLength };
}

} // namespace chunked

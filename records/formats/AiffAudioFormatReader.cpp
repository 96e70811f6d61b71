#include "AiffAudioFormatReader.h"

#include "ChunkText.h"

namespace chunked
{
namespace
{
const juce::uint32 formId = MetadataChunk::idFromString ("FORM");
const juce::uint32 aiffId = MetadataChunk::idFromString ("AIFF");
const juce::uint32 aifcId = MetadataChunk::idFromString ("AIFC");
const juce::uint32 commId = MetadataChunk::idFromString ("COMM");
const juce::uint32 ssndId = MetadataChunk::idFromString ("SSND");
const juce::uint32 ixmlId = MetadataChunk::idFromString ("iXML");

juce::MemoryBlock readBody (juce::InputStream& in, juce::uint64 length)
{
    juce::MemoryBlock body;
    auto available = in.getNumBytesRemaining();
    auto toRead = (juce::int64) length;

    if (available >= 0)
        toRead = juce::jmin (toRead, available);

    if (toRead > 0)
        in.readIntoMemoryBlock (body, (ssize_t) toRead);

    return body;
}
} // namespace

bool AiffFileLayout::hasIntegerSamples() const noexcept
{
    if (! hasCommon || numChannels <= 0)
        return false;

    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return false;

    return ! isAifc
        || compressionType == MetadataChunk::idFromString ("NONE")
        || compressionType == MetadataChunk::idFromString ("twos")
        || compressionType == MetadataChunk::idFromString ("sowt");
}

bool AiffFileLayout::isLittleEndian() const noexcept
{
    return isAifc && compressionType == MetadataChunk::idFromString ("sowt");
}

AiffAudioFormatReader::AiffAudioFormatReader (juce::InputStream* sourceStream)
    : AudioFormatReader (sourceStream, "AIFF file"), stream (sourceStream)
{
    if (stream == nullptr)
        return;

    streamStart = stream->getPosition();
    doRead (stream, false);
    auto extraValues = metadataValues;

    stream->setPosition (streamStart);
    sampleReader.reset (juce::AiffAudioFormat().createReaderFor (stream, false));

    if (sampleReader == nullptr)
    {
        stream->setPosition (streamStart);
        return;
    }

    input = nullptr; // JUCE's reader owns the stream from here on
    sampleRate = sampleReader->sampleRate;
    bitsPerSample = sampleReader->bitsPerSample;
    lengthInSamples = sampleReader->lengthInSamples;
    numChannels = sampleReader->numChannels;
    usesFloatingPointData = sampleReader->usesFloatingPointData;
    metadataValues = sampleReader->metadataValues;
    metadataValues.addArray (extraValues);
}

AiffAudioFormatReader::~AiffAudioFormatReader()
{
    sampleReader.reset();
}

void AiffAudioFormatReader::releaseStreamIfNotOpen() noexcept
{
    if (sampleReader == nullptr)
        input = nullptr;
}

void AiffAudioFormatReader::readWithChunkStorage (bool shouldReadId3Only)
{
    if (stream == nullptr)
        return;

    id3Only = shouldReadId3Only;
    stream->setPosition (streamStart);
    doRead (stream, true);
}

void AiffAudioFormatReader::doRead (juce::InputStream* in, bool storeChunks)
{
    layout = {};
    const auto totalLength = in->getTotalLength();

    if ((juce::uint32) in->readInt() != formId)
        return;

    juce::uint64 end = (juce::uint32) in->readIntBigEndian();
    end += (juce::uint64) in->getPosition();
    const auto formType = (juce::uint32) in->readInt();

    if (formType != aiffId && formType != aifcId)
        return;

    layout.isAifc = formType == aifcId;

    if (totalLength >= 0)
        end = juce::jmin (end, (juce::uint64) totalLength);

    while ((juce::uint64) in->getPosition() + 8 <= end)
    {
        const auto id = (juce::uint32) in->readInt();
        const juce::uint64 length = (juce::uint32) in->readIntBigEndian();
        const auto bodyStart = in->getPosition();
        const auto bodyEnd = (juce::uint64) bodyStart + length;
        const bool bodyComplete = totalLength < 0 || bodyEnd <= (juce::uint64) totalLength;

        if (storeChunks && ! id3Only)
        {
            auto* entry = chunks.appendChunk (id);

            // The samples stay in the file: no writer writes this entry.
            if (id != ssndId)
            {
                entry->data = readBody (*in, length);
                in->setPosition (bodyStart);
            }
        }

        if (id == commId && length >= 18)
        {
            layout.hasCommon = true;
            layout.numChannels = (juce::uint16) in->readShortBigEndian();
            layout.numFrames = (juce::uint32) in->readIntBigEndian();
            layout.bitsPerSample = (juce::uint16) in->readShortBigEndian();
            in->read (layout.sampleRateBytes, 10);

            if (layout.isAifc && length >= 22)
                layout.compressionType = (juce::uint32) in->readInt();
        }
        else if (id == ssndId && length >= 8)
        {
            const auto offset = (juce::uint32) in->readIntBigEndian();
            in->readIntBigEndian(); // block size

            if ((juce::uint64) offset + 8 <= length)
            {
                layout.hasSoundData = true;
                layout.sampleStart = bodyStart + 8 + offset;
                layout.soundDataBytes = length - 8 - offset;
                layout.soundDataComplete = bodyComplete;
            }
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

bool AiffAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
{
    if (sampleReader == nullptr)
        return false;

    return sampleReader->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}
} // namespace chunked

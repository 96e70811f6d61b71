#include "LibraryBackedReader.h"

namespace chunked
{
LibraryBackedReader::LibraryBackedReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : AudioFormatReader (sourceStream, formatName), stream (sourceStream)
{
}

LibraryBackedReader::~LibraryBackedReader()
{
    sampleReader.reset();
}

void LibraryBackedReader::open (juce::AudioFormat& libraryFormat)
{
    if (stream == nullptr)
        return;

    streamStart = stream->getPosition();
    doRead (stream, false);
    auto extraValues = metadataValues;
    stream->setPosition (streamStart);

    if (! isSafeForLibraryReader())
        return;

    sampleReader.reset (libraryFormat.createReaderFor (stream, false));

    if (sampleReader == nullptr)
    {
        stream->setPosition (streamStart);
        return;
    }

    input = nullptr; // the library's reader owns the stream from here on
    sampleRate = sampleReader->sampleRate;
    bitsPerSample = sampleReader->bitsPerSample;
    lengthInSamples = sampleReader->lengthInSamples;
    numChannels = sampleReader->numChannels;
    usesFloatingPointData = sampleReader->usesFloatingPointData;
    metadataValues = sampleReader->metadataValues;
    metadataValues.addArray (extraValues);
}

void LibraryBackedReader::releaseStreamIfNotOpen() noexcept
{
    if (sampleReader == nullptr)
        input = nullptr;
}

void LibraryBackedReader::readWithChunkStorage (bool shouldReadId3Only)
{
    if (stream == nullptr)
        return;

    id3Only = shouldReadId3Only;
    stream->setPosition (streamStart);
    doRead (stream, true);
}

bool LibraryBackedReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    if (sampleReader == nullptr)
        return false;

    return sampleReader->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

juce::AudioChannelSet LibraryBackedReader::getChannelLayout()
{
    if (sampleReader != nullptr)
        return sampleReader->getChannelLayout();

    return AudioFormatReader::getChannelLayout();
}

bool LibraryBackedReader::isPlausibleBodyLength (juce::InputStream& in, juce::uint64 length)
{
    constexpr juce::uint64 smallEnough = 1 << 20;
    const auto remaining = in.getNumBytesRemaining();
    return length <= smallEnough || remaining < 0 || length <= (juce::uint64) remaining;
}

juce::MemoryBlock LibraryBackedReader::readBody (juce::InputStream& in, juce::uint64 length)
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
} // namespace chunked

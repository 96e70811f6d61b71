#include "LibraryBackedReader.h"

namespace chunked
{
LibraryBackedReader::LibraryBackedReader (juce::InputStream* sourceStream, const juce::String& nameOfFormat)
    : AudioFormatReader (sourceStream, nameOfFormat), stream (sourceStream)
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

    // The window does not own the stream until the library's reader is kept,
    // so a refusal below leaves the stream with this reader.
    auto* window = new SampleWindowStream (*stream);

    // Behind a header that left the sound data's size open there are only
    // samples: the library's walk ends where they begin.
    const auto soundData = getSoundData();
    if (soundData.has_value() && soundData->sizeFromFile)
        window->limitTo (streamStart, (juce::uint64) (soundData->start - streamStart));

    window->disguiseChunkIds (chunksHiddenFromLibrary);
    sampleReader.reset (libraryFormat.createReaderFor (window, false));
    window->disguiseChunkIds ({});

    if (sampleReader == nullptr)
    {
        delete window;
        stream->setPosition (streamStart);
        return;
    }

    const auto frameBytes = libraryFrameBytes (*sampleReader);

    if ((frameBytes == 0 && sampleReader->lengthInSamples > 0) || ! agreesWithLibraryReader (*sampleReader))
    {
        sampleReader.reset(); // deletes the window, not the stream
        stream->setPosition (streamStart);
        return;
    }

    window->takeOwnership();
    input = nullptr; // the library's reader owns the stream from here on

    sampleRate = sampleReader->sampleRate;
    bitsPerSample = sampleReader->bitsPerSample;
    lengthInSamples = sampleReader->lengthInSamples;
    numChannels = sampleReader->numChannels;
    usesFloatingPointData = sampleReader->usesFloatingPointData;
    metadataValues = sampleReader->metadataValues;
    metadataValues.addArray (extraValues);

    if (soundData.has_value())
    {
        window->limitTo (soundData->start, soundData->numBytes);

        // Never longer than the sound data chunk, whatever the header
        // announces; the frames of a chunk cut short by the end of the file
        // read as silence.
        lengthInSamples = 0;
        framesInFile = 0;

        if (frameBytes > 0)
        {
            const auto framesInChunk = (juce::int64) (soundData->numBytes / (juce::uint64) frameBytes);
            if (soundData->sizeFromFile)
                sampleReader->lengthInSamples = framesInChunk;
            lengthInSamples = juce::jlimit ((juce::int64) 0, framesInChunk, sampleReader->lengthInSamples);
            const auto total = stream->getTotalLength();
            auto bytesInFile = (juce::int64) juce::jmin (soundData->numBytes, (juce::uint64) std::numeric_limits<juce::int64>::max());

            if (total >= 0)
                bytesInFile = juce::jlimit ((juce::int64) 0, bytesInFile, total - soundData->start);

            framesInFile = juce::jmin (lengthInSamples, bytesInFile / frameBytes);
        }
    }
}

int LibraryBackedReader::libraryFrameBytes (const juce::AudioFormatReader& library) noexcept
{
    const auto bytes = (juce::uint64) library.numChannels * library.bitsPerSample / 8;
    return bytes > 0 && bytes <= 5760 ? (int) bytes : 0;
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

    // Frames before the start or past what the file holds are silence; only
    // the rest reaches the library's reader.
    if (startSampleInFile < 0)
    {
        const auto before = (int) juce::jmin ((juce::int64) numSamples, -startSampleInFile);

        for (int i = 0; i < numDestChannels; ++i)
            if (destChannels[i] != nullptr)
                juce::zeromem (destChannels[i] + startOffsetInDestBuffer, (size_t) before * sizeof (int));

        startOffsetInDestBuffer += before;
        numSamples -= before;
        startSampleInFile = 0;
    }

    if (framesInFile >= 0)
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, framesInFile);

    if (numSamples <= 0)
        return true;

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

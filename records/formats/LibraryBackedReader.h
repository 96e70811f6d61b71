#pragma once

#include "ChunkAwareAudioFormatReader.h"
#include "SampleWindowStream.h"

#include <optional>
#include <vector>

namespace chunked
{
/** A chunk-aware reader whose samples and library metadata values come from
    one of JUCE's own readers, opened on the same stream after this class's
    own header walk. Owns its stream (through the library reader once that
    exists). The WAV and AIFF readers build on it.

    Sample reads never leave the sound data that this class's own walk
    found: the library's reader decodes through a SampleWindowStream limited
    to that chunk, the length is never more than the chunk holds, and frames
    beyond the end of the file are silence without a read. */
class LibraryBackedReader : public AudioFormatReader
{
public:
    ~LibraryBackedReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;
    juce::AudioChannelSet getChannelLayout() override;

    /** The header walk from the stream's current position (subclasses). */
    virtual void doRead (juce::InputStream* in, bool storeChunks) = 0;

    /** Moves back to the start of the file and walks it again with chunk storage on. */
    void readWithChunkStorage (bool id3Only) override;

    /** True once the library's reader accepted the stream. */
    bool isOpen() const noexcept { return sampleReader != nullptr; }

    /** Gives the stream back to the caller when the reader did not open. */
    void releaseStreamIfNotOpen() noexcept;

    /** A new reader of type R on the stream, or nullptr (the stream deleted
        when asked) when the library's reader refused it. */
    template <typename R>
    static juce::AudioFormatReader* create (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
    {
        if (sourceStream == nullptr)
            return nullptr;

        auto reader = std::make_unique<R> (sourceStream);

        if (reader->isOpen() && reader->sampleRate > 0 && reader->numChannels > 0)
            return reader.release();

        if (! deleteStreamIfOpeningFails)
            reader->releaseStreamIfNotOpen();

        return nullptr;
    }

protected:
    LibraryBackedReader (juce::InputStream* sourceStream, const juce::String& nameOfFormat);

    /** Walks the header (chunk storage off), then opens the library's reader
        of that format on the stream and takes its properties and metadata
        values, followed by the values the walk added. Call from the
        subclass constructor. */
    void open (juce::AudioFormat& libraryFormat);

    /** False when the header walk found a chunk that would make the
        library's reader allocate far beyond the file or loop for a very
        long time (a crafted or corrupt size or count); such a file is not
        opened at all. */
    virtual bool isSafeForLibraryReader() const { return true; }

    /** Where the walk found the sample bytes: the file position of the first
        one and how many the chunk holds (none without a sound data chunk).
        Uncompressed formats give it; without it (the default, for formats
        whose bytes are not frames) reads and the length are the library
        reader's own. */
    struct SoundData
    {
        juce::int64 start = 0;
        juce::uint64 numBytes = 0;
        /** The header left the size open (a streaming writer): numBytes is
            what the file holds, and the library's reader, which believes
            the header, is told that length. */
        bool sizeFromFile = false;
    };

    virtual std::optional<SoundData> getSoundData() const { return std::nullopt; }

    /** False when the library's reader, once open, describes the samples
        otherwise than the walk did (its own walk took another path through
        a malformed file); such a file is not opened either. */
    virtual bool agreesWithLibraryReader (const juce::AudioFormatReader& library) const
    {
        juce::ignoreUnused (library);
        return true;
    }

    /** Whether a chunk body of that length fits into what the stream still
        holds, or is small enough that reading it blindly costs nothing. */
    static bool isPlausibleBodyLength (juce::InputStream& in, juce::uint64 length);

    /** Whether one frame of that many channels and bits fits the buffer the
        library's readers decode through (5,760 bytes); a larger frame would
        make them loop forever, a frame of less than a byte divide by zero. */
    static bool fitsLibraryFrameBuffer (juce::uint16 numChannels, juce::uint16 bitsPerSample) noexcept
    {
        return bitsPerSample <= 64
               && (juce::uint32) numChannels * bitsPerSample >= 8
               && (juce::uint32) numChannels * (((juce::uint32) bitsPerSample + 7) / 8) <= 5760;
    }

    /** Up to `length` bytes from the stream, fewer at its end. */
    static juce::MemoryBlock readBody (juce::InputStream& in, juce::uint64 length);

    bool id3Only = false;

    /** Positions of chunk headers, as the library's reader walks them, whose
        bodies that reader need not parse (the walk has read them itself):
        it sees their ids as "JUNK" and steps over them. Set by doRead. */
    std::vector<juce::int64> chunksHiddenFromLibrary;

private:
    /** Bytes per frame as the library's readers count them, or 0 when they
        could not read such frames at all. */
    static int libraryFrameBytes (const juce::AudioFormatReader& library) noexcept;

    std::unique_ptr<juce::AudioFormatReader> sampleReader;
    juce::InputStream* stream = nullptr; // owned by sampleReader once it exists, else by the base
    juce::int64 streamStart = 0;
    juce::int64 framesInFile = -1; // frames of the sound data the file really holds; -1: no limit

    JUCE_DECLARE_NON_COPYABLE (LibraryBackedReader)
};
} // namespace chunked

#pragma once

#include "LibraryBackedReader.h"
#include "WavFormatDescription.h"

namespace chunked
{
/** Where a WAV file keeps its parts, as the chunk walk found them. */
struct WavFileLayout
{
    bool isRF64 = false;
    bool hasFormat = false; ///< a "fmt " chunk this system understands
    WavFormatDescription format;
    bool hasData = false;
    juce::int64 dataStart = 0;    ///< file position of the first sample byte
    juce::uint64 dataLength = 0;  ///< sample bytes the "data" chunk claims
    bool walkComplete = false;    ///< every chunk up to the end of the RIFF body was visited
    bool dataComplete = false;    ///< the file holds every sample byte the "data" chunk claims
    bool dataSizeUnknown = false; ///< the "data" chunk's size was left 0 or 0xFFFFFFFF by a streaming writer: dataLength runs to the end of the RIFF body
    bool bodiesPlausible = true;  ///< no chunk read into memory claims far more than the file holds, frames fit the library's buffer
};

/** The WAV and broadcast-wave reader.

    Samples and the library's metadata values ("bwav ...", INFO identifiers,
    cue and sampler values, "MetaDataSource") come from JUCE's own WAV
    reader; this class adds the metadata value "iXML", the chunk-storing
    parse and the layout the rewrite needs. The reader owns its stream. */
class WavAudioFormatReader : public LibraryBackedReader
{
public:
    /** Parses the header with chunk storage off; sampleRate stays 0 when the
        stream is not a WAV file that JUCE's reader accepts. */
    explicit WavAudioFormatReader (juce::InputStream* sourceStream);

    /** The header walk from the stream's current position; with storeChunks
        every chunk is kept in `chunks` (or only the ID3 block, after
        readWithChunkStorage (true)). */
    void doRead (juce::InputStream* in, bool storeChunks) override;

    const WavFileLayout& getLayout() const noexcept { return layout; }

    bool isSafeForLibraryReader() const override { return layout.bodiesPlausible; }
    std::optional<SoundData> getSoundData() const override;

private:
    /** Where the chunk after a body ending at bodyEnd starts: after the pad
        byte of an odd length, or right at bodyEnd when the pad byte is
        missing. */
    static juce::uint64 nextChunkStart (juce::InputStream& in, juce::uint64 bodyEnd, juce::uint64 length, juce::uint64 end);

    /** The chunk walk from the stream's position to end: fills the layout,
        and the chunks when storing. */
    void walkChunks (juce::InputStream& in, bool storeChunks, juce::uint64 end, juce::uint64 rf64DataLength);

    /** Whether every body that JUCE's reader reads into memory on its own
        walk from firstChunk (which steps over a pad byte whether it is
        there or not) fits into what the file holds. Notes on the way the
        iXML chunks that reader need not parse (chunksHiddenFromLibrary). */
    bool libraryWalkFits (juce::InputStream& in, juce::int64 firstChunk, juce::uint64 end, juce::uint64 rf64DataLength);

    WavFileLayout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavAudioFormatReader)
};
} // namespace chunked

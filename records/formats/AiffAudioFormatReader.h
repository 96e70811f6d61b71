#pragma once

#include "LibraryBackedReader.h"

namespace chunked
{
/** Where an AIFF or AIFC file keeps its parts, as the chunk walk found them. */
struct AiffFileLayout
{
    bool isAifc = false;
    bool hasCommon = false;
    int numChannels = 0;
    juce::uint32 numFrames = 0;
    int bitsPerSample = 0;
    juce::uint8 sampleRateBytes[10] = {};
    juce::uint32 compressionType = 0; ///< 0 for plain AIFF
    juce::MemoryBlock commonChunk;    ///< the "COMM" body as the file holds it
    bool hasSoundData = false;
    juce::int64 sampleStart = 0;     ///< file position of the first sample byte
    juce::uint64 soundDataBytes = 0; ///< sample bytes the "SSND" chunk holds after its offset
    bool soundDataComplete = false;
    bool walkComplete = false;
    bool countsPlausible = true; ///< marker and comment counts and chunk sizes fit the file
    bool commonCut = false;      ///< a "COMM" chunk is shorter than its fields or than it declares

    /** Integer samples that this system can copy bit for bit, big-endian or
        (AIFC "sowt") little-endian. */
    bool hasIntegerSamples() const noexcept;
    bool isLittleEndian() const noexcept;

    /** Big-endian IEEE float samples of an AIFC file ("fl32", "fl64"). */
    bool hasFloatSamples() const noexcept;
    int bytesPerFrame() const noexcept { return numChannels * (bitsPerSample / 8); }

    /** One whole "COMM" chunk whose frames the library's reader can decode:
        at least one channel, 8, 16, 24 or 32 bits, and a frame that fits
        its buffer. */
    bool hasReadableFrames() const noexcept;
};

/** The AIFF and AIFC reader.

    Samples and the library's metadata values come from JUCE's own AIFF
    reader; this class adds the metadata value "iXML", the chunk-storing
    parse and the layout the rewrite needs. It never fills `id3Data`: an
    "ID3 " chunk of an AIFF file is kept raw like any other. The reader owns
    its stream. */
class AiffAudioFormatReader : public LibraryBackedReader
{
public:
    explicit AiffAudioFormatReader (juce::InputStream* sourceStream);

    /** The header walk from the stream's current position; with storeChunks
        every chunk goes into `chunks` (nothing after
        readWithChunkStorage (true)). */
    void doRead (juce::InputStream* in, bool storeChunks) override;

    const AiffFileLayout& getLayout() const noexcept { return layout; }

    /** Refuses a file whose common chunk is missing, cut short or describes
        frames the library's reader cannot decode, and one whose counts do
        not fit the file. */
    bool isSafeForLibraryReader() const override;
    std::optional<SoundData> getSoundData() const override;
    bool agreesWithLibraryReader (const juce::AudioFormatReader& library) const override;

private:
    AiffFileLayout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffAudioFormatReader)
};
} // namespace chunked

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace chunked
{
/** The stream a library reader decodes through.

    Until a window is set it passes everything through, so the library's
    reader can walk the header. Once limited, reads see only the bytes
    between the window's start and end (never past the end of the source),
    whatever position the reader seeks to: outside them a read returns
    nothing, and the library's reader fills the rest with silence. So a
    header that claims more than the file holds, or points its samples
    somewhere else, can never make a sample read run past the sound data.

    Owns its source once takeOwnership has been called. */
class SampleWindowStream final : public juce::InputStream
{
public:
    explicit SampleWindowStream (juce::InputStream& source) noexcept;
    ~SampleWindowStream() override;

    /** From here on the stream deletes its source. */
    void takeOwnership() noexcept { ownsSource = true; }

    /** Restricts reads to [start, start + length) of the source, cut to the
        source's length when that is known. */
    void limitTo (juce::int64 start, juce::uint64 length) noexcept;

    /** Until cleared, the four bytes of a chunk id at each of these source
        positions read as "JUNK": the library's reader then steps over the
        chunk by its length instead of parsing its body. */
    void disguiseChunkIds (std::vector<juce::int64> positions) { disguised = std::move (positions); }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::InputStream& source;
    bool ownsSource = false;
    bool limited = false;
    juce::int64 windowStart = 0, windowEnd = 0, position = 0;
    std::vector<juce::int64> disguised;

    /** Writes "JUNK" over the parts of disguised ids that a read of `got`
        bytes from `from` brought into the buffer. */
    void disguise (void* buffer, juce::int64 from, int got) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SampleWindowStream)
};
} // namespace chunked

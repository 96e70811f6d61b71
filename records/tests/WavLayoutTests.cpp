// Chunk layouts that real WAV writers leave, made byte by byte here: each
// file either opens with the length its samples really have, or is refused
// before JUCE's reader could be led astray.

#include "formats/WavAudioFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace
{
constexpr int frames = 1001; // 8-bit mono: an odd "data" size
constexpr juce::uint32 unknown = 0xffffffff;

// Neighbouring frames differ by 7, modulo 256, so samples read one byte off do not match. Frame
// 1000 gives 37 + 7000 = 7037, which wraps to 125.
juce::uint8 sampleByte (int frame) { return (juce::uint8) (37 + frame * 7); }

// Collects chunks in call order; the calls return the object so that a layout reads like the file
// it makes. The stream holds only what follows "WAVE", and file() puts the 12-byte header in
// front.
struct Wav
{
    juce::MemoryOutputStream out;

    // The claimed size is written as given and may contradict the body. The pad byte depends on
    // the real body size, and leaving it out imitates writers that skip it.
    Wav& chunk (const char* id, juce::uint32 claimed, const juce::MemoryBlock& body, bool pad = true)
    {
        out.write (id, 4);
        out.writeInt ((int) claimed);
        out << body;
        if (pad && (body.getSize() & 1) != 0)
            out.writeByte (0);
        return *this;
    }

    Wav& chunk (const char* id, const juce::MemoryBlock& body, bool pad = true) { return chunk (id, (juce::uint32) body.getSize(), body, pad); }

    Wav& fmt()
    {
        juce::MemoryOutputStream body;
        body.writeShort (1);   // PCM
        body.writeShort (1);   // mono
        body.writeInt (11025); // rate
        body.writeInt (11025); // bytes per second
        body.writeShort (1);   // block align
        body.writeShort (8);   // bits
        return chunk ("fmt ", body.getMemoryBlock());
    }

    static juce::MemoryBlock samples (int count = frames)
    {
        juce::MemoryBlock block ((size_t) count);
        for (int i = 0; i < count; ++i)
            block[(size_t) i] = (char) sampleByte (i);
        return block;
    }

    static juce::MemoryBlock info()
    {
        juce::MemoryOutputStream body;
        body.write ("INFO", 4);
        body.write ("INAM", 4);
        body.writeInt (6);
        // Five letters and the literal's null make the 6 bytes claimed above.
        body.write ("snare", 6);
        return body.getMemoryBlock();
    }

    Wav& raw (const juce::MemoryBlock& bytes)
    {
        out << bytes;
        return *this;
    }

    /** The file: "RIFF", the size (the real one unless given), "WAVE" and
        the chunks. */
    juce::MemoryBlock file (std::optional<juce::uint32> riffSize = {}) const
    {
        juce::MemoryOutputStream whole;
        whole.write ("RIFF", 4);
        // The RIFF size leaves out its own 8-byte header but includes "WAVE", hence the 4 added to
        // the chunk bytes.
        whole.writeInt ((int) riffSize.value_or ((juce::uint32) out.getDataSize() + 4));
        whole.write ("WAVE", 4);
        whole << out.getMemoryBlock();
        return whole.getMemoryBlock();
    }
};

juce::MemoryBlock filled (size_t size, juce::uint8 value)
{
    juce::MemoryBlock block (size);
    block.fillWith (value);
    return block;
}

// Works on its own copy. bytesOff must not exceed the block's size, or the unsigned subtraction
// would wrap.
juce::MemoryBlock cut (juce::MemoryBlock block, size_t bytesOff)
{
    block.setSize (block.getSize() - bytesOff);
    return block;
}
} // namespace

// Each row is a whole file with the frame count it must open with. A data size of 0 appears twice
// with different meanings: followed by 1001 sample bytes it was left unfilled, and the length
// comes from the rest of the file; followed by a LIST chunk it is truly empty and gives 0 frames.
TEST (WavLayouts, RealWorldChunkLayoutsOpenWithTheirTrueLengthOrAreRefused)
{
    struct Row
    {
        const char* layout;
        juce::MemoryBlock file;
        int expectedFrames; // -1: refused
        const char* why = "";
    };
    const auto samples = Wav::samples();
    // 1000 bytes, so these rows raise no question of a pad byte.
    const auto even = Wav::samples (frames - 1);
    const std::vector<Row> rows {
        { "odd data with its pad byte, then LIST", Wav().fmt().chunk ("data", samples).chunk ("LIST", Wav::info()).file(), frames },
        { "odd data without a pad byte, then LIST (a tracker's 8-bit file)",
          Wav().fmt().chunk ("data", samples, false).chunk ("LIST", Wav::info()).file(), frames },
        { "odd data without a pad byte, then JUNK", Wav().fmt().chunk ("data", samples, false).chunk ("JUNK", filled (28, 0)).file(), frames },
        { "odd data without a pad byte, last in the file", Wav().fmt().chunk ("data", samples, false).file(), frames },
        { "trailing garbage after the last chunk, counted in the RIFF size",
          Wav().fmt().chunk ("data", even).raw (filled (16, 0xff)).file(), frames - 1 },
        { "trailing garbage beyond the RIFF size",
          [&] {
              Wav w;
              w.fmt().chunk ("data", even);
              // Taken before the garbage is added: 24 bytes of "fmt ", 1008 of "data" and 4 for
              // "WAVE" make 1036, and the 16 bytes that follow lie outside the claim.
              const auto size = (juce::uint32) w.out.getDataSize() + 4;
              w.raw (filled (16, 0xff));
              return w.file (size);
          }(),
          frames - 1 },
        { "a truncated last chunk (LIST claims 400 bytes, 20 are there)",
          cut (Wav().fmt().chunk ("data", even).chunk ("LIST", 400, filled (400, 'x')).file(), 380), frames - 1 },
        { "LIST after odd data, JUNK after that", Wav().fmt().chunk ("data", samples).chunk ("LIST", Wav::info()).chunk ("JUNK", filled (8, 0)).file(),
          frames },
        { "data size 0, as a streaming writer leaves it", Wav().fmt().chunk ("data", 0, samples, false).file (unknown), frames },
        { "data size 0xFFFFFFFF, as a streaming writer leaves it", Wav().fmt().chunk ("data", unknown, samples, false).file (unknown),
          frames },
        { "data size 0xFFFFFFFF with a true RIFF size", Wav().fmt().chunk ("data", unknown, samples, false).file(), frames },
        { "an empty data chunk that LIST follows", Wav().fmt().chunk ("data", {}).chunk ("LIST", Wav::info()).file(), 0 },
        { "a bext ahead of the samples claiming 5.8 MB", Wav().fmt().chunk ("bext", 5800000, filled (16, 0)).chunk ("data", even).file(), -1,
          "JUCE's reader would read that many bytes into memory" },
        { "no fmt chunk", Wav().chunk ("data", even).file(), -1, "nothing says what the samples are" },
    };

    chunked::WavAudioFormat wav;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.layout);
        // The stream keeps its own copy of the row's bytes and is deleted even if the file is
        // refused.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (row.file, true), true));
        if (row.expectedFrames < 0)
        {
            EXPECT_EQ (reader, nullptr) << "should be refused: " << row.why;
            continue;
        }
        // Not an ASSERT, which would end the test here and leave the remaining rows unchecked.
        EXPECT_NE (reader, nullptr) << "refused";
        if (reader == nullptr)
            continue;
        EXPECT_EQ (reader->lengthInSamples, row.expectedFrames);
        EXPECT_EQ (reader->sampleRate, 11025.0);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 8u);

        // The samples are the file's own, up to the last one.
        if (row.expectedFrames > 0)
        {
            juce::AudioBuffer<float> read (1, row.expectedFrames);
            ASSERT_TRUE (reader->read (&read, 0, row.expectedFrames, 0, true, false));
            // The last frame shows whether the length and the start of the data are both right.
            // 8-bit WAV samples are unsigned around 128, so frame 0, byte 37, reads as (37 - 128)
            // / 128 = -0.7109375.
            for (int i : { 0, 1, row.expectedFrames / 2, row.expectedFrames - 1 })
                EXPECT_NEAR (read.getSample (0, i), ((int) sampleByte (i) - 128) / 128.0f, 1.0e-6f) << "frame " << i;
        }
    }
}

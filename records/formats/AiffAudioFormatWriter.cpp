/*
 * Writes an AIFF or AIFC stream as a header followed by big-endian samples. The header goes out
 * first with zero frames to reserve its space, then is written again over itself as the counts
 * become known, so its length must not change once samples follow it. Both ways of adding samples
 * advance the byte and frame counts that the header is computed from. After a failed write the
 * stream stands behind the header, not at the end of the samples, and further writes are refused.
 */
#include "AiffAudioFormatWriter.h"

#include "SampleCopy.h"

namespace chunked
{
namespace
{
    // The library's limit on AIFF sample data.
    constexpr juce::uint64 maxSampleBytes = 0xfff00000;

    void writeId (juce::OutputStream& out, const char* id)
    {
        out.writeInt ((int) MetadataChunk::idFromString (id));
    }

    // Both passes over the collection in writeHeader use this test, so the sizes added up match
    // the chunks written. "COMM" and "SSND" are left out because the writer makes its own.
    bool isWritten (const MetadataChunk& entry)
    {
        return entry.isMetadataChunk()
               && entry.name != MetadataChunk::idFromString ("COMM")
               && entry.name != MetadataChunk::idFromString ("SSND");
    }
} // namespace

void AiffAudioFormatWriter::encodeSampleRate (double rate, juce::uint8 (&bytes)[10])
{
    std::fill (std::begin (bytes), std::end (bytes), (juce::uint8) 0);

    if (rate <= 1)
    {
        bytes[0] = 0x3f;
        bytes[1] = 0xff;
        bytes[2] = 0x80;
        return;
    }

    int mask = 0x40000000;
    bytes[0] = 0x40;

    if (rate >= mask)
    {
        bytes[1] = 0x1d;
        return;
    }

    // The fraction is dropped: the encoding holds whole rates.
    int n = (int) rate;
    int i;

    for (i = 0; i <= 32; ++i)
    {
        if ((n & mask) != 0)
            break;

        mask >>= 1;
    }

    // Moves the highest set bit to the top of the 32-bit mantissa. 44100 is 0xAC44 with bit 15
    // highest, so i is 15, the shift is 16 and the bytes become 40 0E AC 44 00 00.
    n = n << (i + 1);
    bytes[1] = (juce::uint8) (29 - i);
    bytes[2] = (juce::uint8) ((n >> 24) & 0xff);
    bytes[3] = (juce::uint8) ((n >> 16) & 0xff);
    bytes[4] = (juce::uint8) ((n >> 8) & 0xff);
    bytes[5] = (juce::uint8) (n & 0xff);
}

AiffAudioFormatWriter::AiffAudioFormatWriter (juce::OutputStream* out, double rate, unsigned int channels,
                                              unsigned int bits, const juce::StringPairArray&, ChunkCollection* chunkCollection)
    : juce::AudioFormatWriter (out, "AIFF file", rate, channels, bits), chunks (chunkCollection)
{
    encodeSampleRate (rate, rateBytes);
    // The stream need not start at 0; later headers return to this position.
    headerPosition = out->getPosition();
    writeHeader (nullptr);
}

AiffAudioFormatWriter::~AiffAudioFormatWriter()
{
    if (output != nullptr)
    {
        // After a failure the stream stands at the first sample, so a pad byte written there would
        // overwrite it.
        if ((bytesWritten & 1) != 0 && ! writeFailed)
            output->writeByte (0);

        writeHeader (nullptr);
    }
}

void AiffAudioFormatWriter::setSampleRateBytes (const juce::uint8 (&bytes)[10])
{
    // Nothing is written yet: the bytes go out with the next header. They have no effect on an
    // AIFC header, whose kept body carries its own rate.
    std::copy (std::begin (bytes), std::end (bytes), std::begin (rateBytes));
}

void AiffAudioFormatWriter::keepAifcCommonChunk (const juce::MemoryBlock& body)
{
    // The body must hold at least 6 bytes, since writeHeader patches the frame count in bytes 2 to
    // 5. An empty body means plain AIFF.
    aifcCommon = body;

    if ((aifcCommon.getSize() & 1) != 0)
        aifcCommon.append ("\0", 1);

    // A longer "COMM" moves the first sample: 24 bytes in place of 18 move it by 6. Writing the
    // header again leaves the stream at the new start.
    writeHeader (nullptr);
}

void AiffAudioFormatWriter::writeHeader (ChunkCollection* newChunks)
{
    if (newChunks != nullptr)
        chunks = newChunks;

    // Without a way back to the header nothing is written, as the bytes would land among the
    // samples.
    if (output->getPosition() != headerPosition && ! output->setPosition (headerPosition))
        return;

    auto audioBytes = (juce::uint32) (framesWritten * numChannels * (bitsPerSample / 8));
    // The pad byte counts as audio here: three mono 8-bit frames give 4 bytes, so "SSND" declares
    // 12.
    audioBytes += (audioBytes & 1);
    juce::uint64 chunkBytes = 0;

    if (chunks != nullptr)
    {
        for (auto& entry : *chunks)
        {
            if (! isWritten (*entry))
                continue;

            if ((entry->data.getSize() & 1) != 0)
                entry->data.append ("\0", 1);

            if (! entry->data.isEmpty())
                chunkBytes += 8 + entry->data.getSize();
        }
    }

    const bool isAifc = ! aifcCommon.isEmpty();
    const auto commonBytes = isAifc ? (juce::uint32) aifcCommon.getSize() : 18u;

    writeId (*output, "FORM");
    // 28 is the form type (4), the "COMM" and "SSND" headers (8 each) and the offset and block
    // size (8). With 18 common bytes, 4 audio bytes and no chunks, the form size is 50.
    output->writeIntBigEndian ((int) (juce::uint32) (28 + commonBytes + audioBytes + chunkBytes));
    writeId (*output, isAifc ? "AIFC" : "AIFF");
    writeId (*output, "COMM");
    output->writeIntBigEndian ((int) commonBytes);

    if (isAifc)
    {
        // The source's own body with the current frame count.
        auto common = aifcCommon;
        auto* bytes = static_cast<juce::uint8*> (common.getData());
        const auto frames = (juce::uint32) framesWritten;
        bytes[2] = (juce::uint8) (frames >> 24);
        bytes[3] = (juce::uint8) (frames >> 16);
        bytes[4] = (juce::uint8) (frames >> 8);
        bytes[5] = (juce::uint8) frames;
        output->write (common.getData(), common.getSize());
    }
    else
    {
        output->writeShortBigEndian ((short) numChannels);
        output->writeIntBigEndian ((int) (juce::uint32) framesWritten);
        output->writeShortBigEndian ((short) bitsPerSample);
        output->write (rateBytes, 10);
    }

    if (chunks != nullptr)
    {
        for (auto& entry : *chunks)
        {
            if (! isWritten (*entry) || entry->data.isEmpty())
                continue;

            output->writeInt ((int) entry->name);
            output->writeIntBigEndian ((int) entry->data.getSize());
            output->write (entry->data.getData(), entry->data.getSize());
        }
    }

    writeId (*output, "SSND");
    output->writeIntBigEndian ((int) (audioBytes + 8));
    // Offset and block size are zero, so samples follow at once. The stream now stands on the
    // first sample byte, and a caller that has already written samples must seek back to their
    // end.
    output->writeInt (0);
    output->writeInt (0);
}

bool AiffAudioFormatWriter::write (const int** data, int numSamples)
{
    if (writeFailed)
        return false;

    const auto bytes = (size_t) numChannels * (size_t) numSamples * bitsPerSample / 8;
    tempBlock.ensureSize (bytes, false);

    using namespace juce;

    switch (bitsPerSample)
    {
        case 8: WriteHelper<AudioData::Int8, AudioData::Int32, AudioData::BigEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        case 16: WriteHelper<AudioData::Int16, AudioData::Int32, AudioData::BigEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        case 24: WriteHelper<AudioData::Int24, AudioData::Int32, AudioData::BigEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        case 32: WriteHelper<AudioData::Int32, AudioData::Int32, AudioData::BigEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        default: return false;
    }

    // The counts have not moved yet, so the header written on failure covers only the earlier
    // blocks.
    if (bytesWritten + bytes >= maxSampleBytes || ! output->write (tempBlock.getData(), bytes))
    {
        writeHeader (nullptr);
        writeFailed = true;
        return false;
    }

    bytesWritten += bytes;
    framesWritten += (juce::uint64) numSamples;
    return true;
}

bool AiffAudioFormatWriter::writeRawSampleBytes (juce::InputStream& source, juce::uint64 numBytes, bool sourceIsLittleEndian)
{
    if (writeFailed)
        return false;

    const auto sampleBytes = (int) juce::jmax (1u, bitsPerSample / 8);

    // A swap width of 1 copies bytes unchanged; little-endian samples are reversed over their full
    // width, 3 bytes for 24 bits.
    if (bytesWritten + numBytes >= maxSampleBytes
        || ! copySampleBytes (source, *output, numBytes, sourceIsLittleEndian ? sampleBytes : 1, tempBlock))
    {
        writeHeader (nullptr);
        writeFailed = true;
        return false;
    }

    bytesWritten += numBytes;
    // Derived from the total, so numBytes should be whole frames: 6000 bytes of 24-bit stereo are
    // 6000 / 6 = 1000 frames, and a partial frame would be missing from the header's sizes.
    framesWritten = bytesWritten / juce::jmax ((juce::uint64) 1, (juce::uint64) sampleBytes * numChannels);
    return true;
}

bool AiffAudioFormatWriter::flush()
{
    // Saved because writeHeader leaves the stream behind the header, where the next block would
    // overwrite the first samples.
    auto position = output->getPosition();
    writeHeader (nullptr);

    if (! output->setPosition (position))
        return false;

    output->flush();
    return true;
}
} // namespace chunked

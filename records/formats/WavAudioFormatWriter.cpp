/*
 * Writes a WAV header up front with sizes of zero, streams sample bytes behind it, then returns to
 * the start to overwrite the header once the counts are known. Both sample paths, write and
 * writeRawSampleBytes, raise bytesWritten, and writeHeader derives each size field and the choice
 * between RIFF and RF64 from that count. writeHeader leaves the stream just behind the header, so
 * flush restores the position before more samples follow. After a failed write, writeFailed makes
 * both sample paths refuse further data.
 */
#include "WavAudioFormatWriter.h"

#include "SampleCopy.h"

namespace chunked
{
namespace
{
    constexpr juce::uint64 rf64Threshold = (juce::uint64) 1 << 32;

    void writeId (juce::OutputStream& out, const char* id)
    {
        out.writeInt ((int) MetadataChunk::idFromString (id));
    }
} // namespace

WavAudioFormatWriter::WavAudioFormatWriter (juce::OutputStream* out, double rate, const juce::AudioChannelSet& layout,
                                            unsigned int bits, const juce::StringPairArray&, ChunkCollection* chunkCollection)
    : WavAudioFormatWriter (out, WavFormatDescription::forLayout (rate, layout, (int) bits), chunkCollection)
{
    // The delegated constructor hands the base class only a channel count, so the actual speaker
    // layout has to be stored here.
    channelLayout = layout;
}

WavAudioFormatWriter::WavAudioFormatWriter (juce::OutputStream* out, const WavFormatDescription& description,
                                            ChunkCollection* chunkCollection)
    : juce::AudioFormatWriter (out, "WAV file", (double) description.sampleRate,
                               (unsigned int) description.numChannels, (unsigned int) description.bitsPerSample),
      format (description),
      chunks (chunkCollection)
{
    // With this flag set, JUCE passes float samples through the int pointers of write, so the
    // 32-bit case there copies their bit patterns unchanged.
    usesFloatingPointData = format.isFloat;
    // The stream need not start at 0; later rewrites return to this position.
    headerPosition = out->getPosition();
    writeHeader (nullptr);
}

WavAudioFormatWriter::~WavAudioFormatWriter()
{
    if (output != nullptr)
    {
        // RIFF bodies are padded to even length. The byte must go out before writeHeader moves the
        // stream, and it is skipped after a failure because the stream may then stand right behind
        // the header, where a zero would overwrite the first sample byte.
        if ((bytesWritten & 1) != 0 && ! writeFailed)
            output->writeByte (0);

        writeHeader (nullptr);
    }
}

// Overwrites in place, so once samples follow, a replacement collection must take up exactly as
// many bytes as the one written first.
void WavAudioFormatWriter::writeHeader (ChunkCollection* newChunks)
{
    if (newChunks != nullptr)
        chunks = newChunks;

    // Seeks only when needed, so the first header also works on a stream that cannot seek. If
    // seeking back fails, the earlier header stays as it is.
    if (output->getPosition() != headerPosition && ! output->setPosition (headerPosition))
        return;

    const bool isRF64 = bytesWritten >= rf64Threshold;
    // RF64 forces the extensible form because ds64 takes 8 + 28 bytes, leaving 48 of the fixed 84
    // for "fmt ": 8 + 40.
    const bool extensible = isRF64 || format.isExtensible();
    juce::uint64 chunkBytes = 0;

    if (chunks != nullptr)
    {
        for (auto& entry : *chunks)
        {
            if (! entry->isMetadataChunk())
                continue;

            // Changes the caller's entry for good, so the next pass finds an even size and adds
            // nothing.
            if ((entry->data.getSize() & 1) != 0)
                entry->data.append ("\0", 1);

            if (! entry->data.isEmpty())
                chunkBytes += 8 + entry->data.getSize();
        }
    }

    // 96 is "WAVE" (4), the fixed stretch (84) and the "data" chunk header (8). With 5 sample
    // bytes and one 7-byte entry, padded to 8, this gives 96 + 5 + 1 + 16 = 118.
    const juce::uint64 riffSize = 96 + bytesWritten + (bytesWritten & 1) + chunkBytes;

    if (isRF64)
    {
        writeId (*output, "RF64");
        // All bits set tells readers to take the real size from ds64.
        output->writeInt (-1);
    }
    else
    {
        writeId (*output, "RIFF");
        output->writeInt ((int) (juce::uint32) riffSize);
    }

    writeId (*output, "WAVE");

    if (isRF64)
    {
        writeId (*output, "ds64");
        output->writeInt (28);
        output->writeInt64 ((juce::int64) riffSize);
        output->writeInt64 ((juce::int64) bytesWritten);
        // Leaves the sample count (8 bytes) and the table length (4 bytes) at zero.
        output->writeRepeatedByte (0, 12);
    }
    else
    {
        const int junkSize = extensible ? 28 : 52;
        writeId (*output, "JUNK");
        output->writeInt (junkSize);
        output->writeRepeatedByte (0, (size_t) junkSize);
    }

    auto fmt = format.createFormatChunk (isRF64);
    writeId (*output, "fmt ");
    output->writeInt ((int) fmt.getSize());
    output->write (fmt.getData(), fmt.getSize());

    if (chunks != nullptr)
    {
        const auto inst = MetadataChunk::idFromString ("inst");

        for (auto& entry : *chunks)
        {
            if (! entry->isMetadataChunk() || entry->data.isEmpty())
                continue;

            output->writeInt ((int) entry->name);
            // "inst" is a 7-byte structure whose size field never counts its pad byte.
            output->writeInt (entry->name == inst && entry->data.getSize() == 8 ? 7 : (int) entry->data.getSize());
            output->write (entry->data.getData(), entry->data.getSize());
        }
    }

    writeId (*output, "data");
    output->writeInt (isRF64 ? -1 : (int) (juce::uint32) bytesWritten);
}

bool WavAudioFormatWriter::write (const int** data, int numSamples)
{
    if (writeFailed)
        return false;

    // Stereo at 24 bits with 256 frames gives 2 * 256 * 24 / 8 = 1536 bytes.
    const auto bytes = (size_t) numChannels * (size_t) numSamples * bitsPerSample / 8;
    tempBlock.ensureSize (bytes, false);

    using namespace juce;

    switch (bitsPerSample)
    {
        case 8: WriteHelper<AudioData::UInt8, AudioData::Int32, AudioData::LittleEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        case 16: WriteHelper<AudioData::Int16, AudioData::Int32, AudioData::LittleEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        case 24: WriteHelper<AudioData::Int24, AudioData::Int32, AudioData::LittleEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        case 32: WriteHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::write (tempBlock.getData(), (int) numChannels, data, numSamples); break;
        default: return false;
    }

    // bytesWritten has not been raised yet, so the rewritten header counts only the blocks that
    // went out before this one.
    if (! output->write (tempBlock.getData(), bytes))
    {
        writeHeader (nullptr);
        writeFailed = true;
        return false;
    }

    bytesWritten += bytes;
    framesWritten += (juce::uint64) numSamples;
    return true;
}

bool WavAudioFormatWriter::writeRawSampleBytes (juce::InputStream& source, juce::uint64 numBytes)
{
    if (writeFailed)
        return false;

    if (! copySampleBytes (source, *output, numBytes, 1, tempBlock))
    {
        writeHeader (nullptr);
        writeFailed = true;
        return false;
    }

    bytesWritten += numBytes;
    // Recomputed from the total; jmax avoids a division by zero when a frame has no whole bytes.
    framesWritten = bytesWritten / (juce::uint64) juce::jmax (1, format.bytesPerFrame());
    return true;
}

bool WavAudioFormatWriter::flush()
{
    auto position = output->getPosition();
    writeHeader (nullptr);

    if (! output->setPosition (position))
        return false;

    output->flush();
    return true;
}
} // namespace chunked

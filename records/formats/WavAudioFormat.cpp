/*
 * Offers WAV reading and writing through JUCE's format interface and rewrites a file's metadata
 * chunks while keeping its sample bytes. The reader and writer classes do the parsing and the
 * output; this code decides what is accepted. replaceMetadataInFile() depends on a fixed order:
 * lock, parse and check the source, copy the raw samples into a temporary file, close it, parse
 * that file again, and only then commit. A return before the commit leaves the original in place,
 * and the temporary file goes with the SafeFileReplacement object.
 */
#include "WavAudioFormat.h"

#include "FileRewriteLock.h"
#include "SafeFileReplacement.h"
#include "WavAudioFormatReader.h"
#include "WavAudioFormatWriter.h"

namespace chunked
{
WavAudioFormat::WavAudioFormat() : AudioFormat ("WAV file", juce::StringArray { ".wav", ".bwf" }) {}

WavAudioFormat::~WavAudioFormat() = default;

juce::Array<int> WavAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> WavAudioFormat::getPossibleBitDepths()
{
    return { 8, 16, 24, 32 };
}

bool WavAudioFormat::isChannelLayoutSupported (const juce::AudioChannelSet& channelSet)
{
    if (channelSet.isDiscreteLayout())
        return true;

    // Relies on the order of the enum values: a layout that is not discrete passes only when its
    // channels all lie between left and topRearRight.
    for (auto channel : channelSet.getChannelTypes())
        if (channel < juce::AudioChannelSet::left || channel > juce::AudioChannelSet::topRearRight)
            return false;

    return true;
}

juce::AudioFormatReader* WavAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return LibraryBackedReader::create<WavAudioFormatReader> (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* WavAudioFormat::createWriterFor (juce::OutputStream* out, double rate, unsigned int numberOfChannels,
                                                          int bits, const juce::StringPairArray& metadataValues, int quality)
{
    return createWriterFor (out, rate, juce::AudioChannelSet::canonicalChannelSet ((int) numberOfChannels),
                            bits, metadataValues, quality);
}

juce::AudioFormatWriter* WavAudioFormat::createWriterFor (juce::OutputStream* out, double rate,
                                                          const juce::AudioChannelSet& layout, int bits,
                                                          const juce::StringPairArray& metadataValues, int)
{
    // When this returns nullptr the stream has not been touched and is still the caller's.
    if (out == nullptr || ! getPossibleBitDepths().contains (bits) || layout.size() == 0
        || ! isChannelLayoutSupported (layout))
        return nullptr;

    return new WavAudioFormatWriter (out, rate, layout, (unsigned int) bits, metadataValues, nullptr);
}

bool WavAudioFormat::replaceMetadataInFile (const juce::File& file, const juce::StringPairArray&, ChunkCollection* chunks)
{
    // Declared first and so released last, after the temporary file has been renamed or deleted.
    FileRewriteLock lock (file);

    auto in = file.createInputStream();

    if (in == nullptr)
        return false;

    // The reader takes over the stream, but the sample bytes are later copied straight from it, so
    // this pointer may be used only while the reader lives.
    auto* source = in.get();
    WavAudioFormatReader reader (in.release());

    if (! reader.isOpen())
        return false;

    const auto& layout = reader.getLayout();
    const auto& format = layout.format;

    if (! layout.hasFormat || ! format.isWritable() || ! layout.hasData || ! layout.dataComplete)
        return false;

    // A header parse that did not reach every sample (a malformed chunk ahead
    // of "data") must never turn into a file with less audio.
    if (reader.bitsPerSample != (unsigned int) format.bitsPerSample
        || reader.numChannels != (unsigned int) format.numChannels
        || reader.lengthInSamples != (juce::int64) (layout.dataLength / (juce::uint64) format.bytesPerFrame()))
        return false;

    SafeFileReplacement replacement (file);

    {
        auto out = replacement.createOutputStream (32768);

        if (out == nullptr)
            return false;

        auto* outStream = out.get();
        auto writer = std::make_unique<WavAudioFormatWriter> (out.release(), format, chunks);

        // A return here destroys the writer before the replacement, so the file is closed by the
        // time it is deleted. The stream's status is asked after flush() because a buffered write
        // may fail only then.
        if (! source->setPosition (layout.dataStart)
            || ! writer->writeRawSampleBytes (*source, layout.dataLength)
            || ! writer->flush()
            || ! outStream->getStatus().wasOk())
            return false;

        // Closes the temporary file, which has to be complete before it is parsed below and synced
        // by commit().
        writer.reset();
    }

    // Check the new file before it replaces the old one.
    {
        WavAudioFormatReader check (replacement.getTemporaryFile().createInputStream().release());
        const auto& written = check.getLayout();

        if (! check.isOpen() || ! written.hasData || written.dataLength != layout.dataLength
            || ! written.dataComplete || ! written.walkComplete)
            return false;
    }

    return replacement.commit();
}
} // namespace chunked

/*
 * Opens, creates and rewrites AIFF and AIFC files. Reading and plain writing hand the stream to
 * the chunk-aware reader or writer; the rewrite joins the two and copies raw sample bytes from the
 * source into a temporary file. The rewrite depends on its order: lock, walk and check the source,
 * write and close the temporary file, read it back, then commit. A step that fails returns before
 * the commit.
 */
#include "AiffAudioFormat.h"

#include "AiffAudioFormatReader.h"
#include "AiffAudioFormatWriter.h"
#include "FileRewriteLock.h"
#include "SafeFileReplacement.h"

namespace chunked
{
AiffAudioFormat::AiffAudioFormat() : AudioFormat ("AIFF file", juce::StringArray { ".aiff", ".aif", ".aifc" }) {}

AiffAudioFormat::~AiffAudioFormat() = default;

juce::Array<int> AiffAudioFormat::getPossibleSampleRates()
{
    return { 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> AiffAudioFormat::getPossibleBitDepths()
{
    return { 8, 16, 24 };
}

bool AiffAudioFormat::canHandleFile (const juce::File& f)
{
    if (AudioFormat::canHandleFile (f))
        return true;

    // Files without an extension may still be AIFF (classic Mac OS file types).
    return juce::AiffAudioFormat().canHandleFile (f);
}

juce::AudioFormatReader* AiffAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return LibraryBackedReader::create<AiffAudioFormatReader> (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* AiffAudioFormat::createWriterFor (juce::OutputStream* out, double rate, unsigned int numberOfChannels,
                                                           int bits, const juce::StringPairArray& metadataValues, int)
{
    // On this refusal the stream is neither used nor deleted, so it stays with the caller.
    if (out == nullptr || numberOfChannels == 0 || ! getPossibleBitDepths().contains (bits))
        return nullptr;

    return new AiffAudioFormatWriter (out, rate, numberOfChannels, (unsigned int) bits, metadataValues, nullptr);
}

bool AiffAudioFormat::replaceMetadataInFile (const juce::File& file, const juce::StringPairArray& metadata, ChunkCollection* chunks)
{
    FileRewriteLock lock (file);

    auto in = file.createInputStream();

    if (in == nullptr)
        return false;

    // The reader takes the stream over, but the raw copy below reads from it again. This pointer
    // is valid only as long as the reader lives.
    auto* source = in.get();
    AiffAudioFormatReader reader (in.release());

    if (! reader.isOpen() || reader.sampleRate <= 0 || reader.numChannels == 0)
        return false;

    const auto& layout = reader.getLayout();

    // 22 bytes are the 18 bytes of fixed fields plus the 4-byte compression type, without which
    // the copied body would not say how its samples are stored.
    const bool keepFloat = layout.hasFloatSamples() && layout.commonChunk.getSize() >= 22;

    if ((! layout.hasIntegerSamples() && ! keepFloat) || ! layout.hasSoundData || ! layout.soundDataComplete)
        return false;

    // Widened before multiplying so that a long file cannot wrap. 1000 stereo frames of 24 bits
    // take 1000 * 6 = 6000 bytes.
    const auto sampleBytes = (juce::uint64) layout.numFrames * (juce::uint64) layout.bytesPerFrame();

    // Every sample the "COMM" chunk announces must be there and must reach
    // the new file.
    if (sampleBytes > layout.soundDataBytes || reader.lengthInSamples != (juce::int64) layout.numFrames)
        return false;

    SafeFileReplacement replacement (file);

    {
        auto out = replacement.createOutputStream (32768);

        if (out == nullptr)
            return false;

        auto* outStream = out.get();
        auto writer = std::make_unique<AiffAudioFormatWriter> (out.release(), reader.sampleRate, (unsigned int) layout.numChannels,
                                                               (unsigned int) layout.bitsPerSample, metadata, chunks);
        writer->setSampleRateBytes (layout.sampleRateBytes);

        if (keepFloat)
            writer->keepAifcCommonChunk (layout.commonChunk);

        // The walk left the source elsewhere, so it is moved to the first sample. The header
        // writes do not report errors themselves; the stream's status after the flush does.
        if (! source->setPosition (layout.sampleStart)
            || ! writer->writeRawSampleBytes (*source, sampleBytes, layout.isLittleEndian())
            || ! writer->flush()
            || ! outStream->getStatus().wasOk())
            return false;

        // Destroying the writer adds the pad byte, writes the last header and closes the stream.
        // The check below must see that finished file, and outStream dangles from here on.
        writer.reset();
    }

    {
        AiffAudioFormatReader check (replacement.getTemporaryFile().createInputStream().release());
        const auto& written = check.getLayout();

        if (! check.isOpen() || ! written.hasSoundData || ! written.soundDataComplete || ! written.walkComplete
            || written.numFrames != layout.numFrames)
            return false;
    }

    return replacement.commit();
}
} // namespace chunked

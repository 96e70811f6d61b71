/*
 * Drives the audio file readers, the ID3 code and the iXML code with arbitrary bytes, then feeds
 * what they found into the matching writers or rebuilders. Results are mostly ignored, since a run
 * is judged by whether it crashes. Each target returns 0 even for rejected input, as libFuzzer
 * expects, and keeps its output in memory, apart from the picture path that id3Tag hands to the
 * ID3 parser.
 */
#include "FuzzTargets.h"
#include "sound/TextValidation.h"

#include "formats/AiffAudioFormat.h"
#include "formats/AiffAudioFormatReader.h"
#include "formats/AiffAudioFormatWriter.h"
#include "formats/WavAudioFormat.h"
#include "formats/WavAudioFormatReader.h"
#include "formats/WavAudioFormatWriter.h"
#include "parsers/EmbeddedMetadata.h"
#include "parsers/ID3Parser.h"
#include "parsers/ID3Tag.h"
#include "parsers/iXMLCreator.h"
#include "parsers/iXMLParser.h"

#include <unistd.h>

namespace RecordsFuzz
{
namespace
{
    /** The scanner's metadata steps (bext values, then iXML) over what the reader found. */
    void applyEmbeddedMetadata (const juce::AudioFormatReader& reader)
    {
        juce::ValueTree record ("Fuzz");
        EmbeddedMetadata::apply (reader.metadataValues, record);
    }

    void readSomeSamples (juce::AudioFormatReader& reader)
    {
        // Headers can claim huge channel counts; the limit of 64 keeps the buffer at 64 * 256
        // samples or less.
        if (reader.numChannels == 0 || reader.numChannels > 64 || reader.lengthInSamples <= 0)
            return;

        juce::AudioBuffer<float> buffer ((int) reader.numChannels, 256);
        reader.read (&buffer, 0, 256, 0, true, true);
    }
} // namespace

int wavReader (const std::uint8_t* data, std::size_t size)
{
    // Each storage mode gets a fresh reader, so the ID3-only pass does not start from chunks
    // stored by the full pass.
    for (bool id3Only : { false, true })
    {
        chunked::WavAudioFormat format;
        // The stream refers to data without copying it, so the reader must not outlive this call.
        // Passing true makes createReaderFor delete the stream when it rejects the input.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (data, size, false), true));

        if (reader == nullptr)
            continue;

        auto* wav = dynamic_cast<chunked::WavAudioFormatReader*> (reader.get());
        wav->readWithChunkStorage (id3Only);
        applyEmbeddedMetadata (*reader);
        readSomeSamples (*reader);

        // Only the full pass stores every chunk, and the writer is given only formats it can
        // handle.
        if (! id3Only && wav->getLayout().hasFormat && wav->getLayout().format.isWritable())
        {
            juce::MemoryBlock out;
            // Constructing the writer writes the header, and destroying it writes the header again
            // with no samples. It is declared after out so that it goes first, while its target
            // still exists.
            chunked::WavAudioFormatWriter writer (new juce::MemoryOutputStream (out, false), wav->getLayout().format, &wav->chunks);
        }
    }

    return 0;
}

int aiffReader (const std::uint8_t* data, std::size_t size)
{
    chunked::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (data, size, false), true));

    if (reader == nullptr)
        return 0;

    auto* aiff = dynamic_cast<chunked::AiffAudioFormatReader*> (reader.get());
    aiff->readWithChunkStorage (false);
    applyEmbeddedMetadata (*reader);
    readSomeSamples (*reader);

    const auto& layout = aiff->getLayout();

    // The AIFF writer is built from a channel count and bit depth alone, so only integer layouts
    // are passed on, at a fixed rate of 44100.
    if (layout.hasIntegerSamples() && layout.numChannels <= 64)
    {
        juce::MemoryBlock out;
        chunked::AiffAudioFormatWriter writer (new juce::MemoryOutputStream (out, false), 44100.0,
                                               (unsigned int) layout.numChannels, (unsigned int) layout.bitsPerSample, {}, &aiff->chunks);
    }

    return 0;
}

int id3Tag (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryBlock block (data, size);

    // The process id gives fuzzers running in parallel separate paths.
    static const auto destination = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                        .getChildFile ("records-fuzz-" + juce::String ((int) ::getpid()) + ".art");
    ID3Parser::readAttachedPicture (block, destination);

    int version = 0;
    chunked::ChunkCollection frames;

    if (ID3Tag::parse (block, version, frames))
    {
        // Uses at most 16 input bytes as the picture, so a 5-byte input gives a 5-byte picture.
        frames.getOrCreateChunkWithName (chunked::MetadataChunk::idFromString ("APIC"))->data = ID3Tag::createPictureFrame ("image/png", juce::MemoryBlock (data, juce::jmin (size, (std::size_t) 16)));
        auto rebuilt = ID3Tag::write (version, frames);
        chunked::ChunkCollection again;
        // Parses the rebuilt tag to exercise the reader on the writer's own output.
        ID3Tag::parse (rebuilt, version, again);
    }

    return 0;
}

int ixml (const std::uint8_t* data, std::size_t size)
{
    const auto text = TextValidation::fromUtf8 (reinterpret_cast<const char*> (data), size);

    iXMLParser parser (text);
    parser.parseText();

    MarlSound sound;
    sound.setProperty ("bitDepth", "24");
    iXMLCreator creator (sound, text);
    creator.parse (text, { true, false, true });
    // The quoted name contains a comma, which tests that separators inside quotes are handled
    // without a crash.
    creator.updateChannelNames ("L,R,\"C, centre\"");
    creator.getChannelNamesString();
    return 0;
}
} // namespace RecordsFuzz

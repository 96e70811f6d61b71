/*
 * Lets callers that hold a plain JUCE reader or format reach the chunk-aware interface: a
 * dynamic_cast looks for the chunk-aware type, and an object without it is left alone.
 */
#include "ChunkAwareAudioFormat.h"
#include "ChunkAwareAudioFormatReader.h"

namespace chunked
{
void readWithChunkStorage (juce::AudioFormatReader& reader, bool id3Only)
{
    if (auto* aware = asChunkAware (&reader))
        aware->readWithChunkStorage (id3Only);
}

AudioFormatReader* asChunkAware (juce::AudioFormatReader* reader) noexcept
{
    return dynamic_cast<AudioFormatReader*> (reader);
}

bool replaceMetadataInFile (juce::AudioFormat& format, const juce::File& file,
                            const juce::StringPairArray& metadata, ChunkCollection* chunks)
{
    if (auto* aware = dynamic_cast<AudioFormat*> (&format))
        return aware->replaceMetadataInFile (file, metadata, chunks);

    // A format that is not chunk-aware writes nothing here, and false tells the caller so.
    return false;
}
} // namespace chunked

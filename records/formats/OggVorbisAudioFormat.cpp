/*
 * Opens a stream with OggVorbisReader and takes a sample rate of 0 as a refusal.
 */
#include "OggVorbisAudioFormat.h"

#include "OggVorbisReader.h"

namespace chunked
{
juce::AudioFormatReader* OggVorbisAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<OggVorbisReader> reader (new OggVorbisReader (sourceStream));
    if (reader->sampleRate > 0)
        return reader.release();

    // The base reader's destructor deletes input, so clearing it leaves the stream with the
    // caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
} // namespace chunked

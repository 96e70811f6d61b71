#pragma once

#include "ChunkAwareAudioFormatReader.h"

#include <vorbis/vorbisfile.h>

namespace chunked
{
/** Decodes an Ogg Vorbis file through libvorbisfile, as floating-point
    samples, with the metadata values JUCE's Ogg reader gives.

    A preview that is still being downloaded is opened with the length its
    part on disk holds. setLengthInSamples gives the reader, and the
    decoder's own record of the first logical stream, the sound's final
    length; before each seek the decoder also learns how far the file has
    grown since, so reading and seeking reach the part that arrived after
    the reader was opened. Samples that have not arrived yet read as
    silence, and are read again once they are there.

    Used by one thread at a time. */
class OggVorbisReader : public AudioFormatReader
{
public:
    /** Check sampleRate > 0 afterwards: 0 means the stream is not Ogg Vorbis. */
    explicit OggVorbisReader (juce::InputStream* sourceStream);
    ~OggVorbisReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    void setLengthInSamples (juce::uint32 newLength) override;

private:
    bool seekTo (juce::int64 sample);
    void followGrowth();

    static size_t readCallback (void* buffer, size_t size, size_t count, void* source);
    static int seekCallback (void* source, ogg_int64_t offset, int whence);
    static long tellCallback (void* source);

    OggVorbis_File file {};
    bool opened = false;
    /** The sample the decoder delivers next; -1 when unknown (after a
        failed seek or a read that ran out of data). */
    juce::int64 decodePosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OggVorbisReader)
};
} // namespace chunked

/*
 * Decodes Ogg Vorbis through libvorbisfile, whose callbacks read, seek and tell on the JUCE
 * stream. The constructor opens the decoder and sets the sample rate last, so a rate of 0 marks a
 * failed open. readSamples copies decoded blocks until the request is filled, and calls seekTo
 * only when the wanted sample is not the one in decodePosition; seekTo lets followGrowth update
 * the decoder's file end before it seeks.
 */
#include "OggVorbisReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace chunked
{
namespace
{
    const char* const oggFormatName = "Ogg-Vorbis file";

    void addComment (juce::StringPairArray& values, vorbis_comment* comment, const char* name, const char* key)
    {
        // Index 0 takes the first comment of that name; without one the key stays unset.
        if (auto* value = vorbis_comment_query (comment, name, 0))
            values.set (key, juce::String::fromUTF8 (value));
    }
} // namespace

OggVorbisReader::OggVorbisReader (juce::InputStream* sourceStream)
    : AudioFormatReader (sourceStream, oggFormatName)
{
    sampleRate = 0;
    usesFloatingPointData = true;

    ov_callbacks callbacks {};
    callbacks.read_func = &readCallback;
    callbacks.seek_func = &seekCallback;
    callbacks.close_func = nullptr; // the stream belongs to the base class
    callbacks.tell_func = &tellCallback;

    if (ov_open_callbacks (input, &file, nullptr, 0, callbacks) != 0)
        return;

    // Set before the checks below, so that an early return still leads to ov_clear in the
    // destructor. After a failed open the library has already cleaned up.
    opened = true;
    auto* info = ov_info (&file, -1);
    if (info == nullptr || info->channels < 1 || info->rate < 1)
        return;

    auto* comment = ov_comment (&file, -1);
    if (comment != nullptr)
    {
        addComment (metadataValues, comment, "ENCODER", juce::OggVorbisAudioFormat::encoderName);
        addComment (metadataValues, comment, "TITLE", juce::OggVorbisAudioFormat::id3title);
        addComment (metadataValues, comment, "ARTIST", juce::OggVorbisAudioFormat::id3artist);
        addComment (metadataValues, comment, "ALBUM", juce::OggVorbisAudioFormat::id3album);
        addComment (metadataValues, comment, "COMMENT", juce::OggVorbisAudioFormat::id3comment);
        addComment (metadataValues, comment, "DATE", juce::OggVorbisAudioFormat::id3date);
        addComment (metadataValues, comment, "GENRE", juce::OggVorbisAudioFormat::id3genre);
        addComment (metadataValues, comment, "TRACKNUMBER", juce::OggVorbisAudioFormat::id3trackNumber);
    }

    const auto total = ov_pcm_total (&file, -1);
    // ov_pcm_total gives a negative error code for a stream that cannot seek; the length is then
    // 0.
    lengthInSamples = total > 0 ? total : 0;
    numChannels = (unsigned int) info->channels;
    bitsPerSample = 16;
    sampleRate = (double) info->rate;
    decodePosition = 0;
}

OggVorbisReader::~OggVorbisReader()
{
    if (opened)
        ov_clear (&file);
}

void OggVorbisReader::setLengthInSamples (juce::uint32 newLength)
{
    if (! opened || file.links < 1 || file.pcmlengths == nullptr)
        return;

    lengthInSamples = (juce::int64) newLength;
    // The decoder keeps two values per logical stream, the starting sample and the length.
    // ov_pcm_seek refuses positions beyond the total of these lengths, so the new one lets seeks
    // go past what was on disk at opening.
    file.pcmlengths[0] = 0;
    file.pcmlengths[1] = (ogg_int64_t) newLength;
}

void OggVorbisReader::followGrowth()
{
    // Only a single stream can have grown: the file's end is then the end of
    // its first (and only) logical stream, which seeking bisects up to.
    if (! file.seekable || file.links != 1 || file.offsets == nullptr)
        return;

    const auto size = input->getTotalLength();
    // An unknown size (-1) or an unchanged one leaves the decoder's record as it is.
    if (size > file.offsets[1])
    {
        file.offsets[1] = size;
        file.end = size;
    }
}

bool OggVorbisReader::seekTo (juce::int64 sample)
{
    followGrowth();
    if (ov_pcm_seek (&file, (ogg_int64_t) sample) != 0)
    {
        // The decoder's place is unknown after a failed seek, so the next read has to seek again.
        decodePosition = -1;
        return false;
    }
    decodePosition = sample;
    return true;
}

bool OggVorbisReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    auto clear = [&] (int from, int count) {
        for (int c = 0; c < numDestChannels; ++c)
            if (destSamples[c] != nullptr)
                juce::zeromem (destSamples[c] + startOffsetInDestBuffer + from, (size_t) count * sizeof (float));
    };

    if (! opened || numSamples <= 0)
    {
        // The buffer is zeroed even when the reader did not open; an empty request on an open
        // reader counts as success.
        clear (0, juce::jmax (0, numSamples));
        return opened;
    }

    int done = 0;
    if (startSampleInFile < 0)
    {
        // For a start of -100 and 256 samples, the first 100 become silence, done is 100 and
        // decoding begins at sample 0.
        done = (int) juce::jmin ((juce::int64) numSamples, -startSampleInFile);
        clear (0, done);
    }

    while (done < numSamples)
    {
        const auto position = startSampleInFile + done;
        if (position != decodePosition && ! seekTo (position))
            break;

        float** pcm = nullptr;
        int section = 0;
        // One call may give fewer samples than asked for, hence the loop. pcm points into the
        // decoder's own buffers, so the samples are copied out before the next call.
        const auto got = ov_read_float (&file, &pcm, numSamples - done, &section);
        if (got == OV_HOLE)
            continue; // a gap in the data: the decoder resynchronises
        if (got <= 0)
        {
            // With -1 the next read must go through seekTo, and so through followGrowth, which is
            // how newly arrived data is noticed.
            decodePosition = -1; // the end of what has arrived: read again next time
            break;
        }

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destSamples[c] == nullptr)
                continue;
            // The base class passes int pointers, but with usesFloatingPointData set the buffers
            // hold floats. Channels the file lacks are filled with silence.
            auto* out = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + done;
            if (c < (int) numChannels)
                std::memcpy (out, pcm[c], (size_t) got * sizeof (float));
            else
                juce::zeromem (out, (size_t) got * sizeof (float));
        }
        done += (int) got;
        decodePosition += got;
    }

    // Whatever a failed seek or the end of the data left unfilled becomes silence, and the read
    // still succeeds.
    if (done < numSamples)
        clear (done, numSamples - done);
    return true;
}

size_t OggVorbisReader::readCallback (void* buffer, size_t size, size_t count, void* source)
{
    // The decoder takes a short read with errno set for a read error.
    errno = 0;
    // Guards the division below.
    if (size == 0)
        return 0;
    const auto bytes = static_cast<juce::InputStream*> (source)->read (buffer, (int) (size * count));
    // The result counts whole items, not bytes, as fread does.
    return bytes > 0 ? (size_t) bytes / size : 0;
}

int OggVorbisReader::seekCallback (void* source, ogg_int64_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (source);
    // JUCE streams take absolute positions only, so relative offsets are converted first: -10 from
    // the end of a 1000-byte stream becomes 990.
    if (whence == SEEK_CUR)
        offset += in->getPosition();
    else if (whence == SEEK_END)
        offset += in->getTotalLength();
    return in->setPosition (offset) ? 0 : -1;
}

long OggVorbisReader::tellCallback (void* source)
{
    return (long) static_cast<juce::InputStream*> (source)->getPosition();
}
} // namespace chunked

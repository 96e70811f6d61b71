#pragma once

#include "ChunkCollection.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace chunked
{
/** An audio-format reader that can keep the raw chunks of its file.

    A newly opened reader has its metadata values and empty `chunks` and
    `id3Data`. One call of readWithChunkStorage parses the file header again
    and keeps the chunks; the write-back then edits `chunks` and hands them to
    the format's replaceMetadataInFile while the reader is still open.

    Used by one thread at a time: the thread that created it. */
class AudioFormatReader : public juce::AudioFormatReader
{
public:
    using MetadataChunk = chunked::MetadataChunk;
    using ChunkCollection = chunked::ChunkCollection;

    AudioFormatReader (juce::InputStream* sourceStream, const juce::String& nameOfFormat)
        : juce::AudioFormatReader (sourceStream, nameOfFormat) {}

    /** Parses the header again from the start of the file with chunk
        storage on. With id3Only false every chunk goes into `chunks` and the
        first "ID3 " body into `id3Data`; with id3Only true only `id3Data` is
        filled. Call it at most once per reader. */
    virtual void readWithChunkStorage (bool id3Only) { juce::ignoreUnused (id3Only); }

    /** Only a growing Ogg Vorbis preview acts on this; every reader here
        ignores it. */
    virtual void setLengthInSamples (juce::uint32 newLength) { juce::ignoreUnused (newLength); }

    /** The body of the file's first "ID3 " chunk (an ID3v2 tag), after a
        chunk-storing parse; empty otherwise and for AIFF files. */
    juce::MemoryBlock id3Data;

    /** The chunks a storing parse kept, in file order, repeated ids each as
        an entry of their own. The sample-data entry ("data", "SSND") is kept
        with an empty body: no writer writes it. */
    ChunkCollection chunks;
};

/** The chunk-storing parse of any reader: readers that are not chunk-aware
    (FLAC, Ogg Vorbis, MP3) are left as they are. */
void readWithChunkStorage (juce::AudioFormatReader& reader, bool id3Only);

/** The ID3 block and chunks of a chunk-aware reader, or nullptr. */
AudioFormatReader* asChunkAware (juce::AudioFormatReader* reader) noexcept;
} // namespace chunked

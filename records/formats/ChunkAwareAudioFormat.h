#pragma once

#include "ChunkCollection.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace chunked
{
/** An audio format that can rewrite a file with a given set of chunks. */
class AudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    /** Rewrites the file so that its header carries the metadata chunks of
        the collection, through a temporary file beside it; true when the file
        was replaced. On false the file is byte-identical to before and no
        temporary file is left. The collection stays the caller's; odd-sized
        entries may be padded in place. The base refuses. */
    virtual bool replaceMetadataInFile (const juce::File& file,
                                        const juce::StringPairArray& metadata,
                                        ChunkCollection* chunks)
    {
        juce::ignoreUnused (file, metadata, chunks);
        return false;
    }
};

/** replaceMetadataInFile of a chunk-aware format; false for any other
    format (FLAC, Ogg Vorbis, MP3). */
bool replaceMetadataInFile (juce::AudioFormat& format, const juce::File& file,
                            const juce::StringPairArray& metadata, ChunkCollection* chunks);
} // namespace chunked

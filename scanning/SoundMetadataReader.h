#pragma once

#include "SoundMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Builds a sound record from one audio file or multi-mono set: the reader's
    technical facts, the broadcast-wave values, the iXML chunk, the per-file
    comment, the caller's identity and time fields, repaired UTF-8 and the
    search texts. Stateless; any thread. */
class SoundMetadataReader
{
public:
    static SoundMetadataResult read (juce::AudioFormatManager& manager, const juce::File& file,
                                     const juce::Array<juce::File>& multimonoFiles, const SoundMetadataOptions& options);

    /** See MarlScanner::validateMetadata. */
    static void validateMetadata (juce::ValueTree& tree, juce::StringPairArray& invalidFields);

    /** The formats every scanner registers (chunk-aware WAV and AIFF, FLAC,
        Ogg Vorbis, MP3). */
    static void registerFormats (juce::AudioFormatManager& manager);

    /** Whether the record holds at least one field. */
    static bool hasFields (const MarlSound& sound);

    /** The per-file comment source (the Finder comment elsewhere); returns
        an empty text by default. */
    static std::function<juce::String (const juce::File&)>& commentProvider();

    /** The current sound-document version written into every record. */
    static constexpr int documentVersion = 14;
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace chunked
{
/** Registers this system's chunk-aware WAV (the default format) and AIFF
    formats in place of JUCE's, then JUCE's FLAC, our Ogg Vorbis format (whose
    reader follows a growing preview) and JUCE's MP3 format:
    the set that JUCE's registerBasicFormats would register. Every reader,
    scanner and write-back of the system builds its format manager with
    this. */
void registerBasicFormats (juce::AudioFormatManager& manager);
} // namespace chunked

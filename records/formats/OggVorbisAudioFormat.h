#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace chunked
{
/** JUCE's Ogg Vorbis format with a reader of our own (OggVorbisReader) that
    follows a file that is still growing: a preview being downloaded. The
    writer and every other operation are JUCE's. Registered by
    registerBasicFormats in place of JUCE's. */
class OggVorbisAudioFormat : public juce::OggVorbisAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
} // namespace chunked

/*
 * Fills a format manager, which takes ownership of each format; WAV is the default, and the
 * compressed formats depend on JUCE's build switches.
 */
#include "MetadataFormats.h"

#include "AiffAudioFormat.h"
#include "OggVorbisAudioFormat.h"
#include "WavAudioFormat.h"

namespace chunked
{
void registerBasicFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new WavAudioFormat(), true);
    manager.registerFormat (new AiffAudioFormat(), false);
#if JUCE_USE_FLAC
    manager.registerFormat (new juce::FlacAudioFormat(), false);
#endif
#if JUCE_USE_OGGVORBIS
    manager.registerFormat (new OggVorbisAudioFormat(), false);
#endif
#if JUCE_USE_MP3AUDIOFORMAT
    manager.registerFormat (new juce::MP3AudioFormat(), false);
#endif
}
} // namespace chunked

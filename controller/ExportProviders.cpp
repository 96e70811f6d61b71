/*
 * Turns possibly missing or odd field values and paths into usable export settings: numbers fall
 * back to a default, paths to an empty string.
 */
#include "ExportProviders.h"

namespace ExportProviders
{
int soundSampleRate (bool hasSound, const juce::var& sampleRateField)
{
    if (! hasSound)
        return 48000;
    const int rate = (int) sampleRateField;
    // Both ends count: 44100 and 96000 pass, 22050 becomes 48000. An empty field converts to 0 and
    // so also gives 48000.
    return rate >= 44100 && rate <= 196000 ? rate : 48000;
}

int soundBitDepth (int firstReaderBits, bool hasSound, const juce::var& bitDepthField)
{
    if (firstReaderBits > 0)
        return firstReaderBits;
    if (! hasSound)
        return 24;
    const int bits = (int) bitDepthField;
    return bits >= 1 && bits <= 64 ? bits : 24;
}

juce::String sessionPathFromProjectFile (const juce::File& projectPathFile)
{
    juce::MemoryBlock data;
    if (! projectPathFile.existsAsFile() || ! projectPathFile.loadFileAsData (data))
        return {};

    // The text ends at the first zero byte.
    const auto* bytes = static_cast<const char*> (data.getData());
    size_t length = 0;
    // The size is tested first, so text without a zero byte ends at the end of the data.
    while (length < data.getSize() && bytes[length] != 0)
        ++length;
    const auto path = juce::String::fromUTF8 (bytes, (int) length).trim();

    // A relative or vanished path would send files somewhere unintended.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).isDirectory())
        return {};
    return path;
}

juce::String proToolsAudioFolder (const juce::File& sessionFile)
{
    if (sessionFile == juce::File() || ! sessionFile.exists())
        return {};
    // For /s/Song.ptx this gives /s/Audio Files; whether that folder exists isn't checked.
    return sessionFile.getSiblingFile ("Audio Files").getFullPathName();
}
} // namespace ExportProviders

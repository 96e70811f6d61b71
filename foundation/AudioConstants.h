/*
 * Holds the shared texts for recognising fetched audio and for naming the properties of fade and
 * clip trees. Code that writes a tree and code that reads it meet only through these texts, so
 * changing one makes data stored under the old text unreachable. The nested namespaces keep equal
 * names apart, such as the type of a fade and that of a clip.
 */
#pragma once

#include <juce_core/juce_core.h>

/** Content types of audio fetched from an address, and the audio file
    extensions. */
namespace UrlSoundLoaderConstants
{
namespace ContentType
{
    // This and Unknown lack the type/subtype form of a media type, so no well-formed Content-Type
    // header equals them.
    inline const juce::String Network { "Network" };
    inline const juce::String Unknown { "unknown" };
    // WAV has four spellings here and FLAC two; a check against just one would miss the others.
    inline const juce::String Wav { "audio/wav" };
    inline const juce::String Wave { "audio/wave" };
    inline const juce::String xWav { "audio/x-wav" };
    inline const juce::String xPnWav { "audio/x-pn-wav" };
    inline const juce::String Flac { "audio/flac" };
    inline const juce::String xFlac { "audio/x-flac" };
    inline const juce::String Mp3 { "audio/mpeg" };
    inline const juce::String Ogg { "audio/ogg" };
    inline const juce::String Vorbis { "audio/vorbis" };
    inline const juce::String Aiff { "audio/aiff" };
    inline const juce::String xml { "application/xml" };
    // Copies Wav, so it must stay below it: inline variables are initialised in the order of their
    // definitions.
    inline const juce::String Default { Wav };
} // namespace ContentType

// The entries keep the leading dot, as juce::File::getFileExtension returns it, and are lower
// case, so a name like "A.WAV" needs a comparison that ignores case.
inline const juce::StringArray AudioExtensions { ".wav", ".flac", ".aif", ".aiff", ".ogg", ".mp3" };
} // namespace UrlSoundLoaderConstants

namespace ids
{
namespace soundloader
{
    inline const juce::Identifier filepath { "FilePath" };
} // namespace soundloader

/** Names of the fade trees. */
namespace fade
{
    inline const juce::Identifier fadesType { "Fades" };
    inline const juce::Identifier type { "Fade" };
    // A property name, unlike type above it, which names the tree itself.
    inline const juce::Identifier fadeType { "fadeType" };
    // These three are plain strings, unlike their neighbours: the space in "Fade In" is not a
    // character juce::Identifier::isValidIdentifier accepts.
    inline const juce::String fadeInType { "Fade In" };
    inline const juce::String fadeOutType { "Fade Out" };
    inline const juce::String fadeXType { "X Fade" };
    inline const juce::Identifier curveShape { "curveShape" };
    inline const juce::Identifier duration { "fadeDuration" };
    inline const juce::Identifier curveDbMin { "fadeDecibelsMin" };
    inline const juce::Identifier curveDbTransition { "fadeDecibelsTransition" };
    inline const juce::Identifier curveAmount { "fadeCurveAmount" };
    inline const juce::Identifier sCurveLeft { "fadeSCurveLeft" };
    inline const juce::Identifier sCurveRight { "fadeSCurveRight" };
    inline const juce::Identifier sCurveX { "fadeSCurveX" };
    inline const juce::Identifier sCurveY { "fadeSCurveY" };
} // namespace fade

/** Names of the clip tree. */
namespace clip
{
    inline const juce::Identifier type { "Clip" };
    inline const juce::Identifier idProperty { "clipId" };
    inline const juce::Identifier name { "clipName" };
    inline const juce::Identifier groupProperty { "groupId" };
    inline const juce::Identifier ready { "clipReady" };
    // Underscored texts stand beside camel-case ones such as "clipId"; the spelling is part of the
    // key, so evening it out would break lookups.
    inline const juce::Identifier viewStart { "view_start" };
    inline const juce::Identifier viewEnd { "view_end" };
    inline const juce::Identifier selectionValid { "selection_valid" };
    inline const juce::Identifier selectionStart { "selection_start" };
    inline const juce::Identifier selectionEnd { "selection_end" };
    inline const juce::Identifier baseGain { "base_gain" };
    inline const juce::Identifier baseTransposition { "base_transposition" };
    inline const juce::Identifier fadeIn { "fade_in" };
    inline const juce::Identifier fadeOut { "fade_out" };
    inline const juce::Identifier reverse { "reverse" };
    inline const juce::Identifier streamFromDisk { "stream_from_disk" };
    inline const juce::Identifier mute { "mute" };
    inline const juce::Identifier solo { "solo" };
    inline const juce::Identifier weight { "weight" };
    inline const juce::Identifier sumToMono { "sumToMono" };
    inline const juce::Identifier channelEnableds { "channelEnableds" };
} // namespace clip
} // namespace ids

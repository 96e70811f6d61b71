#pragma once

#include <juce_core/juce_core.h>

/** What the export engine asks of the controller about the loaded sound and
    the delivery target, as plain rules over what the controller reads. */
namespace ExportProviders
{
/** The loaded sound's rate when from 44100 to 196000, else 48000 (also
    without a sound). */
int soundSampleRate (bool hasSound, const juce::var& sampleRateField);

/** The first source reader's bits when there is one; else the loaded
    sound's bit depth when from 1 to 64; else 24. */
int soundBitDepth (int firstReaderBits, bool hasSound, const juce::var& bitDepthField);

/** A project-path file's session folder: its text up to the first zero
    byte, used only when it is an absolute path naming an existing folder. */
juce::String sessionPathFromProjectFile (const juce::File& projectPathFile);

/** The "Audio Files" folder beside an open Pro Tools session; empty when no
    session is open or it no longer exists. */
juce::String proToolsAudioFolder (const juce::File& sessionFile);
} // namespace ExportProviders

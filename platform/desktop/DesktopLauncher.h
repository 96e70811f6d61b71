#pragma once

#include <juce_core/juce_core.h>

/** Opens links and reveals folders through the desktop's "xdg-open", started
    with an argument vector: no shell ever sees the text, so quotes, "$(...)"
    or blanks in a link or a folder name are just characters.

    Only http and https links are opened, and a file is never opened or run:
    revealing a file opens the folder that holds it. Everything in the
    program that opens a link or a folder goes through here. */
namespace DesktopLauncher
{
/** True for an absolute http or https link with a host. */
bool isOpenableLink (const juce::String& link);

/** Opens an http or https link in the default browser. Returns false (and
    starts nothing) for any other scheme, or when xdg-open cannot start. */
bool openLink (const juce::String& link);
bool openLink (const juce::URL& url);

/** Shows a folder in the file manager; for a file, the folder that holds
    it. Returns false when neither exists or xdg-open cannot start. */
bool revealInFileManager (const juce::File& fileOrFolder);

/** The program started for every request ("xdg-open", found on PATH). */
juce::String launcherProgram();
} // namespace DesktopLauncher

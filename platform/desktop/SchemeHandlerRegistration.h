#pragma once

#include <juce_core/juce_core.h>

/** Makes the desktop send links of the program's own URL scheme
    ("harkwell://...") to the program: the desktop entry "harkwell.desktop"
    below the user's applications folder, naming the running executable, and
    the entry made the scheme's default handler through "xdg-mime". Every
    program is started with an argument vector, never a shell. The entry is
    the one scripts/install-desktop-entry.sh installs. */
namespace SchemeHandlerRegistration
{
/** "harkwell.desktop". */
extern const char* const entryName;

/** "x-scheme-handler/" and the scheme in lower case. */
juce::String mimeTypeFor (const juce::String& scheme);

/** The desktop entry the desktop names as the scheme's default handler
    ("xdg-mime query default"), or empty when it names none or xdg-mime is
    missing. */
juce::String currentHandler (const juce::String& scheme);

/** The Exec value for the executable: the path as it is when it holds only
    letters, digits and "/._+-", otherwise in double quotes with the entry
    format's escapes; "%" is doubled. */
juce::String execPathFor (const juce::File& executable);

/** The whole entry naming the executable. */
juce::String desktopEntryFor (const juce::File& executable);

/** $XDG_DATA_HOME/applications, or ~/.local/share/applications. */
juce::File applicationsFolder();

/** When the desktop names no handler for the scheme, writes the entry for
    the executable (through a temporary file that replaces the old one) and
    makes it the scheme's default handler. Changes nothing when a handler is
    named already, whichever it is. True when the desktop names a handler
    afterwards. */
bool ensureHandler (const juce::String& scheme, const juce::File& executable);
} // namespace SchemeHandlerRegistration

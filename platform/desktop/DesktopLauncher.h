#pragma once

#include <juce_core/juce_core.h>

#include <functional>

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

/** Opens an http or https link in the default browser and tells outcome,
    once, whether the browser was opened: false when xdg-open cannot start
    or ends without a way to open the link (no browser installed). outcome
    runs on a thread of the launcher's own, or on the calling thread before
    this returns when xdg-open cannot start. Returns false, and never calls
    outcome, for a link that is not http or https. */
bool openLink (const juce::String& link, std::function<void (bool opened)> outcome);

/** Shows a folder in the file manager, or a file selected in its folder.
    A folder is asked of the session bus's
    org.freedesktop.FileManager1.ShowFolders, a file of its ShowItems; when
    no file manager on the bus takes it, xdg-open opens the folder (for a
    file, the folder that holds it; a file that is gone shows its folder).
    Works off the calling thread; returns false (and starts nothing) when
    neither the file nor its folder exists. */
bool revealInFileManager (const juce::File& fileOrFolder);

/** As above, and tells outcome, once, whether anything showed it: false
    when neither the bus nor xdg-open could (xdg-open ended with a status
    other than 0, as it does with "no method available" on a desktop that
    has no file manager for folders, or could not start). outcome runs on a
    thread of the launcher's own. Returns false, and never calls outcome,
    when neither the file nor its folder exists. */
bool revealInFileManager (const juce::File& fileOrFolder, std::function<void (bool shown)> outcome);

/** Opens a PDF document in the desktop's viewer through xdg-open; when no
    viewer takes it, shows it in the file manager as revealInFileManager
    does. Only an existing file named ".pdf" that is not executable is
    handed over, so nothing is ever run. outcome (optional) is told, once,
    on a thread of the launcher's own, whether either worked. Returns false,
    and never calls outcome, for any other file. */
bool openDocument (const juce::File& pdf, std::function<void (bool shown)> outcome = nullptr);

/** Shows a file selected in the file manager: asks the session bus's
    org.freedesktop.FileManager1.ShowItems for the file's URI when a file
    manager offers that service, otherwise opens the folder that holds it
    through xdg-open. Works off the calling thread; returns false (and
    starts nothing) when the file's folder does not exist. */
bool revealFile (const juce::File& file);

/** The file's "file://" URI with every byte but letters, digits, "-._~"
    and "/" percent-escaped. */
juce::String fileUri (const juce::File& file);

/** The argument vector that asks the file manager over D-Bus to show the
    file (dbus-send with a reply wanted and a short time-out). */
juce::StringArray showItemsCommand (const juce::File& file);

/** The argument vector that asks the file manager over D-Bus to open the
    folder (dbus-send with a reply wanted and a short time-out). */
juce::StringArray showFoldersCommand (const juce::File& folder);

/** The program started for every request ("xdg-open", found on PATH). */
juce::String launcherProgram();
} // namespace DesktopLauncher

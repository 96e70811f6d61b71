#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The running applications as the export code asks for them: by the
    bundle identifier their makers give them on the desktop platform the
    specification was written for. Linux has no bundle identifiers, so a
    table maps each known identifier to the executable names it stands for
    ("com.cockos.reaper" is REAPER for Linux; Pro Tools and Premiere Pro have
    no Linux build: only tests name programs for them, through
    registerExecutable, for the peers they start).

    The process list is read from /proc in ascending process-id order (the
    platform's order). Any thread. */
namespace RunningApplications
{
struct Application
{
    int pid = 0;
    juce::String bundleIdentifier;
    juce::String executableName;
};

/** Every running process whose executable is in the table, in pid order. */
juce::Array<Application> list();

/** The first running application whose identifier begins with prefix
    (nothing for an empty prefix). The answer is remembered per prefix: while
    that process still runs an executable of a matching identifier it is
    answered again after one look at its /proc entry, without walking every
    process (so a second instance started later, even under a lower process
    id, is not preferred to it). */
std::optional<Application> firstWithPrefix (const juce::String& prefix);

/** Like firstWithPrefix, for an identifier matched exactly. */
std::optional<Application> firstWithIdentifier (const juce::String& identifier);

/** The running applications whose identifier equals identifier exactly. */
juce::Array<Application> withIdentifier (const juce::String& identifier);

/** The bundle identifier an executable name stands for, or "". */
juce::String identifierForExecutable (const juce::String& executableName);

/** Adds (or replaces) one executable name in the table; used by tests to
    name their peers and by packagers of other builds. Any thread. */
void registerExecutable (const juce::String& executableName, const juce::String& bundleIdentifier);
void unregisterExecutable (const juce::String& executableName);

/** Brings the application's top-level windows to the front and gives the
    first one the focus: raises and focuses it directly (for a display
    without a window manager) and asks the window manager with an EWMH
    _NET_ACTIVE_WINDOW message. False when no X display can be opened or the
    process has no window carrying its _NET_WM_PID. */
bool activate (int pid);
} // namespace RunningApplications

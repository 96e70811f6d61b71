#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What the running instance does with the text a second launch (or the
    system) hands it: URLs of a registered scheme go to their listeners, the
    rest is only logged. The log line never holds more of a URL than its
    scheme and host (the sign-in callback carries the user's API key in its
    path). */
namespace UrlHandOver
{
/** Hands `commandLine` over: unquotes it, dispatches it when it holds "://"
    (`dispatch` returns whether any listener took it), and writes the verbose
    line. Returns whether it was handled. */
bool handOver (const juce::String& commandLine, const std::function<bool (const juce::String&)>& dispatch);

/** The command line with surrounding quotes removed when, after leading
    white space, it starts with a quote. */
juce::String unquote (const juce::String& commandLine);

/** The form in which a command line may be logged: a text holding "://" is
    cut after the host that follows its first "://" (up to the next "/", "?",
    "#", quote or white space). */
juce::String logForm (const juce::String& commandLine);

/** The framework's quoted form of one argument: inner double quotes escaped,
    the whole in double quotes when it holds a space. */
juce::String quoteArgument (const juce::String& argument);

/** What a launch that found another instance holding the instance lock
    does with its command line. */
enum class SecondLaunch
{
    handedOver, ///< the running instance took it: this launch ends
    startHere,  ///< that instance has gone: this launch holds the lock, runs as the program and acts on it
    givenUp     ///< that instance neither took it nor ended in time: the command line is dropped
};

/** Hands `commandLine` to the instance listening on `socketFile`. When that
    instance answers that it is quitting (it would lose the text: a sign-in
    link among them), or does not answer at all, waits for it to end: tries
    `acquireLock` (the instance lock, true once this process holds it) every
    `pollMs` for at most `waitMs`, the quit's own bound and a margin. Logs
    why it waits and why it gives up; never the command line past a URL's
    host. Blocks the calling thread: only for a launch that has nothing on
    screen yet. */
SecondLaunch handOverOrWait (const juce::File& socketFile, const juce::String& commandLine,
                             const std::function<bool()>& acquireLock, int waitMs = 20000, int pollMs = 100);
} // namespace UrlHandOver

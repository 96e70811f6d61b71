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
} // namespace UrlHandOver

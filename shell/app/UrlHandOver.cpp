/*
 * Passes a launch's command line to the instance already running and, on the receiving side, turns
 * that line back into a URL for a dispatcher. The sender offers the line over the socket once; if
 * it is not taken, it polls for the instance lock until it holds it or the time is up. Both sides
 * shorten the line with logForm before logging it.
 */
#include "UrlHandOver.h"

#include "InstanceChannel.h"
#include "MarlLogger.h"

juce::String UrlHandOver::unquote (const juce::String& commandLine)
{
    const auto trimmed = commandLine.trimStart();
    // Leading spaces are skipped only to find a quote; a line without one comes back unchanged,
    // spaces included.
    if (trimmed.startsWithChar ('"') || trimmed.startsWithChar ('\''))
        return trimmed.unquoted();
    return commandLine;
}

juce::String UrlHandOver::logForm (const juce::String& commandLine)
{
    const int separator = commandLine.indexOf ("://");
    if (separator < 0)
        return commandLine;

    int end = separator + 3;
    while (end < commandLine.length())
    {
        const auto c = commandLine[end];
        if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || juce::CharacterFunctions::isWhitespace (c))
            break;
        ++end;
    }
    return commandLine.substring (0, end);
}

juce::String UrlHandOver::quoteArgument (const juce::String& argument)
{
    // An outer pair of quotes comes off first, so an argument that arrives quoted is not quoted
    // twice.
    auto text = argument.unquoted().replace ("\"", "\\\"");
    return text.containsChar (' ') ? text.quoted() : text;
}

bool UrlHandOver::handOver (const juce::String& commandLine, const std::function<bool (const juce::String&)>& dispatch)
{
    const auto text = unquote (commandLine);
    const bool handled = text.contains ("://") && dispatch && dispatch (text);

    MarlLogger::getInstance().logVerbose ("MarlApplication:anotherInstanceStarted:",
                                          (handled ? "Forwarded url: " : "New Instance started with cmd: ")
                                              + logForm (commandLine));
    return handled;
}

UrlHandOver::SecondLaunch UrlHandOver::handOverOrWait (const juce::File& socketFile, const juce::String& commandLine,
                                                       const std::function<bool()>& acquireLock, int waitMs, int pollMs)
{
    constexpr const char* source = "MarlApplication::initialise:";
    auto& log = MarlLogger::getInstance();

    const auto answer = InstanceChannel::handOver (socketFile, commandLine);
    if (answer == InstanceChannel::Answer::taken)
        return SecondLaunch::handedOver;

    log.logWarning (source, answer == InstanceChannel::Answer::quitting
                                ? "The running instance is quitting: this launch starts once it has ended"
                                : "The running instance did not take the command line: waiting for it to end");

    const auto start = juce::Time::getMillisecondCounter();
    while (true)
    {
        // The lock is tried before the clock is read, so even a wait of 0 makes one attempt.
        if (acquireLock && acquireLock())
        {
            log.logVerbose (source, "The other instance has ended: starting");
            return SecondLaunch::startHere;
        }
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) waitMs)
            break;
        juce::Thread::sleep (juce::jmax (1, pollMs));
    }

    // 20000 is logged as 20 and 1500 as 1.5.
    const auto seconds = waitMs % 1000 == 0 ? juce::String (waitMs / 1000) : juce::String (waitMs / 1000.0, 1);
    log.logError (source, "The running instance did not end within " + seconds
                              + " s: this launch ends, and what it was started with is dropped: "
                              + logForm (commandLine));
    return SecondLaunch::givenUp;
}

#include "UrlHandOver.h"

#include "MarlLogger.h"

juce::String UrlHandOver::unquote (const juce::String& commandLine)
{
    const auto trimmed = commandLine.trimStart();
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

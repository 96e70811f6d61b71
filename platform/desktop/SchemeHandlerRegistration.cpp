/*
 * Makes an executable the desktop's handler for a URL scheme by writing a desktop entry and having
 * xdg-mime point the scheme at it. ensureHandler runs the sequence: it asks for the current
 * handler, stops if one is named, and otherwise writes the entry, sets it as the default and asks
 * again. The entry is written before xdg-mime gets its name, so that the name refers to a file
 * already in place. Nothing is remembered between calls.
 */
#include "SchemeHandlerRegistration.h"

namespace SchemeHandlerRegistration
{
const char* const entryName = "harkwell.desktop";

namespace
{
    /** Runs the argument vector and returns its output; empty when it could not
    start, failed or took longer than 10 s. */
    juce::String outputOf (const juce::StringArray& args)
    {
        juce::ChildProcess process;
        if (! process.start (args, juce::ChildProcess::wantStdOut))
            return {};
        const auto output = process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (10000))
        {
            process.kill();
            return {};
        }
        // Text printed by a program that then failed is dropped, so it is never taken for a
        // handler's name.
        return process.getExitCode() == 0 ? output : juce::String();
    }

    bool isPlainPath (const juce::String& path)
    {
        // "%" is not in the set, so a path holding one always reaches the doubling in execPathFor.
        return path.isNotEmpty() && path.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-");
    }
} // namespace

juce::String mimeTypeFor (const juce::String& scheme)
{
    return "x-scheme-handler/" + scheme.toLowerCase();
}

juce::String currentHandler (const juce::String& scheme)
{
    return outputOf ({ "xdg-mime", "query", "default", mimeTypeFor (scheme) }).trim();
}

juce::String execPathFor (const juce::File& executable)
{
    const auto path = executable.getFullPathName();
    if (isPlainPath (path))
        return path;

    // A quoted argument escapes '"', '`', '$' and '\' with a backslash, and
    // the entry's string value escapes that backslash again.
    juce::String quoted;
    for (auto c : path)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << "\\\\";
        quoted << juce::String::charToString (c);
    }
    // For example, /opt/a$b 5% becomes "/opt/a\\$b 5%%", quotes included.
    return ("\"" + quoted + "\"").replace ("%", "%%");
}

juce::String desktopEntryFor (const juce::File& executable)
{
    return juce::String ("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Harkwell\n"
                         "Comment=Catalogue, search and audition sound-effect libraries\n"
                         "Exec=")
           + execPathFor (executable)
           + " %u\n"
             "Terminal=false\n"
             "Categories=AudioVideo;Audio;\n"
             "MimeType=x-scheme-handler/harkwell;\n"
             "NoDisplay=false\n";
}

juce::File applicationsFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An unset, empty or relative XDG_DATA_HOME falls back to the folder below the home directory.
    const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                            : juce::File ("~").getChildFile (".local/share");
    return base.getChildFile ("applications");
}

bool ensureHandler (const juce::String& scheme, const juce::File& executable)
{
    if (currentHandler (scheme).isNotEmpty())
        return true;

    const auto folder = applicationsFolder();
    if (! folder.createDirectory())
        return false;
    const auto entry = folder.getChildFile (entryName);
    if (! entry.replaceWithText (desktopEntryFor (executable), false, false, "\n"))
        return false;

    juce::ChildProcess mime;
    if (! mime.start (juce::StringArray { "xdg-mime", "default", entryName, mimeTypeFor (scheme) }, 0)
        || ! mime.waitForProcessToFinish (10000))
        return false;
    // The exit status of xdg-mime is not read; the answer to a fresh query decides the result.
    return currentHandler (scheme).isNotEmpty();
}
} // namespace SchemeHandlerRegistration

#include "DesktopLauncher.h"

#include "ProcessStart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

namespace
{
/** How long xdg-open may run before the handler it started counts as
    having taken the request. */
constexpr int handlerStartMs = 5000;

/** Runs an argument vector (no shell, output to the null device) and waits
    for it; its exit status, or -1 when it could not start. */
int runAndWait (const juce::StringArray& args)
{
    ProcessStart::Options options;
    options.searchPath = true;
    const pid_t pid = ProcessStart::start (args, options);
    if (pid < 0)
        return -1;
    const int status = ProcessStart::waitForExit (pid);
    return status >= 0 && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** Starts program with one argument, no shell, and collects it on a
    detached thread so that no zombie is left behind. When given, whenEnded
    gets the program's exit status (-1 when it did not exit normally) on that
    thread. */
bool spawnWithArgument (const juce::String& program, const juce::String& argument,
                        std::function<void (int exitStatus)> whenEnded = nullptr)
{
    ProcessStart::Options options;
    options.searchPath = true;
    options.keepOutput = true;
    const pid_t pid = ProcessStart::start ({ program, argument }, options);
    if (pid < 0)
        return false;

    std::thread ([pid, whenEnded = std::move (whenEnded)] {
        const int status = ProcessStart::waitForExit (pid);
        if (whenEnded != nullptr)
            whenEnded (status >= 0 && WIFEXITED (status) ? WEXITSTATUS (status) : -1);
    }).detach();
    return true;
}

/** Starts xdg-open with the argument and tells whether it found a way to
    open it: it ended with 0, or it still runs after a few seconds (its
    generic mode runs the handler it found in the foreground until that
    ends). A child still running is collected on a thread of its own. */
bool launcherTakes (const juce::String& argument)
{
    ProcessStart::Options options;
    options.searchPath = true;
    options.keepOutput = true;
    ProcessStart::Child child (options);
    if (! child.start ({ DesktopLauncher::launcherProgram(), argument }))
        return false;
    if (! child.waitForEnd (handlerStartMs))
    {
        std::thread ([pid = child.getProcessId()] { ProcessStart::waitForExit (pid); }).detach();
        return true;
    }
    return child.getTerminationSignal() == 0 && child.getExitCode() == 0;
}

/** Shows a folder (ShowFolders) or a file selected in its folder
    (ShowItems) through the file manager's D-Bus service, else opens the
    folder through xdg-open. True when one of them took it. Blocks. */
bool showInFileManager (const juce::File& fileOrFolder, bool isFolder)
{
    // dbus-send fails at once when no session bus or no file manager offers
    // the service (a file manager that offers it is started by the bus).
    if (fileOrFolder.exists())
    {
        const auto command = isFolder ? DesktopLauncher::showFoldersCommand (fileOrFolder)
                                      : DesktopLauncher::showItemsCommand (fileOrFolder);
        if (runAndWait (command) == 0)
            return true;
    }
    const auto folder = isFolder ? fileOrFolder : fileOrFolder.getParentDirectory();
    return launcherTakes (folder.getFullPathName());
}
} // namespace

namespace DesktopLauncher
{
juce::String fileUri (const juce::File& file)
{
    // Every byte but the unreserved ones and "/" is escaped, so that a comma
    // (dbus-send's array separator) or a blank never splits the argument.
    juce::String uri ("file://");
    const auto path = file.getFullPathName().toStdString();
    for (auto byte : path)
    {
        const auto c = (unsigned char) byte;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri << (char) c;
        else
            uri << '%' << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }
    return uri;
}

juce::StringArray showFoldersCommand (const juce::File& folder)
{
    return { "dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
             "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
             "org.freedesktop.FileManager1.ShowFolders",
             "array:string:" + fileUri (folder), "string:" };
}

juce::StringArray showItemsCommand (const juce::File& file)
{
    return { "dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
             "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
             "org.freedesktop.FileManager1.ShowItems",
             "array:string:" + fileUri (file), "string:" };
}

bool revealFile (const juce::File& file)
{
    return revealInFileManager (file);
}

juce::String launcherProgram()
{
    return "xdg-open";
}

bool isOpenableLink (const juce::String& link)
{
    if (link.isEmpty() || link.containsAnyOf (" \t\r\n") || link.containsChar (0))
        return false;

    const auto separator = link.indexOf ("://");
    if (separator <= 0)
        return false;
    const auto scheme = link.substring (0, separator).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    // The authority (user info, host, port) runs to the first "/", "?" or "#".
    const auto rest = link.substring (separator + 3);
    auto end = rest.length();
    for (auto c : juce::String ("/?#"))
    {
        const auto at = rest.indexOfChar (c);
        if (at >= 0)
            end = juce::jmin (end, at);
    }
    const auto authority = rest.substring (0, end);
    const auto host = authority.fromLastOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false);
    return host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-[]_");
}

bool openLink (const juce::String& link)
{
    if (! isOpenableLink (link))
        return false;
    return spawnWithArgument (launcherProgram(), link);
}

bool openLink (const juce::String& link, std::function<void (bool opened)> outcome)
{
    if (! isOpenableLink (link))
        return false;
    // xdg-open ends with a status other than 0 when it finds no way to open
    // the link ("no method available": no browser installed).
    auto tell = std::make_shared<std::function<void (bool)>> (std::move (outcome));
    const bool started = spawnWithArgument (launcherProgram(), link, [tell] (int status) {
        if (*tell != nullptr)
            (*tell) (status == 0);
    });
    if (! started && *tell != nullptr)
        (*tell) (false);
    return true;
}

bool openLink (const juce::URL& url)
{
    return openLink (url.toString (true));
}

bool revealInFileManager (const juce::File& fileOrFolder)
{
    return revealInFileManager (fileOrFolder, nullptr);
}

bool revealInFileManager (const juce::File& fileOrFolder, std::function<void (bool shown)> outcome)
{
    if (fileOrFolder == juce::File())
        return false;
    const bool isFolder = fileOrFolder.isDirectory();
    const auto folder = isFolder ? fileOrFolder : fileOrFolder.getParentDirectory();
    if (! folder.isDirectory())
        return false;

    std::thread ([fileOrFolder, isFolder, outcome = std::move (outcome)] {
        const bool shown = showInFileManager (fileOrFolder, isFolder);
        if (outcome != nullptr)
            outcome (shown);
    }).detach();
    return true;
}

bool openDocument (const juce::File& pdf, std::function<void (bool shown)> outcome)
{
    // A bundled document only: never a program, never a name that xdg-open
    // could read as an option.
    if (! pdf.existsAsFile() || ! pdf.hasFileExtension ("pdf") || pdf.hasReadAccess() == false
        || ::access (pdf.getFullPathName().toRawUTF8(), X_OK) == 0)
        return false;

    std::thread ([pdf, outcome = std::move (outcome)] {
        const bool shown = launcherTakes (pdf.getFullPathName()) || showInFileManager (pdf, false);
        if (outcome != nullptr)
            outcome (shown);
    }).detach();
    return true;
}
} // namespace DesktopLauncher

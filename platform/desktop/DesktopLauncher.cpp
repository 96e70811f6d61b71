#include "DesktopLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
/** Starts program with one argument, no shell, and reaps it on a detached
    thread so that no zombie is left behind. */
bool spawnWithArgument (const juce::String& program, const juce::String& argument)
{
    std::string prog = program.toStdString();
    std::string arg = argument.toStdString();
    std::vector<char*> argv { prog.data(), arg.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    const int result = posix_spawnp (&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
        return false;

    std::thread ([pid] {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
} // namespace

namespace DesktopLauncher
{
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

bool openLink (const juce::URL& url)
{
    return openLink (url.toString (true));
}

bool revealInFileManager (const juce::File& fileOrFolder)
{
    if (fileOrFolder == juce::File())
        return false;
    juce::File folder = fileOrFolder;
    if (! folder.isDirectory())
        folder = fileOrFolder.getParentDirectory();
    if (! folder.isDirectory())
        return false;
    return spawnWithArgument (launcherProgram(), folder.getFullPathName());
}
} // namespace DesktopLauncher

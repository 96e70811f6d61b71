#include "RunningApplications.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <map>
#include <mutex>
#include <vector>

namespace
{
std::mutex tableLock;

std::map<juce::String, juce::String>& table()
{
    // Only real applications: a test names its own peers when it starts
    // them, so no program of the user's is ever taken for an editor.
    static std::map<juce::String, juce::String> entries {
        { "reaper", "com.cockos.reaper" },
    };
    return entries;
}

/** The executable's name of one process: the link target of
    /proc/<pid>/exe, else the first word of its command line (a script run
    by an interpreter, another user's process). "" when the process is gone
    or is a kernel thread. Plain system calls: the walk over every process
    runs whenever a send to an editing application finds no remembered one. */
juce::String executableNameOf (int pid)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/exe", pid);
    char target[4096];
    const auto length = ::readlink (path, target, sizeof (target) - 1);
    if (length > 0)
    {
        target[length] = 0;
        const char* name = std::strrchr (target, '/');
        name = name != nullptr ? name + 1 : target;
        auto result = juce::String::fromUTF8 (name);
        if (result.endsWith (" (deleted)"))
            result = result.dropLastCharacters (10);
        return result;
    }

    std::snprintf (path, sizeof (path), "/proc/%d/cmdline", pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto n = ::read (fd, target, sizeof (target) - 1);
    ::close (fd);
    if (n <= 0)
        return {};
    target[n] = 0;
    const char* name = std::strrchr (target, '/');
    return juce::String::fromUTF8 (name != nullptr ? name + 1 : target);
}

std::vector<int> processIds()
{
    // readdir without a stat per entry.
    std::vector<int> pids;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (dir))
        {
            const char* n = entry->d_name;
            if (*n >= '1' && *n <= '9' && std::strspn (n, "0123456789") == std::strlen (n))
                pids.push_back (std::atoi (n));
        }
        ::closedir (dir);
    }
    std::sort (pids.begin(), pids.end());
    return pids;
}

/** The application last found for each query (prefix or exact identifier),
    so a repeated question costs one readlink while that process lives. */
std::mutex rememberedLock;
std::map<juce::String, int>& remembered()
{
    static std::map<juce::String, int> entries;
    return entries;
}

using Match = bool (*) (const juce::String& identifier, const juce::String& query);

bool matchesPrefix (const juce::String& identifier, const juce::String& query) { return identifier.startsWith (query); }
bool matchesExactly (const juce::String& identifier, const juce::String& query) { return identifier == query; }

std::optional<RunningApplications::Application> applicationAt (int pid);

std::optional<RunningApplications::Application> firstMatching (const juce::String& query, Match match, char kind)
{
    const auto key = juce::String::charToString (kind) + query;
    int last = 0;
    {
        const std::lock_guard<std::mutex> guard (rememberedLock);
        const auto found = remembered().find (key);
        if (found != remembered().end())
            last = found->second;
    }
    // The remembered process still runs the same kind of application (its
    // process id may have been given to another program since).
    if (last > 0)
        if (auto app = applicationAt (last); app.has_value() && match (app->bundleIdentifier, query))
            return app;

    for (const auto& app : RunningApplications::list())
    {
        if (match (app.bundleIdentifier, query))
        {
            const std::lock_guard<std::mutex> guard (rememberedLock);
            remembered()[key] = app.pid;
            return app;
        }
    }
    const std::lock_guard<std::mutex> guard (rememberedLock);
    remembered().erase (key);
    return std::nullopt;
}

std::optional<RunningApplications::Application> applicationAt (int pid)
{
    const auto name = executableNameOf (pid);
    if (name.isEmpty())
        return std::nullopt;
    const auto identifier = RunningApplications::identifierForExecutable (name);
    if (identifier.isEmpty())
        return std::nullopt;
    return RunningApplications::Application { pid, identifier, name };
}
} // namespace

namespace RunningApplications
{
juce::String identifierForExecutable (const juce::String& executableName)
{
    const std::lock_guard<std::mutex> guard (tableLock);
    const auto found = table().find (executableName);
    return found != table().end() ? found->second : juce::String();
}

void registerExecutable (const juce::String& executableName, const juce::String& bundleIdentifier)
{
    const std::lock_guard<std::mutex> guard (tableLock);
    table()[executableName] = bundleIdentifier;
}

void unregisterExecutable (const juce::String& executableName)
{
    const std::lock_guard<std::mutex> guard (tableLock);
    table().erase (executableName);
}

juce::Array<Application> list()
{
    juce::Array<Application> result;
    for (auto pid : processIds())
        if (auto app = applicationAt (pid))
            result.add (*app);
    return result;
}

std::optional<Application> firstWithPrefix (const juce::String& prefix)
{
    if (prefix.isEmpty())
        return std::nullopt;
    return firstMatching (prefix, matchesPrefix, 'p');
}

std::optional<Application> firstWithIdentifier (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    return firstMatching (identifier, matchesExactly, 'i');
}

juce::Array<Application> withIdentifier (const juce::String& identifier)
{
    juce::Array<Application> result;
    for (const auto& app : list())
        if (app.bundleIdentifier == identifier)
            result.add (app);
    return result;
}

bool activate (int pid)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto root = DefaultRootWindow (display);
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const auto activeAtom = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);

    // Top-level windows: the children of the root (and their first level,
    // where a reparenting window manager puts its frames around them).
    std::vector<Window> candidates;
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, root, &rootReturn, &parentReturn, &children, &count) != 0 && children != nullptr)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            candidates.push_back (children[i]);
            Window* inner = nullptr;
            unsigned int innerCount = 0;
            if (XQueryTree (display, children[i], &rootReturn, &parentReturn, &inner, &innerCount) != 0 && inner != nullptr)
            {
                for (unsigned int j = 0; j < innerCount; ++j)
                    candidates.push_back (inner[j]);
                XFree (inner);
            }
        }
        XFree (children);
    }

    bool found = false;
    for (auto window : candidates)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success)
            continue;
        const bool matches = data != nullptr && items == 1 && format == 32 && (int) *(unsigned long*) data == pid;
        if (data != nullptr)
            XFree (data);
        if (! matches)
            continue;

        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        {
            XMapRaised (display, window);
        }

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = activeAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: obeyed even without a recent user time
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);

        XRaiseWindow (display, window);
        if (! found)
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
        found = true;
    }

    XSync (display, False);
    XCloseDisplay (display);
    return found;
}
} // namespace RunningApplications

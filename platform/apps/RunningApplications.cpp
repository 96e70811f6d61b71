#include "RunningApplications.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <unistd.h>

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
    static std::map<juce::String, juce::String> entries {
        { "reaper", "com.cockos.reaper" },
        { "fake-protools", "com.avid.ProTools" },
        { "fake-premiere", "com.adobe.PremierePro" },
    };
    return entries;
}

/** The executable's name: the link target of /proc/<pid>/exe, else the
    first word of its command line (a script run by an interpreter). */
juce::String executableNameOf (const juce::File& processFolder)
{
    // One readlink per process; the command line is read only when the
    // executable link cannot be read (another user's process, a kernel
    // thread), so a walk over hundreds of processes stays cheap.
    char target[4096];
    const auto link = processFolder.getChildFile ("exe").getFullPathName();
    const auto length = ::readlink (link.toRawUTF8(), target, sizeof (target) - 1);
    if (length > 0)
    {
        auto name = juce::String::fromUTF8 (target, (int) length).fromLastOccurrenceOf ("/", false, false);
        if (name.endsWith (" (deleted)"))
            name = name.dropLastCharacters (10);
        return name;
    }

    juce::MemoryBlock block;
    processFolder.getChildFile ("cmdline").loadFileAsData (block);
    const auto argv0 = juce::String::fromUTF8 ((const char*) block.getData(), (int) strnlen ((const char*) block.getData(), block.getSize()));
    return argv0.fromLastOccurrenceOf ("/", false, false);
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
    // readdir without a stat per entry: the walk runs before every send to
    // an editing application.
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

    juce::Array<Application> result;
    for (auto pid : pids)
    {
        const auto folder = juce::File ("/proc/" + juce::String (pid));
        const auto name = executableNameOf (folder);
        const auto identifier = identifierForExecutable (name);
        if (identifier.isNotEmpty())
            result.add ({ pid, identifier, name });
    }
    return result;
}

std::optional<Application> firstWithPrefix (const juce::String& prefix)
{
    if (prefix.isEmpty())
        return std::nullopt;
    for (const auto& app : list())
        if (app.bundleIdentifier.startsWith (prefix))
            return app;
    return std::nullopt;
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

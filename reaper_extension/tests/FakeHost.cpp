/*
 * Plays the host's side in tests: the record carries plain function pointers, so the static
 * callbacks find their FakeHost through `active`. A test constructs the host, calls load(), and
 * then drives the hooks with runTimers(), runTicks() or runFor(). What the library does along the
 * way lands in the public vectors and counters, which the test reads afterwards. The callbacks use
 * `active` without a check, so they need a live FakeHost.
 */
#include "FakeHost.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <stdexcept>
#include <utility>

FakeHost* FakeHost::active = nullptr;

FakeHost::FakeHost (const std::string& libraryPath)
{
    if (active != nullptr)
        throw std::logic_error ("one fake host at a time");

    // RTLD_NOW resolves undefined functions here, so a missing symbol fails in the constructor and
    // not in the middle of a test.
    handle = ::dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error (std::string ("dlopen failed: ") + ::dlerror());

    // Set last: a constructor that throws gets no destructor call, so an earlier assignment would
    // leave `active` dangling.
    active = this;
}

FakeHost::~FakeHost()
{
    // Unload first, while `active` is still set, so that code run by dlclose can still call the
    // host.
    unload();
    active = nullptr;
}

void FakeHost::unload()
{
    // The exchange clears the handle, so a second call, such as the destructor's after a test's
    // own, does nothing.
    if (handle != nullptr)
        ::dlclose (std::exchange (handle, nullptr));
}

HostApi::HostRecord FakeHost::record (int32_t version) const
{
    HostApi::HostRecord r {};
    r.version = version;
    r.mainWindow = reinterpret_cast<void*> (0x1234);
    r.registerHook = &FakeHost::registerHook;
    r.lookup = &FakeHost::lookup;
    return r;
}

int FakeHost::load (HostApi::HostRecord* r)
{
    auto entry = reinterpret_cast<HostApi::EntryFunction> (::dlsym (handle, HostApi::entryName));
    if (entry == nullptr)
        throw std::runtime_error ("no entry point");
    return entry (handle, r);
}

void FakeHost::runTimers()
{
    // A hook may remove itself while it runs: call a copy.
    const auto hooks = timerHooks;
    for (auto* hook : hooks)
        reinterpret_cast<HostApi::TimerHook> (hook)();
}

bool FakeHost::runTicks (int ticks, std::chrono::milliseconds timeout)
{
    // The target is relative: after 3 calls, runTicks (2) waits for the count to reach 5.
    const int target = projectPathCalls + ticks;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (projectPathCalls < target)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runTimers();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

void FakeHost::runFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
        runTimers();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

void* FakeHost::lookup (const char* name)
{
    // Noted before the check below, so names answered with null are listed too.
    active->lookups.emplace_back (name);
    if (active->missingFunctions.count (name) != 0)
        return nullptr;

    const std::string n (name);
    if (n == HostApi::getMainHwndName)
        return reinterpret_cast<void*> (&FakeHost::getMainHwnd);
    if (n == HostApi::getProjectPathName)
        return reinterpret_cast<void*> (&FakeHost::getProjectPath);
    if (n == HostApi::insertMediaSectionName)
        return reinterpret_cast<void*> (&FakeHost::insertMediaSection);
    return nullptr;
}

int FakeHost::registerHook (const char* name, void* info)
{
    active->registrations.emplace_back (name);
    auto& hooks = active->timerHooks;
    if (std::strcmp (name, HostApi::timerHookName) == 0)
    {
        hooks.push_back (info);
        return 1;
    }
    if (std::strcmp (name, HostApi::timerHookRemovalName) == 0)
    {
        // Removes one entry per call; a hook registered twice stays registered once.
        const auto found = std::find (hooks.begin(), hooks.end(), info);
        if (found == hooks.end())
            return 0;
        hooks.erase (found);
        return 1;
    }
    return 0;
}

void* FakeHost::getMainHwnd()
{
    ++active->mainHwndCalls;
    return reinterpret_cast<void*> (0x1234);
}

void FakeHost::getProjectPath (char* buffer, int size)
{
    ++active->projectPathCalls;
    const auto& path = active->projectPath;
    // With size 4, "/abcdef" gives "/abc" and no NUL, while "/ab" gives three bytes and a NUL in
    // buffer[3].
    const size_t count = std::min (path.size(), static_cast<size_t> (size));
    std::memcpy (buffer, path.data(), count);
    if (count < static_cast<size_t> (size))
        buffer[count] = 0;
}

int FakeHost::insertMediaSection (const char* path, int mode, double start, double end, double pitch)
{
    active->inserts.push_back ({ path, mode, start, end, pitch, std::this_thread::get_id() });
    return 1;
}

int countThreads()
{
    int count = 0;
    // Linux keeps one entry per thread here; if the folder can't be opened the count is 0.
    if (DIR* dir = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir (dir);
    }
    return count;
}

#pragma once

// A host of our own for the extension: loads the built library with dlopen,
// hands it records, answers its lookups, runs its timer hook on the calling
// thread and records every call the library makes into it.

#include "HostApi.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct InsertCall
{
    std::string path;
    int mode = 0;
    double start = 0.0;
    double end = 0.0;
    double pitch = 0.0;
    std::thread::id thread;
};

class FakeHost
{
public:
    // Loads the library; one FakeHost at a time.
    explicit FakeHost (const std::string& libraryPath);

    // Unloads the library if it is still loaded.
    ~FakeHost();

    void unload();
    bool isLoaded() const { return handle != nullptr; }

    // A record as the host builds it.
    HostApi::HostRecord record (int32_t version = HostApi::supportedVersion) const;

    // Calls the library's entry point.
    int load (HostApi::HostRecord* record);
    int load()
    {
        auto r = record();
        return load (&r);
    }

    // What the host answers to GetProjectPath: these bytes, cut to the
    // buffer's size (so a path of the buffer's size or more has no NUL).
    std::string projectPath;

    // Names the lookup answers null for.
    std::set<std::string> missingFunctions;

    // Runs every registered timer hook once on this thread.
    void runTimers();

    // Runs the timer hooks about every 10 ms until the library has ticked
    // `ticks` more times (one GetProjectPath call per tick); false on timeout.
    bool runTicks (int ticks, std::chrono::milliseconds timeout = std::chrono::seconds (5));

    // Runs the timer hooks for a while.
    void runFor (std::chrono::milliseconds duration);

    std::vector<std::string> lookups;
    std::vector<InsertCall> inserts;
    std::vector<void*> timerHooks;
    std::vector<std::string> registrations; // every name given to the registration function
    int projectPathCalls = 0;
    int mainHwndCalls = 0;

private:
    static void* lookup (const char* name);
    static int registerHook (const char* name, void* info);
    static void* getMainHwnd();
    static void getProjectPath (char* buffer, int size);
    static int insertMediaSection (const char* path, int mode, double start, double end, double pitch);

    static FakeHost* active;
    void* handle = nullptr;
};

// The number of threads of this process.
int countThreads();

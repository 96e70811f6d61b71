#pragma once

// The host's side of the extension interface, as far as this extension uses
// it: the record the host hands to ReaperPluginEntry and the signatures of the
// three host functions looked up by name. Our own declarations; the offsets
// are the ones the host lays the record out with and are checked below.

#include <cstddef>
#include <cstdint>

namespace HostApi
{
// Looks a host function up by its name; null when the host has none.
using LookupFunction = void* (*) (const char* name);

// Registers (or, with a name starting with '-', removes) a hook with the host.
using RegisterFunction = int (*) (const char* name, void* info);

// A main-thread timer hook: the host calls it from its user-interface loop,
// several times a second.
using TimerHook = void (*)();

struct HostRecord
{
    int32_t version;               // byte 0: the interface version the host speaks
    void* mainWindow;              // byte 8: not read
    RegisterFunction registerHook; // byte 16: hook registration (may be null)
    LookupFunction lookup;         // byte 24: function lookup (may be null)
};

static_assert (sizeof (void*) == 8, "the record layout below is the 64-bit one");
static_assert (offsetof (HostRecord, version) == 0);
static_assert (offsetof (HostRecord, registerHook) == 16);
static_assert (offsetof (HostRecord, lookup) == 24);

// The only interface version the extension loads into.
constexpr int32_t supportedVersion = 0x20E;

// Host functions, by the names they are looked up with.
using GetMainHwndFunction = void* (*) ();
using GetProjectPathFunction = void (*) (char* buffer, int bufferSize);
using InsertMediaSectionFunction = int (*) (const char* path, int mode, double start, double end, double pitch);

constexpr const char* getMainHwndName = "GetMainHwnd";
constexpr const char* getProjectPathName = "GetProjectPath";
constexpr const char* insertMediaSectionName = "InsertMediaSection";

// Hook names for RegisterFunction.
constexpr const char* timerHookName = "timer";
constexpr const char* timerHookRemovalName = "-timer";

// GetProjectPath is always given a zero-filled buffer of this size.
constexpr int projectPathBufferSize = 1024;

// InsertMediaSection's mode for a spotted section.
constexpr int insertSectionMode = 128;

// The library's one exported symbol, "ReaperPluginEntry".
using EntryFunction = int (*) (void* module, HostRecord* record);
constexpr const char* entryName = "ReaperPluginEntry";
} // namespace HostApi

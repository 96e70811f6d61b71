#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** Finds and stops stray database servers of this program: processes named
    exactly "mongod" whose executable path contains the product marker, that
    belong to the current user and hold this program's own data folder (their
    "--dbpath" is that folder, or they hold the lock on its "mongod.lock").
    Servers of other instances, with data folders of their own, are never
    touched. Reads the process table from /proc.

    Each match gets SIGTERM, a grace period, and SIGKILL only when the same
    process (same id and start time) is still alive, so a recycled process id
    is never signalled. Message thread (the grace period blocks). */
class ServerProcessSweep
{
public:
    struct ProcessInfo
    {
        int pid = 0;
        /** The process name (at most 15 characters on Linux). */
        juce::String name;
        /** The executable path; empty when it cannot be read. */
        juce::String executablePath;
        /** Real user id of the process; -1 when unknown. */
        int uid = -1;
        /** Start time in clock ticks since boot, to recognise the same process. */
        juce::int64 startTime = -1;
        bool zombie = false;
        /** The value of "--dbpath" on the command line; empty when none. */
        juce::String dataPath;
    };

    /** marker: the text the executable path must contain (the product name).
        When the environment names a bundle folder (HARKWELL_BUNDLE_DIR, set
        for test runs), the path must also lie below that folder, so parallel
        test runs of other build trees are left alone. */
    explicit ServerProcessSweep (juce::String marker = "Harkwell");

    /** Every process of the system that can be read. */
    static std::vector<ProcessInfo> listProcesses();
    /** The process's details, or nothing when it no longer exists. */
    static std::optional<ProcessInfo> readProcess (int pid);

    /** The process that holds the lock on the folder's "mongod.lock" (as
        /proc/locks tells), or 0. A process id left in the file by a server
        that has died is never taken for a holder. */
    static int findLockHolder (const juce::File& dataFolder);

    /** The two paths name the same folder (links resolved). */
    static bool sameFolder (const juce::File& a, const juce::File& b);

    /** Whether the sweep would stop this process; lockHolder is the result
        of findLockHolder for dataFolder. */
    bool matches (const ProcessInfo& process, int lockHolder = 0) const;

    /** Stops every matching process; returns how many were signalled. */
    int sweep();

    juce::String marker;
    juce::String requiredFolder;
    /** The data folder of this program's own server; with none set nothing
        matches. */
    juce::File dataFolder;
    int gracePeriodMs = 2000;
};

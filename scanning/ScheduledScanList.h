#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** One pending debounced rescan of a folder. */
struct ScheduledScan
{
    juce::String folder; // full path
    bool scanFiles = false;
    bool scanFolders = false;
    bool recurse = false;
    bool checkOnly = false;
    int attempt = 0; // how often it was put back for lack of a collection
    juce::int64 scheduledTime = juce::Time::currentTimeMillis();
};

/** The pending rescans of the folder watcher, in the order they were first
    scheduled. Events merge into the first related entry (same folder ignoring
    case, or one folder below the other), so a burst of changes in one place
    becomes one rescan of the outermost folder. Thread-safe: every operation
    takes the list's own lock. */
class ScheduledScanList
{
public:
    /** The debounce: an entry starts only after it was left alone this long. */
    static constexpr juce::int64 debounceMillis = 1000;

    /** Adds `scan` or merges it into the first related entry; returns true
        when it merged. The merged entry's time becomes `scan.scheduledTime`. */
    bool schedule (const ScheduledScan& scan);

    /** Takes out the first entry when it has been left alone for more than the
        debounce at `now`; later entries wait behind it. */
    std::optional<ScheduledScan> takeFirstDue (juce::int64 now);

    /** Appends a copy with the attempt raised and the time set to `now`. */
    void requeue (ScheduledScan scan, juce::int64 now);

    int size() const;
    void clear();
    juce::Array<ScheduledScan> getEntries() const;

    /** Whether `path` lies strictly below `folder`, ignoring case. */
    static bool isBelow (const juce::String& path, const juce::String& folder);

private:
    mutable juce::CriticalSection lock;
    juce::Array<ScheduledScan> entries;
};

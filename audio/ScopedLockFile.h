#pragma once

#include <juce_core/juce_core.h>

/** Holds a lock file while a transfer writes its target.

    Several transfers of this process may hold the same lock file at once:
    the file says "a transfer is running" for as long as any of them holds it.
    The holders of one file are counted in the process; the file is created
    by the first create() (and made again by a later one if it has gone) and
    deleted when the last holder that created it ends. A holder whose
    create() was never called, or failed, leaves the file alone.

    The file holds the id of the process that took it, so that a file left
    behind by a process that crashed is not taken for a running transfer
    (see isHeld()).

    Any thread. */
class ScopedLockFile
{
public:
    explicit ScopedLockFile (const juce::File& lockFile);
    ~ScopedLockFile();

    /** Creates the (empty) lock file and counts this holder; false when the
        file cannot be made. A second call on the same holder counts nothing. */
    bool create();

    /** True while the lock file stands for a running transfer: it exists and
        the process whose id it holds still runs (for this process: while one
        of its holders has it). An empty file (made by hand or by an older
        build) counts as held unless it was last written before this process
        started (give or take two seconds) and none of this process's holders
        has it; other text that is no process id counts as held. */
    static bool isHeld (const juce::File& lockFile);

    const juce::File& getFile() const noexcept { return file; }
    juce::int64 getTimeTaken() const noexcept { return timeTaken; }

private:
    juce::File file;
    juce::int64 timeTaken;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedLockFile)
};

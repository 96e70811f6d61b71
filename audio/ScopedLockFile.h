#pragma once

#include <juce_core/juce_core.h>

/** Holds a lock file while a transfer writes its target.

    Several transfers of this process may hold the same lock file at once:
    the file says "a transfer is running" for as long as any of them holds it.
    The holders of one file are counted in the process; the file is created
    by the first create() (and made again by a later one if it has gone) and
    deleted when the last holder that created it ends. A holder whose
    create() was never called, or failed, leaves the file alone.

    Any thread. */
class ScopedLockFile
{
public:
    explicit ScopedLockFile (const juce::File& lockFile);
    ~ScopedLockFile();

    /** Creates the (empty) lock file and counts this holder; false when the
        file cannot be made. A second call on the same holder counts nothing. */
    bool create();

    const juce::File& getFile() const noexcept { return file; }
    juce::int64 getTimeTaken() const noexcept { return timeTaken; }

private:
    juce::File file;
    juce::int64 timeTaken;
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedLockFile)
};

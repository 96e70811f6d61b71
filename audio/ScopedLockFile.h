#pragma once

#include <juce_core/juce_core.h>

/** Holds a lock file while a transfer writes its target; the file is
    created by the holder and deleted when this object ends (if it is still
    a file). */
class ScopedLockFile
{
public:
    explicit ScopedLockFile (const juce::File& lockFile);
    ~ScopedLockFile();

    /** Creates the (empty) lock file; false when it cannot be made. */
    bool create();

    const juce::File& getFile() const noexcept { return file; }
    juce::int64 getTimeTaken() const noexcept { return timeTaken; }

private:
    juce::File file;
    juce::int64 timeTaken;

    JUCE_DECLARE_NON_COPYABLE (ScopedLockFile)
};

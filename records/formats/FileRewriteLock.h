#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace chunked
{
/** Holds the process-wide lock of one file for as long as it lives, so two
    rewrites of the same file (batch write-back, export, artwork) never run at
    the same time. Rewrites of different files do not wait for each other.
    The constructor blocks until the lock is free; a thread that already
    holds the lock of a file may take it again (the write-back holds it from
    its read of the file's chunks to the end of the rewrite). */
class FileRewriteLock
{
public:
    explicit FileRewriteLock (const juce::File& file);
    ~FileRewriteLock();

private:
    std::shared_ptr<std::recursive_mutex> mutex;
    juce::String key;

    JUCE_DECLARE_NON_COPYABLE (FileRewriteLock)
};
} // namespace chunked

#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** A temporary file beside a target that replaces the target only when it
    is complete: commit() syncs the temporary file to disk, gives it the
    target's owner, group and permission bits, renames it over the target in
    one step and syncs the folder. Whatever way the object goes out of
    scope, a temporary file that was not committed is deleted, and the
    target keeps its bytes.

    The temporary file is hidden and has no audio extension
    (".harkwell-rewrite-" and 16 hexadecimal digits), so the scanner and the
    folder watcher pass it by; it is recorded in PendingRewrites before it is
    created, so a copy left by a killed program is removed at the next
    start. */
class SafeFileReplacement
{
public:
    explicit SafeFileReplacement (const juce::File& target);
    ~SafeFileReplacement();

    const juce::File& getTemporaryFile() const noexcept { return temporary; }

    /** An output stream on the temporary file, or nullptr when it cannot be
        opened. The caller owns the stream and must destroy it (closing the
        file) before commit(). */
    std::unique_ptr<juce::FileOutputStream> createOutputStream (size_t bufferSize = 32768);

    /** Makes the temporary file the target; false (target untouched) when
        syncing or renaming fails. */
    bool commit();

    /** Whether a file name is that of a rewrite's temporary file. */
    static bool isTemporaryFileName (const juce::String& fileName);

    /** Flushes a folder's own entries (a rename or a new name in it) to the
        disk; false when the folder cannot be opened or flushed. */
    static bool syncFolder (const juce::File& folder);

    /** The name of temporary files: this prefix and 16 lower-case
        hexadecimal digits. */
    static constexpr const char* temporaryPrefix = ".harkwell-rewrite-";

private:
    void release();

    juce::File target, temporary;
    bool recorded = false, committed = false;

    JUCE_DECLARE_NON_COPYABLE (SafeFileReplacement)
};
} // namespace chunked

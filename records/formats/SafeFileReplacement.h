#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** A temporary file beside a target that replaces the target only when it
    is complete: commit() syncs the temporary file to disk, gives it the
    target's permission bits and renames it over the target in one step.
    Whatever way the object goes out of scope, a temporary file that was not
    committed is deleted, and the target keeps its bytes. */
class SafeFileReplacement
{
public:
    explicit SafeFileReplacement (const juce::File& target);
    ~SafeFileReplacement();

    const juce::File& getTemporaryFile() const noexcept { return temporary; }

    /** An output stream on the temporary file, or nullptr when it cannot be
        opened. The caller owns the stream and must destroy it (closing the
        file) before commit(). */
    std::unique_ptr<juce::FileOutputStream> createOutputStream (size_t bufferSize = 32768) const;

    /** Makes the temporary file the target; false (target untouched) when
        syncing or renaming fails. */
    bool commit();

private:
    juce::File target, temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (SafeFileReplacement)
};
} // namespace chunked

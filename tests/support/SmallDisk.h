#pragma once

#include <juce_core/juce_core.h>

namespace harkwell::test
{
/** A folder on a file system of its own that holds only a few kilobytes
    (a tmpfs mounted for the test), for tests of what a full disk does. The
    mount is taken away again, with the folder, when the object goes.
    Mounting needs root; without it isMounted() is false and why() says why,
    and the test skips. */
class SmallDisk
{
public:
    explicit SmallDisk (int kilobytes);
    ~SmallDisk();

    bool isMounted() const noexcept { return mounted; }
    const juce::String& why() const noexcept { return reason; }

    /** The mounted folder (empty when it is not mounted). */
    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
    bool mounted = false;
    juce::String reason;

    JUCE_DECLARE_NON_COPYABLE (SmallDisk)
};
} // namespace harkwell::test

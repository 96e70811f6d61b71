#pragma once

#include <juce_core/juce_core.h>

namespace harkwell::test
{
/** A folder below the system's temporary folder, removed with everything in
    it when the object is destroyed. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

/** The root of the source tree, for fixtures committed under tests/fixtures. */
juce::File sourceDirectory();

/** The application-data folder this test process was given. */
juce::File testApplicationDataFolder();
} // namespace harkwell::test

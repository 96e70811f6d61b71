/*
 * Gives tests a uniquely named folder that lives as long as its object, and finds the source and
 * application-data folders from environment variables.
 */
#include "TemporaryFolder.h"

#include <cstdlib>

namespace harkwell::test
{
TemporaryFolder::TemporaryFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("harkwell-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

juce::File sourceDirectory()
{
    if (const char* dir = std::getenv ("HARKWELL_SOURCE_DIR"))
        return juce::File (juce::String::fromUTF8 (dir));
    return juce::File::getCurrentWorkingDirectory();
}

juce::File testApplicationDataFolder()
{
    if (const char* dir = std::getenv ("HARKWELL_APPDATA_DIR"))
        return juce::File (juce::String::fromUTF8 (dir));
    // An unset variable yields an empty File, not the working directory as above.
    return {};
}
} // namespace harkwell::test

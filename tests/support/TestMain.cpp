// Shared main of the test executables. Before any test runs, the process is
// given a fresh, empty application-data folder (HARKWELL_APPDATA_DIR, read by
// ResourceUtilities) and a private XDG_CONFIG_HOME, so no test ever touches
// the user's real settings, logs or catalogue. The folder is removed at exit
// unless HARKWELL_KEEP_TEST_DATA is set.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const bool keep = std::getenv ("HARKWELL_KEEP_TEST_DATA") != nullptr;
    // A UUID in the name: test processes started together by "ctest -j"
    // must never share a folder.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("harkwell-run-" + juce::Uuid().toString());
    root.createDirectory();
    root.getChildFile ("config").createDirectory();
    const auto appData = root.getChildFile ("appdata");
    appData.createDirectory();

    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("HARKWELL_APPDATA_DIR", appData.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (! keep)
        root.deleteRecursively();
    return result;
}

// Shared main of the test executables. Before any test runs, the process is
// given a fresh, empty application-data folder (HARKWELL_APPDATA_DIR, read by
// ResourceUtilities) and a private XDG_CONFIG_HOME, so no test ever touches
// the user's real settings, logs or catalogue. The folder is removed at exit
// unless HARKWELL_KEEP_TEST_DATA is set.
//
// Two more things keep test processes running side by side out of each
// other's way:
// - No X display unless the test starts its own: without DISPLAY the GUI
//   library connects to ":0.0", which may be the private Xvfb another test
//   process started (Xvfb takes the lowest free number), and that server goes
//   away when that process ends. Tests that need a display start one and set
//   DISPLAY themselves.
// - The bundle is reached through a link of this process's own. A database
//   object that never started a server sweeps the servers of the bundle named
//   by HARKWELL_BUNDLE_DIR when it stops; servers started through the link
//   run the build's real executable, whose path is never inside the link, so
//   such a sweep cannot reach the servers of other test processes (nor of
//   this one: each test stops its own server).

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
    setenv ("DISPLAY", ":4711", 1);

    if (const char* bundle = std::getenv ("HARKWELL_BUNDLE_DIR"); bundle != nullptr && juce::File::isAbsolutePath (bundle))
    {
        const juce::File shared (bundle);
        const auto link = root.getChildFile ("bundle").getChildFile (shared.getFileName());
        link.getParentDirectory().createDirectory();
        if (shared.isDirectory() && shared.createSymbolicLink (link, true))
            setenv ("HARKWELL_BUNDLE_DIR", link.getFullPathName().toRawUTF8(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (! keep)
        root.deleteRecursively();
    return result;
}

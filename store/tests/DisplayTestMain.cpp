// Main of the store's display tests. The web view's engine runs in a child
// process: in the application, the web view starts the executable again with
// "--juce-gtkwebkitfork-child" and START_JUCE_APPLICATION hands that over.
// This main does the same, so the test's web view lives in a fresh process as
// the application's does (a fork of the test process keeps the test's
// threads' locks and state). Otherwise as the shared test main: a fresh
// application-data folder per run.

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <cstring>

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

namespace
{
/** Stands in for the application object only so that the web view sees a
    standalone application (and starts the web engine's process afresh);
    never made. */
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::juce_gtkWebkitMain (argc, (const char**) argv);

    juce::JUCEApplicationBase::createInstance = &noApplication;

    const bool keep = std::getenv ("HARKWELL_KEEP_TEST_DATA") != nullptr;
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("harkwell-run-" + juce::Uuid().toString());
    root.getChildFile ("config").createDirectory();
    root.getChildFile ("appdata").createDirectory();
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("HARKWELL_APPDATA_DIR", root.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (! keep)
        root.deleteRecursively();
    return result;
}

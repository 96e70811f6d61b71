// Main of the store's display tests. The web view's engine runs in a child
// process: the view starts the executable again with
// "--juce-gtkwebkitfork-child", which START_JUCE_APPLICATION hands to the
// engine in the application; this main does the same. Otherwise as the shared
// test main: a fresh application-data folder per run.

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <cstring>

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::juce_gtkWebkitMain (argc, (const char**) argv);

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

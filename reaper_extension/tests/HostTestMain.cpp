// Main of the fake host's tests. The extension finds its files below the
// user's application-data folder, which the framework takes from HOME on
// Linux ("~/.config"): every test process gets a private HOME, so no test
// touches the user's real files or another process's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::random_device random;
    const auto root = fs::temp_directory_path() / ("harkwell-reaper-" + std::to_string (random()) + std::to_string (random()));
    fs::create_directories (root / "home" / ".config");

    setenv ("HOME", (root / "home").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    unsetenv ("HARKWELL_APPDATA_DIR");

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    if (std::getenv ("HARKWELL_KEEP_TEST_DATA") == nullptr)
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }
    return result;
}

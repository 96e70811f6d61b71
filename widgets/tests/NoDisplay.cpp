// Headless widget tests draw into images and need no X display; naming one
// that does not exist keeps them from failing when another process's X
// server goes away mid-run.

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class NoDisplay : public ::testing::Environment
{
public:
    // Without DISPLAY the library tries ":0.0", so name one that does not exist.
    void SetUp() override { setenv ("DISPLAY", ":4711", 1); }
};

[[maybe_unused]] auto* const noDisplay = ::testing::AddGlobalTestEnvironment (new NoDisplay());
} // namespace

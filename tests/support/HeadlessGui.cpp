// Linked into test programs that paint components into images: one JUCE GUI
// initialiser (message manager, singletons) for the whole process, and no X
// display. The settings singleton is not made again once deleted, so it must
// not go away between tests; and a display inherited from elsewhere may go
// away mid-run. (Without DISPLAY the library tries ":0.0", so name one that
// does not exist.)
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace
{
class HeadlessGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        setenv ("DISPLAY", ":4711", 1);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new HeadlessGuiEnvironment);
} // namespace

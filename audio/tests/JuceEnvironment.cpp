// One JUCE GUI initialiser (message manager, singletons) for the whole test
// process: the settings singleton is not made again once deleted, so it must
// not go away between tests.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The clip controls are painted into images: no X display is needed,
        // and one inherited from elsewhere may go away mid-run.
        // (Without DISPLAY the library tries ":0.0": name one that does not exist.)
        setenv ("DISPLAY", ":4711", 1);
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

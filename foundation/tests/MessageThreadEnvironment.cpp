// Makes the test process's main thread the message thread before any test
// runs, so that calls posted by the code under test are never dropped for
// want of a message manager.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
class MessageThreadEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override { juce::MessageManager::deleteInstance(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new MessageThreadEnvironment());
} // namespace

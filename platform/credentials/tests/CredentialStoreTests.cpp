/*
 * Takes one key through its whole life in the secret service, and asks a separate program as well,
 * so that a value held merely inside this process would not pass.
 */
#include "CredentialStore.h"

#include <gtest/gtest.h>

namespace
{
/** What secret-tool, outside this process, finds for the item. */
juce::String lookedUpFromOutside()
{
    juce::ChildProcess tool;
    if (! tool.start (juce::StringArray { "secret-tool", "lookup", "account", "signed-in" }))
        return "<secret-tool missing>";
    // Reads until the tool closes its output; trim then removes a line end around the key.
    const auto out = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (5000);
    return out.trim();
}
} // namespace

TEST (CredentialStore, StoreReplaceLoadAndRemove)
{
    // Removing must succeed even when nothing is stored.
    EXPECT_TRUE (CredentialStore::removeApiKey());
    EXPECT_EQ (CredentialStore::loadApiKey(), "");

    ASSERT_TRUE (CredentialStore::storeApiKey ("hk_first"));
    EXPECT_EQ (CredentialStore::loadApiKey(), "hk_first");
    ASSERT_TRUE (CredentialStore::storeApiKey ("hk_second"));
    EXPECT_EQ (CredentialStore::loadApiKey(), "hk_second");
    EXPECT_EQ (lookedUpFromOutside(), "hk_second");

    EXPECT_FALSE (CredentialStore::storeApiKey ({}));
    EXPECT_TRUE (CredentialStore::removeApiKey());
    EXPECT_EQ (CredentialStore::loadApiKey(), "");
    EXPECT_EQ (lookedUpFromOutside(), "");
}

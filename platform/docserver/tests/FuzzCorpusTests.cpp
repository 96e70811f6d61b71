// The fuzz target's seed corpus, replayed in the normal test run.

#include "FuzzWireMessage.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace docserver::test {
// Feeds each file directly inside the corpus folder to the fuzz entry point and compares its
// verdict with the file's name: valid_ seeds must be accepted and bad_ seeds refused. Seeds with
// another prefix only have to run through, and an empty folder fails the test.
TEST(FuzzCorpusTest, SeedsParseAsExpected)
{
    const juce::File corpus(DOCSERVER_FUZZ_CORPUS);
    const auto files = corpus.findChildFiles(juce::File::findFiles, false);
    ASSERT_FALSE(files.isEmpty());
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        const bool accepted = fuzzWireMessage(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize());
        if (file.getFileName().startsWith("valid_"))
        {
            EXPECT_TRUE(accepted) << file.getFileName();
        }
        else if (file.getFileName().startsWith("bad_"))
        {
            EXPECT_FALSE(accepted) << file.getFileName();
        }
    }
}
} // namespace docserver::test

/*
 * Checks that the folder and collection pairs an import records in its catalogue outlive an import
 * that is killed, are offered to the next import under the same parent, and are dropped once an
 * import that reaches them calls finished().
 */
#include "ImportProgress.h"
#include "InMemoryCatalogue.h"

#include <gtest/gtest.h>

namespace
{
/** The in-memory catalogue with a place for the import's record. */
struct RecordingCatalogue : scanning::test::InMemoryCatalogue
{
    juce::String loadImportProgress() override { return record; }
    bool saveImportProgress (const juce::String& text) override
    {
        record = text;
        ++saves;
        return true;
    }
    void clearImportProgress() override
    {
        record = {};
        ++clears;
    }
    juce::String record;
    int saves = 0, clears = 0;
};
} // namespace

TEST (ImportProgress, AKilledImportsFoldersAreOfferedUntilAnImportThatReachesThemEnds)
{
    RecordingCatalogue catalogue;
    {
        ImportProgress killed (&catalogue);
        killed.folderCollection ("target", "/Lib", "c-lib");
        killed.folderCollection ("c-lib", "/Lib/A", "c-a");
        killed.folderCollection ("other", "/Elsewhere", "c-else");
        // killed: finished() is never called
    }
    // Three folders, three saves: each pair is written as it is recorded, since a killed import
    // gets no later chance.
    EXPECT_EQ (catalogue.saves, 3);

    ImportProgress next (&catalogue);
    EXPECT_EQ (next.collectionLeftFor ("target", "/Lib"), "c-lib");
    EXPECT_EQ (next.collectionLeftFor ("c-lib", "/Lib/A"), "c-a");
    EXPECT_EQ (next.collectionLeftFor ("elsewhere", "/Lib"), "") << "only under the same parent";
    next.folderCollection ("target", "/Lib", "c-lib");
    next.folderCollection ("c-lib", "/Lib/A", "c-a");
    next.finished();

    // The folder the second import did not reach is still offered; the rest is gone.
    const auto kept = ImportProgress::fromText (catalogue.record);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept.begin()->second, "c-else");

    ImportProgress last (&catalogue);
    last.folderCollection ("other", "/Elsewhere", "c-else");
    last.finished();
    // One clear covers both finished() calls: the earlier one still had c-else to keep, so it must
    // leave a record behind, and the later one leaves nothing.
    EXPECT_EQ (catalogue.clears, 1);
    EXPECT_TRUE (catalogue.record.isEmpty());

    EXPECT_TRUE (ImportProgress::fromText ("not json").empty());
    // An entry that names just its parent is dropped, not offered half filled.
    EXPECT_TRUE (ImportProgress::fromText ("{\"folders\": [{\"parent\": \"p\"}]}").empty());
}

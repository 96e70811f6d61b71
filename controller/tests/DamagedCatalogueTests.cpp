// The folder operations behind the choices for a catalogue folder the server
// refused: the backup names and the newest backup, setting the folder aside,
// a fresh folder, and a restore whose copy fails.
#include "DamagedCatalogue.h"

#include <ResourceUtilities.h>
#include <TemporaryFolder.h>

#include <gtest/gtest.h>

namespace
{
// A catalogue here is a folder with a docserver.sqlite in it; plain text is enough because the
// tests only compare content. A failed ASSERT_TRUE returns from this helper alone, so the calling
// test still goes on.
void makeCatalogue (const juce::File& folder, const juce::String& content)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("docserver.sqlite").replaceWithText (content));
}
} // namespace

TEST (DamagedCatalogue, BackupNamesAreReadAsTheMomentTheyHold)
{
    struct Case
    {
        const char* name;
        juce::int64 expected;
    };
    // 2026-03-14 08:05:07.250 UTC
    constexpr juce::int64 moment = 1773475507250;
    // The first five rows name one instant in different ways. 09-05-07 at +01-00 is 08:05:07 UTC,
    // and 13-35-07 at +05-30 is the same once 5 h 30 min are taken off. In the third row a dot
    // stands where a minus would be: 03-05-07 plus five hours gives 08:05:07 again. The version
    // part may have two or three numbers. A name without milliseconds, with colons, with another
    // prefix or with nothing after the prefix gives -1.
    const Case cases[] = {
        { "data_3.1.0_2026.03.14T08-05-07.250Z", moment },
        { "data_3.1.0_2026.03.14T09-05-07.250+01-00", moment },
        { "data_3.1.0_2026.03.14T03-05-07.250.05-00", moment },
        { "data_3.1.0_2026.03.14T13-35-07.250+05-30", moment },
        { "data_2.10_2026.03.14T08-05-07.250Z", moment },
        { "data_3.1.0_2026.03.14T08-05-07Z", -1 },
        { "data_3.1.0_2026.03.14T08:05:07.250Z", -1 },
        { "db_damaged_2026-03-14", -1 },
        { "data_", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DamagedCatalogue::backupTime (c.name), c.expected) << c.name;

    // Round trip with the names the backup writes.
    const auto now = juce::Time::currentTimeMillis();
    // The comparison is exact, so the written name has to keep the milliseconds and the offset
    // must be undone in full.
    EXPECT_EQ (DamagedCatalogue::backupTime (ResourceUtilities::getBackupFolderName (now)), now);
}

// The order comes from the decoded moment, not from the text of the name. 09-05-07 at +01-00 is
// 08:05:07 UTC and so older than 08-30-00 UTC, although data_3 sorts after data_2. With no backup
// at all the result is an empty File.
TEST (DamagedCatalogue, TheNewestBackupIsTheLatestMomentThatHoldsACatalogue)
{
    harkwell::test::TemporaryFolder support;
    EXPECT_EQ (DamagedCatalogue::findNewestBackup (support.get()), juce::File());
    makeCatalogue (support.getChildFile ("data_3.1.0_2026.03.14T09-05-07.250+01-00/db"), "older");
    // Later by its time, earlier by its name.
    makeCatalogue (support.getChildFile ("data_2.9_2026.03.14T08-30-00.000Z/db"), "newest");
    // Newer still, but empty: not a backup to put back.
    support.getChildFile ("data_3.1.0_2026.03.15T00-00-00.000Z/db").createDirectory();
    // The result is the db folder inside the backup, which is the form restoreBackup takes as its
    // source.
    EXPECT_EQ (DamagedCatalogue::findNewestBackup (support.get()), support.getChildFile ("data_2.9_2026.03.14T08-30-00.000Z/db"));
}

TEST (DamagedCatalogue, StartFreshAndRestoreSetTheFolderAsideAndNeverDeleteIt)
{
    harkwell::test::TemporaryFolder root;
    const auto db = root.getChildFile ("data/db");
    makeCatalogue (db, "damaged");
    juce::File aside;
    juce::String error;
    // The old folder moves to a sibling named db_damaged_ and its new place comes back in aside;
    // an empty folder is then left at the old path.
    ASSERT_TRUE (DamagedCatalogue::startFresh (db, aside, error)) << error;
    EXPECT_TRUE (db.isDirectory());
    EXPECT_EQ (db.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (aside.getParentDirectory(), db.getParentDirectory());
    EXPECT_TRUE (aside.getFileName().startsWith ("db_damaged_"));
    EXPECT_EQ (aside.getChildFile ("docserver.sqlite").loadFileAsString(), "damaged");

    // A second refusal the same second: another name, the first one kept.
    makeCatalogue (db, "again");
    const auto backup = root.getChildFile ("data_3.1.0_2026.03.14T08-05-07.250Z/db");
    makeCatalogue (backup, "backup");
    juce::File secondAside;
    // A restore also sets the present folder aside first, then copies the backup in. The backup
    // itself must keep its content, so that it can be used again.
    ASSERT_TRUE (DamagedCatalogue::restoreBackup (db, backup, secondAside, error)) << error;
    EXPECT_NE (secondAside, aside);
    EXPECT_EQ (secondAside.getChildFile ("docserver.sqlite").loadFileAsString(), "again");
    EXPECT_EQ (aside.getChildFile ("docserver.sqlite").loadFileAsString(), "damaged");
    EXPECT_EQ (db.getChildFile ("docserver.sqlite").loadFileAsString(), "backup");
    EXPECT_EQ (backup.getChildFile ("docserver.sqlite").loadFileAsString(), "backup");

    // A backup without a catalogue changes nothing.
    juce::File none;
    // The refusal leaves the out parameter empty and the present catalogue in place, so a caller
    // can tell that nothing was set aside.
    EXPECT_FALSE (DamagedCatalogue::restoreBackup (db, root.getChildFile ("nothing"), none, error));
    EXPECT_EQ (none, juce::File());
    EXPECT_EQ (db.getChildFile ("docserver.sqlite").loadFileAsString(), "backup");
}

// The first two messages both concern the lock file, so the system's reason in the brackets
// decides the wording. A message with neither reason gets the general sentence, with the whole
// message quoted in it.
TEST (DamagedCatalogue, TheCauseIsToldInTheUsersWords)
{
    EXPECT_TRUE (DamagedCatalogue::describe ("Unable to write the process id to the lock file: /d/mongod.lock (No space left on device)")
                     .startsWith ("The disk that holds it is full."));
    EXPECT_TRUE (DamagedCatalogue::describe ("Unable to create/open the lock file: /d/mongod.lock (Permission denied)")
                     .startsWith ("Harkwell is not allowed to write to it."));
    EXPECT_EQ (DamagedCatalogue::describe ("Failed to open the data in /d: storage error: database disk image is malformed"),
               "Its files are damaged or missing (Failed to open the data in /d: storage error: database disk image is malformed).");
}

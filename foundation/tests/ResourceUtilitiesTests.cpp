/*
 * Checks how ResourceUtilities judges paths, finds its folders, and backs up and restores the
 * database. Folder lookups follow environment variables, so the tests point HARKWELL_BUNDLE_DIR,
 * HARKWELL_APPDATA_DIR and HOME at temporary folders for as long as a scoped object lives. The
 * DataBackup fixture redirects all three and supplies the version number that goes into backup
 * names. Its tests fill the database folder, create a backup, change the database or the backup,
 * restore, and then check where both the new and the old data ended up.
 */
#include "FoundationTestHelpers.h"
#include "ResourceUtilities.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <ctime>

using foundation_test::ScopedEnvironmentVariable;

TEST (ResourceUtilities, PathFormsOfThisPlatform)
{
    // Only the form is judged, not whether anything exists there. Backslash shares and a drive
    // letter with a colon are refused, but "~:" passes, so a colon in second place only counts
    // after a letter. Relative names such as "x" are valid, an empty path is not.
    const std::pair<const char*, bool> cases[] = {
        { "", false },
        { "/Users/me/Sounds", true },
        { "~/Sounds", true },
        { "~:", true },
        { "Music/x", true },
        { "x", true },
        { "\\\\server\\share", false },
        { "C:\\Sounds", false },
        { "C:", false },
    };

    for (const auto& [path, valid] : cases)
        EXPECT_EQ (ResourceUtilities::isValidPathForOS (path), valid) << path;
}

TEST (ResourceUtilities, PathExistsNeedsAValidFormAndAnExistingTarget)
{
    harkwell::test::TemporaryFolder temp;
    const auto existing = temp.getChildFile ("sound.wav");
    existing.replaceWithText ("x");

    EXPECT_TRUE (ResourceUtilities::pathExists (existing.getFullPathName()));
    EXPECT_TRUE (ResourceUtilities::pathExists (temp.get().getFullPathName()));
    EXPECT_FALSE (ResourceUtilities::pathExists (temp.getChildFile ("missing.wav").getFullPathName()));

    // Relative paths are taken against the working folder; an invalid form
    // stays false even when such a file exists there.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working folder belongs to the whole process, so it is put back at the end, before the
    // temporary folder goes away. The checks in between use EXPECT, which does not leave the test
    // early and skip that step.
    temp.get().setAsCurrentWorkingDirectory();
    // The file really exists under this name, so the false result below can only come from the
    // form of the path.
    temp.getChildFile ("C:x").replaceWithText ("y");
    EXPECT_TRUE (ResourceUtilities::pathExists ("sound.wav"));
    EXPECT_TRUE (ResourceUtilities::pathExists ("./sound.wav"));
    EXPECT_FALSE (ResourceUtilities::pathExists ("C:x"));
    EXPECT_FALSE (ResourceUtilities::pathExists ("~/no-such-harkwell-file"));
    previous.setAsCurrentWorkingDirectory();
}

TEST (ResourceUtilities, BundleFoldersFollowTheBundleOverride)
{
    harkwell::test::TemporaryFolder bundle;
    // Declared after the folder and so destroyed before it: the override ends while its target
    // still exists.
    ScopedEnvironmentVariable env ("HARKWELL_BUNDLE_DIR", bundle.get().getFullPathName().toRawUTF8());

    EXPECT_EQ (ResourceUtilities::getBundleFolder(), bundle.get());
    EXPECT_EQ (ResourceUtilities::getResourcesFolder(), bundle.getChildFile ("Contents/Resources"));
    EXPECT_EQ (ResourceUtilities::getDocumentsFolder(), bundle.getChildFile ("Contents/Resources/Docs"));
    EXPECT_EQ (ResourceUtilities::getImagesFolder(), bundle.getChildFile ("Contents/Resources/Images"));
    // The lookups only build paths; the Images folder is not created by asking for it.
    EXPECT_FALSE (ResourceUtilities::getImagesFolder().exists());
}

TEST (ResourceUtilities, BundleIsTheExecutablesFolderWithoutOverride)
{
    // An empty value counts as no override, so the lookup falls back to the folder that holds the
    // executable.
    ScopedEnvironmentVariable env ("HARKWELL_BUNDLE_DIR", "");
    EXPECT_EQ (ResourceUtilities::getBundleFolder(),
               juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory());
}

TEST (ResourceUtilities, ApplicationDataFolderBelowTheUserDataFolder)
{
    // JUCE's user application-data folder on Linux is ~/.config.
    harkwell::test::TemporaryFolder home;
    // This override would win over the home folder, so it has to be out of the way for the default
    // location to show.
    ScopedEnvironmentVariable appData ("HARKWELL_APPDATA_DIR", nullptr);
    ScopedEnvironmentVariable homeEnv ("HOME", home.get().getFullPathName().toRawUTF8());

    const auto folder = ResourceUtilities::getApplicationSupportDirectory();
    EXPECT_EQ (folder.getFullPathName(), home.getChildFile (".config/Application Support/Holtmark/Harkwell").getFullPathName());
    EXPECT_FALSE (folder.exists()) << "not created by the query";
}

TEST (ResourceUtilities, DatabaseAndLogFoldersAreCreatedWhenMissing)
{
    harkwell::test::TemporaryFolder appData;
    ScopedEnvironmentVariable env ("HARKWELL_APPDATA_DIR", appData.get().getFullPathName().toRawUTF8());

    // The override names the data folder itself; none of the subfolders of the default location
    // are appended.
    EXPECT_EQ (ResourceUtilities::getApplicationSupportDirectory(), appData.get());

    const auto db = ResourceUtilities::getDatabaseDirectory();
    // Two levels are missing below the override, so the parent "data" has to be created along with
    // "db".
    EXPECT_EQ (db, appData.getChildFile ("data/db"));
    EXPECT_TRUE (db.isDirectory());

    const auto logs = ResourceUtilities::getLogDirectory();
    EXPECT_EQ (logs, appData.getChildFile ("diagnosticlogs"));
    EXPECT_TRUE (logs.isDirectory());

    // A second call finds the existing folders.
    EXPECT_EQ (ResourceUtilities::getDatabaseDirectory(), db);
}

//==============================================================================
namespace
{
// Turns local calendar fields into milliseconds since the epoch. The fields are read in the time
// zone in force at the call, so the backup-name tests call it inside a ScopedTimeZone.
juce::int64 localMillis (int year, int month, int day, int hour, int minute, int second, int millis)
{
    std::tm t {};
    // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies.
    t.tm_isdst = -1;
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    return static_cast<juce::int64> (std::mktime (&t)) * 1000 + millis;
}

/** Switches the process time zone for the life of the object. */
struct ScopedTimeZone
{
    // The variable is set in the initialiser list, so tzset in the body already reads the new
    // zone.
    explicit ScopedTimeZone (const char* zone) : env ("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }
    ScopedEnvironmentVariable env;
};

// Members are initialised in the order they are declared, so the three folders must stay above the
// variables that take their paths. Destruction runs the other way, which ends the overrides before
// the folders are deleted.
class DataBackup : public ::testing::Test
{
protected:
    harkwell::test::TemporaryFolder appData;
    harkwell::test::TemporaryFolder home;
    harkwell::test::TemporaryFolder bundle;
    ScopedEnvironmentVariable appDataEnv { "HARKWELL_APPDATA_DIR", appData.get().getFullPathName().toRawUTF8() };
    // A private home, so that nothing lands in the user's real Trash.
    ScopedEnvironmentVariable homeEnv { "HOME", home.get().getFullPathName().toRawUTF8() };
    ScopedEnvironmentVariable bundleEnv { "HARKWELL_BUNDLE_DIR", bundle.get().getFullPathName().toRawUTF8() };

    void SetUp() override
    {
        const auto plist = bundle.getChildFile ("Contents/Info.plist");
        plist.getParentDirectory().createDirectory();
        // Backup names take their version from this key, which is where the 3.1.0 in the expected
        // names comes from.
        plist.replaceWithText ("<plist><dict><key>CFBundleShortVersionString</key><string>3.1.0</string></dict></plist>");
    }

    juce::File database() const { return appData.getChildFile ("data/db"); }

    static void write (const juce::File& file, const juce::String& text)
    {
        // Creates missing parents first, so a test can directly name a file in a nested folder
        // such as journal.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
};
} // namespace

TEST_F (DataBackup, FolderNameCarriesVersionAndIsoLocalTime)
{
    {
        // POSIX zone strings count hours west of UTC, so "CET-1" is one hour ahead and appears as
        // +01-00. Hyphens replace the colons of the time and the offset.
        ScopedTimeZone zone ("CET-1");
        EXPECT_EQ (ResourceUtilities::getBackupFolderName (localMillis (2026, 3, 14, 9, 5, 7, 250)),
                   "data_3.1.0_2026.03.14T09-05-07.250+01-00");
        // Single-digit fields are padded: day 4 becomes 04 and 5 milliseconds become .005.
        EXPECT_EQ (ResourceUtilities::getBackupFolderName (localMillis (2026, 3, 4, 23, 59, 0, 5)),
                   "data_3.1.0_2026.03.04T23-59-00.005+01-00");
    }
    {
        // "EST5" is five hours behind UTC. For such zones the name has a dot before the offset
        // where zones ahead of UTC have a plus sign.
        ScopedTimeZone zone ("EST5");
        EXPECT_EQ (ResourceUtilities::getBackupFolderName (localMillis (2026, 3, 14, 9, 5, 7, 250)),
                   "data_3.1.0_2026.03.14T09-05-07.250.05-00");
    }
    {
        // The offset keeps its minutes, so five and a half hours ahead gives +05-30.
        ScopedTimeZone zone ("IST-5:30");
        EXPECT_EQ (ResourceUtilities::getBackupFolderName (localMillis (2026, 1, 2, 0, 0, 0, 0)),
                   "data_3.1.0_2026.01.02T00-00-00.000+05-30");
    }
    {
        // A zero offset is written as Z, not as +00-00.
        ScopedTimeZone zone ("UTC0");
        EXPECT_EQ (ResourceUtilities::getBackupFolderName (localMillis (2026, 3, 14, 9, 5, 7, 250)),
                   "data_3.1.0_2026.03.14T09-05-07.250Z");
    }
}

TEST_F (DataBackup, BackupCopiesTheDatabaseFolder)
{
    write (database().getChildFile ("collection-1.wt"), "documents");
    // A file one level down shows that the copy includes subfolders.
    write (database().getChildFile ("journal/WiredTigerLog.1"), "journal");

    const auto path = ResourceUtilities::createDataBackup();
    ASSERT_TRUE (path.isNotEmpty());

    const juce::File backup (path);
    // The returned path is the "db" folder inside the named backup folder, not the named folder
    // itself. restoreDataBackup takes this same path.
    EXPECT_EQ (backup.getFileName(), "db");
    EXPECT_EQ (backup.getParentDirectory().getParentDirectory(), appData.get());
    EXPECT_TRUE (backup.getParentDirectory().getFileName().startsWith ("data_3.1.0_"));
    EXPECT_EQ (backup.getChildFile ("collection-1.wt").loadFileAsString(), "documents");
    EXPECT_EQ (backup.getChildFile ("journal/WiredTigerLog.1").loadFileAsString(), "journal");
}

TEST_F (DataBackup, BackupOfAMissingDatabaseIsAnEmptyFolder)
{
    const auto path = ResourceUtilities::createDataBackup();
    // A missing database is not an error: the path is still returned, so an empty string is left
    // to mean failure.
    ASSERT_TRUE (path.isNotEmpty());
    EXPECT_TRUE (juce::File (path).isDirectory());
    EXPECT_EQ (juce::File (path).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (DataBackup, BackupFailsWhenTheFolderCannotBeCreated)
{
    // A plain file where the application-data folder should be.
    harkwell::test::TemporaryFolder other;
    const auto blocker = other.getChildFile ("blocker");
    blocker.replaceWithText ("not a folder");
    // Hides the fixture's own override for the rest of this test. No folder can be made below a
    // plain file, so the backup cannot start.
    ScopedEnvironmentVariable env ("HARKWELL_APPDATA_DIR", blocker.getFullPathName().toRawUTF8());

    EXPECT_EQ (ResourceUtilities::createDataBackup(), "");
}

TEST_F (DataBackup, RestoreReplacesTheDatabaseAndMovesTheOldOneToTheTrash)
{
    write (database().getChildFile ("good.wt"), "good");
    const auto backup = ResourceUtilities::createDataBackup();
    ASSERT_TRUE (backup.isNotEmpty());

    // The backup is complete by now, so the database can be swapped for different content under a
    // different file name, which tells old and new apart after the restore.
    database().deleteRecursively();
    write (database().getChildFile ("broken.wt"), "broken");

    const auto trash = home.getChildFile (".local/share/Trash/files");
    // The trash folder has to exist beforehand; the next test shows that without one the old
    // database is moved aside instead.
    trash.createDirectory();

    EXPECT_TRUE (ResourceUtilities::restoreDataBackup (backup));
    EXPECT_EQ (database().getChildFile ("good.wt").loadFileAsString(), "good");
    EXPECT_FALSE (database().getChildFile ("broken.wt").exists());

    juce::Array<juce::File> trashed;
    // Searches recursively because the database is moved as a whole folder, so the file lies
    // somewhere below the trash folder.
    trash.findChildFiles (trashed, juce::File::findFiles, true, "broken.wt");
    EXPECT_EQ (trashed.size(), 1);
}

TEST_F (DataBackup, RestoreWithoutATrashMovesTheOldFolderAside)
{
    write (database().getChildFile ("good.wt"), "good");
    const auto backup = ResourceUtilities::createDataBackup();
    // Reuses the file name, so only the content shows which copy is where after the restore.
    write (database().getChildFile ("good.wt"), "broken");

    ASSERT_FALSE (home.getChildFile (".local/share/Trash").exists());
    EXPECT_TRUE (ResourceUtilities::restoreDataBackup (backup));
    EXPECT_EQ (database().getChildFile ("good.wt").loadFileAsString(), "good");

    // The old database stays beside the new one as db_replaced, even though the restore succeeded.
    const auto aside = database().getParentDirectory().getChildFile ("db_replaced");
    EXPECT_EQ (aside.getChildFile ("good.wt").loadFileAsString(), "broken");
}

TEST_F (DataBackup, RestoreWhoseCopyFailsPutsTheOldFolderBack)
{
    write (database().getChildFile ("current.wt"), "current");
    const auto backup = ResourceUtilities::createDataBackup();
    ASSERT_TRUE (backup.isNotEmpty());
    // A file of the backup that cannot be read (a link to nothing) fails the copy.
    ASSERT_TRUE (juce::File ("/nonexistent/harkwell/lost.wt").createSymbolicLink (juce::File (backup).getChildFile ("lost.wt"), true));
    const auto trash = home.getChildFile (".local/share/Trash/files");
    trash.createDirectory();

    // A failed copy has to leave things as they were: the old database is back in place, no
    // db_replaced remains, and the trash is empty although one was available. The old folder may
    // therefore go to the trash only once the copy has succeeded.
    EXPECT_FALSE (ResourceUtilities::restoreDataBackup (backup));
    EXPECT_EQ (database().getChildFile ("current.wt").loadFileAsString(), "current");
    EXPECT_FALSE (database().getParentDirectory().getChildFile ("db_replaced").exists());
    EXPECT_EQ (trash.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (DataBackup, RestoreWithEmptyOrMissingBackupKeepsTheDatabase)
{
    write (database().getChildFile ("current.wt"), "current");
    const auto trash = home.getChildFile (".local/share/Trash/files");
    trash.createDirectory();

    // An empty path, a relative one and an absolute one that does not exist must all be refused
    // before the current database is touched; the empty trash at the end confirms that it was not
    // moved.
    for (const auto* path : { "", "relative/db", "/nonexistent/harkwell/backup/db" })
    {
        EXPECT_FALSE (ResourceUtilities::restoreDataBackup (path)) << path;
        EXPECT_EQ (database().getChildFile ("current.wt").loadFileAsString(), "current") << path;
    }

    EXPECT_EQ (trash.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The repair operation over a host double: the run's steps and loading bar,
// its failures, the dialog's states, sync pausing, and the restore that waits
// for the quit. The backup copy under held writes is tested with a recording
// admin command.
#include "CatalogueBackup.h"
#include "DatabaseRepairCommand.h"

#include <ResourceUtilities.h>

#include <gtest/gtest.h>

namespace
{
// Stands in for the application around the repair: it records each call and answers with whatever
// a test has set. An empty backup string plays a backup that could not be made. Nothing is put on
// screen, since present does nothing.
struct RecordingHost : DatabaseRepairCommand::Host
{
    // Keeps the order of the calls as well as their values, true for pause and false for resume,
    // so a test can see an extra or missing call.
    std::vector<bool> syncPauses;
    std::vector<std::pair<juce::String, juce::String>> adopted;
    juce::String backup;
    bool userRepairWorks = true, systemRepairWorks = true;
    int backups = 0, rebuilds = 0, quits = 0;
    std::vector<std::pair<juce::String, float>>* bar = nullptr;

    void pauseSyncing (bool pause) override { syncPauses.push_back (pause); }
    juce::String createBackup() override
    {
        ++backups;
        return backup;
    }
    bool adoptOrphanedCollections (const juce::String& collection, const juce::String& section) override
    {
        adopted.emplace_back (collection, section);
        // The section picks the answer: "myc" is the user's repair, anything else counts as the
        // system repair. Each of the two can thus be made to fail by itself.
        return section == "myc" ? userRepairWorks : systemRepairWorks;
    }
    juce::String userCollectionsName() override { return "u1_user"; }
    void rebuildCollectionCache() override { ++rebuilds; }
    void requestQuit() override { ++quits; }
    void present (MessageDialog&) override {}
};

// Runs the real command and its dialogs against the recording host, with a real catalogue and a
// real backup on disk. Each test starts with the content "catalogue" and a backup of it.
struct DatabaseRepair : ::testing::Test
{
    // Must stay declared before repair, which is built with a reference to it; members are built
    // in this order and destroyed in reverse.
    RecordingHost host;
    DatabaseRepairCommand repair { host };
    juce::File database = ResourceUtilities::getDatabaseDirectory();

    void SetUp() override
    {
        database.createDirectory();
        database.getChildFile ("docserver.sqlite").replaceWithText ("catalogue");
        host.backup = ResourceUtilities::createDataBackup();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // backup path.
        ASSERT_TRUE (host.backup.isNotEmpty());
    }

    // Looked up on each call because open() puts a new dialog in place; a reference kept across
    // open() would point to the old one.
    DatabaseRepairDialog& dialog() { return *repair.repairDialog; }
    juce::String barText() { return repair.repairProgressDialog->progressMessageLabel->getText(); }
    // Calls the handler directly, so the whole run has ended when this returns and the next line
    // can check its result.
    void click (juce::Button& button) { dialog().buttonClicked (&button); }
    // Sets the boxes without telling listeners; the run goes by the state it finds when start is
    // clicked.
    void tick (bool user, bool system)
    {
        dialog().myCollectionsBox.setToggleState (user, juce::dontSendNotification);
        dialog().systemCollectionsBox.setToggleState (system, juce::dontSendNotification);
    }
};
} // namespace

TEST_F (DatabaseRepair, OpeningPausesSyncAndShowsAFreshReadyDialog)
{
    repair.open();
    EXPECT_EQ (host.syncPauses, std::vector<bool> { true });
    EXPECT_TRUE (dialog().myCollectionsBox.getToggleState());
    EXPECT_TRUE (dialog().systemCollectionsBox.getToggleState());
    EXPECT_TRUE (dialog().startButton.isVisible());
    EXPECT_FALSE (dialog().finishedButton.isVisible() || dialog().shutdownButton.isVisible());
    EXPECT_EQ (barText(), "Ready to Start Database Repair...");
    EXPECT_EQ (repair.repairProgressDialog->customContent, &dialog());

    dialog().setSize (400, 260);
    // In 400 by 260 the button keeps 20 free at the right (300 + 80 = 380) and 10 below (230 + 20
    // = 250).
    EXPECT_EQ (dialog().startButton.getBounds(), juce::Rectangle<int> (300, 230, 80, 20));
    EXPECT_EQ (dialog().messageLabel.getBounds(), juce::Rectangle<int> (0, 10, 360, 120));

    // Kept only to compare addresses; it must not be dereferenced after the next open().
    auto* first = &dialog();
    tick (false, false);
    repair.open();
    EXPECT_NE (&dialog(), first);
    EXPECT_TRUE (dialog().myCollectionsBox.getToggleState()) << "a new dialog, boxes ticked again";
}

// Each ticked box adds one adoption, the user's before the system's. With no box ticked there is
// no backup and the dialog stays ready, yet the cache is rebuilt and sync resumes all the same.
// The bar ends with the same text in the three finished rows, so the adopted list is what shows
// which repairs ran.
TEST_F (DatabaseRepair, RunsByTheTickedBoxes)
{
    struct Case
    {
        const char* what;
        bool user, system;
        std::vector<std::pair<juce::String, juce::String>> adopted;
        juce::String finalBar;
        DatabaseRepairDialog::State state;
        int backups;
    };
    const Case cases[] = {
        { "both", true, true, { { "u1_user", "myc" }, { "system", "syc" } }, "Finished Repairing System Collections!", DatabaseRepairDialog::State::finished, 1 },
        { "my collections only", true, false, { { "u1_user", "myc" } }, "Finished Repairing System Collections!", DatabaseRepairDialog::State::finished, 1 },
        { "system only", false, true, { { "system", "syc" } }, "Finished Repairing System Collections!", DatabaseRepairDialog::State::finished, 1 },
        { "neither", false, false, {}, "Ready to Start Database Repair...", DatabaseRepairDialog::State::ready, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Assigned in place, so the command's reference stays valid while counts and records start
        // from zero. This also empties the backup path, which is why a new one is set next.
        host = RecordingHost {};
        host.backup = ResourceUtilities::createDataBackup();
        repair.open();
        tick (c.user, c.system);
        click (dialog().startButton);

        EXPECT_EQ (host.backups, c.backups);
        EXPECT_EQ (host.adopted, c.adopted);
        EXPECT_EQ (barText(), c.finalBar);
        EXPECT_EQ (dialog().getState(), c.state);
        EXPECT_EQ (host.rebuilds, 1);
        // The first pause comes from open(), the second from the start of the run, and the resume
        // from its end.
        EXPECT_EQ (host.syncPauses, (std::vector<bool> { true, true, false })) << "sync resumes after the run";
        if (c.state == DatabaseRepairDialog::State::finished)
        {
            EXPECT_TRUE (dialog().finishedButton.isVisible());
            EXPECT_FALSE (dialog().startButton.isVisible());
            EXPECT_TRUE (dialog().messageLabel.getText().contains (dialog().backupPath));
            EXPECT_EQ (dialog().backupPath, host.backup);
        }
    }
}

// A failure ends the run where it happens: without a backup no collection is touched, and after a
// failed user repair the system repair is left out. The boxes are not set here, since a new dialog
// has both ticked.
TEST_F (DatabaseRepair, AFailedStepOffersOnlyShutdownAndKeepsSyncPaused)
{
    struct Case
    {
        const char* what;
        bool backupMade, userWorks;
        std::vector<std::pair<juce::String, juce::String>> adopted;
    };
    const Case cases[] = {
        { "no backup", false, true, {} },
        { "user repair fails", true, false, { { "u1_user", "myc" } } },
    };
    // Saved before the loop, because resetting the host clears its own copy.
    const auto backup = host.backup;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host = RecordingHost {};
        host.backup = c.backupMade ? backup : juce::String();
        host.userRepairWorks = c.userWorks;
        repair.open();
        click (dialog().startButton);

        EXPECT_EQ (host.adopted, c.adopted) << "the system repair does not run after a failure";
        EXPECT_EQ (barText(), "ERROR During Database Repair!");
        EXPECT_EQ (dialog().getState(), DatabaseRepairDialog::State::failed);
        EXPECT_TRUE (dialog().shutdownButton.isVisible());
        EXPECT_FALSE (dialog().startButton.isVisible() || dialog().finishedButton.isVisible());
        // Unlike a run with no box ticked, a failed run leaves the cache alone.
        EXPECT_EQ (host.rebuilds, 0);
        EXPECT_EQ (host.syncPauses.back(), true);
        EXPECT_EQ (dialog().messageLabel.getText().contains ("Harkwell will restore the latest backup"), c.backupMade)
            << "without a backup the dialog says nothing will be restored";

        // Shutdown asks the host to quit and notes the restore for later; without a backup there
        // is nothing to note.
        click (dialog().shutdownButton);
        EXPECT_EQ (host.quits, 1);
        EXPECT_EQ (host.syncPauses.back(), true) << "closing after a failure does not resume sync";
        EXPECT_EQ (repair.hasPendingRestore(), c.backupMade);
    }
}

TEST_F (DatabaseRepair, ClosingWithoutARunResumesSync)
{
    repair.open();
    // Hides the dialog without an animation, so the resume is already recorded on the next line.
    repair.repairProgressDialog->hideUnanimated();
    EXPECT_EQ (host.syncPauses, (std::vector<bool> { true, false }));
}

// The restore has two parts: the shutdown click only notes it, and restorePendingBackup does it
// once the caller reports that the server has ended. Either answer uses up the note.
TEST_F (DatabaseRepair, TheBackupIsRestoredOnlyAfterTheServerEnded)
{
    repair.open();
    host.userRepairWorks = false;
    click (dialog().startButton);
    // Written after SetUp made the backup, so the file's content tells whether the restore has
    // run: "damaged" before, "catalogue" after.
    database.getChildFile ("docserver.sqlite").replaceWithText ("damaged");
    click (dialog().shutdownButton);
    EXPECT_EQ (database.getChildFile ("docserver.sqlite").loadFileAsString(), "damaged") << "nothing touched under the running server";

    // A server that did not end keeps its folder.
    EXPECT_FALSE (repair.restorePendingBackup (false));
    EXPECT_EQ (database.getChildFile ("docserver.sqlite").loadFileAsString(), "damaged");
    EXPECT_FALSE (repair.hasPendingRestore());

    // The refused call above dropped the pending restore, so a second click is needed to note it
    // again.
    click (dialog().shutdownButton);
    EXPECT_TRUE (repair.restorePendingBackup (true));
    EXPECT_EQ (database.getChildFile ("docserver.sqlite").loadFileAsString(), "catalogue");
    EXPECT_FALSE (repair.restorePendingBackup (true)) << "once";
}

// The hold, the copy and the release must come in this order, as a copy of files that are still
// being written may not be consistent. The result is the path the copy returned, or an empty
// string when the hold or the copy fails.
TEST (CatalogueBackupTest, CopiesBetweenHoldAndReleaseAndNeverWithoutTheHold)
{
    std::vector<juce::String> calls;
    bool holdWorks = true;
    const CatalogueBackup::AdminCommand admin = [&] (const juce::String& command) {
        calls.push_back (command);
        // Matches the release command only, since the comparison is case-sensitive and the hold
        // command has a small "lock". The release therefore works even when the hold is set to
        // fail.
        return holdWorks || command.contains ("Unlock");
    };
    const auto copy = [&] { calls.push_back ("copy"); return juce::String ("/backup/db"); };

    EXPECT_EQ (CatalogueBackup::createWithWritesHeld (admin, copy), "/backup/db");
    EXPECT_EQ (calls, (std::vector<juce::String> { R"({"fsync": 1, "lock": true})", "copy", R"({"fsyncUnlock": 1})" }));

    // A copy that fails still releases the writes.
    calls.clear();
    EXPECT_EQ (CatalogueBackup::createWithWritesHeld (admin, [&] { calls.push_back ("copy"); return juce::String(); }), "");
    EXPECT_EQ (calls.back(), R"({"fsyncUnlock": 1})");

    calls.clear();
    holdWorks = false;
    EXPECT_EQ (CatalogueBackup::createWithWritesHeld (admin, copy), "");
    // A refused hold ends the call: no copy is made, and no release is sent for a hold that was
    // never taken.
    EXPECT_EQ (calls, std::vector<juce::String> { R"({"fsync": 1, "lock": true})" });
}

// The maintenance commands (remove, relink, write-back, artwork, CSV export,
// remap) and the batch notices over doubles of the results selection, the
// batch thread, the dialog and the file choosers.
#include "BatchCommands.h"
#include "BatchNotices.h"
#include "CsvExportCommand.h"
#include "RemapCommand.h"

#include <algorithm>

#include <BatchOperation.h>
#include <DatabaseFieldNames.h>
#include <LocalQueryDocument.h>
#include <driver/BsonValue.h>
#include <Options.h>
#include <PreferencesHost.h>
#include <RemapperSettingsComponent.h>
#include <Remapper.h>

#include <TemporaryFolder.h>
#include <Unprivileged.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Rows and sounds are separate here: select() changes what a batch would be given, while the two
// sound lists feed whatever counts the sounds. Nothing keeps them in step, so a test that needs
// both sets both.
struct FakeSelection : ResultsSelection
{
    juce::SparseSet<int> rows;
    juce::Array<MarlSound> sounds, cloudSounds;
    int deselections = 0;

    juce::SparseSet<int> getSelectedRows() const override { return rows; }
    // The list is copied before the cloud sounds are appended, so a call with includeCloud true
    // doesn't make the fixture's own list longer for the next call.
    juce::Array<MarlSound> collectSelectedSounds (bool includeCloud) override
    {
        auto all = sounds;
        if (includeCloud)
            all.addArray (cloudSounds);
        return all;
    }
    void deselectAllRows() override { ++deselections; }

    // Replaces the previous selection instead of adding to it. A JUCE range excludes its end, so {
    // row, row + 1 } covers exactly one row: select ({ 0, 3 }) gives [0, 1) and [3, 4), and rows 1
    // and 2 stay out.
    void select (std::initializer_list<int> selected)
    {
        rows.clear();
        for (auto row : selected)
            rows.addRange ({ row, row + 1 });
    }
};

// Records what it was asked to start and runs nothing. It reports success each time, so the
// commands are exercised on the path where the batch did start.
struct FakeBatch : BatchStarter
{
    struct Start
    {
        juce::Array<int> rows;
        int operation;
        juce::String text;
    };
    std::vector<Start> starts;
    // Optional hook that lets a test place the start of a batch among other events.
    std::function<void()> onStart;

    // Flattens the sparse ranges into single row numbers, since a plain array is easier to
    // compare: the ranges [0, 1) and [3, 4) become { 0, 3 }. The start is stored before the hook
    // runs, so the hook can already see it. An unset hook is skipped, because calling an empty
    // std::function throws.
    bool startBatch (const juce::SparseSet<int>& rows, int operation, const juce::String& text) override
    {
        juce::Array<int> list;
        for (int i = 0; i < rows.size(); ++i)
            list.add (rows[i]);
        starts.push_back ({ list, operation, text });
        if (onStart)
            onStart();
        return true;
    }
};

// Keeps the options and returns at once, leaving the question open. The answer comes when the test
// calls one of the stored callbacks, which leaves room to change the selection between question
// and answer.
struct FakeDialog : DialogPresenter
{
    std::vector<MessageDialog::Options> shown;
    void showMessage (const MessageDialog::Options& options) override { shown.push_back (options); }
    // Needs at least one message shown before: back() on an empty vector is undefined.
    const MessageDialog::Options& last() const { return shown.back(); }
    void confirm()
    {
        // Called through a copy, because a callback that shows another message would grow the
        // vector and could move the options it is stored in while it is still running.
        auto callback = last().confirmButtonCallback;
        callback();
    }
};

// The answer is fixed in advance. Left empty, as it is at the start of each test, it stands for a
// chooser the user cancelled.
struct FakeChooser : FileChooserSeam
{
    std::vector<Request> requests;
    juce::Array<juce::File> answer;
    juce::Array<juce::File> choose (const Request& request) override
    {
        requests.push_back (request);
        return answer;
    }
};

// Only the path is stored, so the file need not exist, and a folder will do as well. The fresh
// uuid keeps two sounds of the same path distinct.
MarlSound soundAt (const juce::File& file)
{
    MarlSound sound;
    sound.setProperty (metadata::uuid, juce::Uuid().toString());
    sound.setProperty (metadata::filePath, file.getFullPathName());
    return sound;
}

// The empty default makes an option that was never written read the same as one that was cleared,
// so tests can compare both with "".
juce::String storedOption (const juce::Identifier& key)
{
    return Options::readStringOption (key, {});
}

// Holds the doubles that the command tests share. Each test gets new ones, but the options belong
// to a shared instance and outlive the test.
struct MaintenanceCommands : ::testing::Test
{
    harkwell::test::TemporaryFolder folder;
    FakeSelection selection;
    FakeBatch batch;
    FakeDialog dialog;
    FakeChooser chooser;

    void SetUp() override
    {
        // A folder kept by an earlier test would otherwise become the starting folder of the next
        // chooser. With the three options blank, the choosers start in the user's documents
        // folder, as the tests below expect.
        for (auto* key : { &Options::optionRelinkFolder, &Options::optionImageFolder, &Options::optionExportCSVFolder })
            Options::getInstance()->writeStringOption (*key, {});
    }

    // The name may contain subfolders, which are created first because the write would fail in a
    // missing folder. The content is a single character, so this suits code that looks at paths
    // and permissions, not at audio.
    juce::File touch (const juce::String& name)
    {
        auto file = folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        return file;
    }
};
} // namespace

//==============================================================================
TEST_F (MaintenanceCommands, RemoveAsksThenTakesTheRowsSelectedAtConfirmation)
{
    // Both callbacks write to one list, so the test can compare their order and not just that each
    // of them ran.
    std::vector<juce::String> order;
    RemoveSoundsCommand remove (dialog, selection, batch, [&] { order.push_back ("audition cleared"); });
    batch.onStart = [&] { order.push_back ("batch"); };

    selection.select ({ 1, 2 });
    remove.run();
    ASSERT_EQ (dialog.shown.size(), 1u);
    EXPECT_EQ (dialog.last().title, "Remove sounds?");
    EXPECT_EQ (dialog.last().message, "Are you sure you want to remove these sounds?\n"
                                      "Sounds in Watched Folder collections will be restored when Harkwell restarts.");
    EXPECT_EQ (dialog.last().cancelButtonText, "Cancel");
    EXPECT_EQ (dialog.last().confirmButtonText, "Remove");
    EXPECT_TRUE (batch.starts.empty()) << "nothing happens before the answer";

    // The user changed the selection while the dialog was up.
    selection.select ({ 4 });
    dialog.confirm();
    ASSERT_EQ (batch.starts.size(), 1u);
    EXPECT_EQ (batch.starts[0].rows, juce::Array<int> { 4 });
    EXPECT_EQ (batch.starts[0].operation, (int) BatchOperation::remove);
    // Both entries come from the confirmation, and the audition has to be cleared before the batch
    // starts. Swapping the two calls in the command would fail here.
    EXPECT_EQ (order, (std::vector<juce::String> { "audition cleared", "batch" }));
    EXPECT_EQ (selection.deselections, 1);

    // Cancel only closes.
    remove.run();
    // The second run has only asked so far, so the count of starts must still be the 1 left by the
    // first confirmation after this callback has run.
    auto cancel = dialog.last().cancelButtonCallback;
    cancel();
    EXPECT_EQ (batch.starts.size(), 1u);
}

TEST_F (MaintenanceCommands, RelinkSearchesTheFolderOfThePickedFileAndKeepsIt)
{
    RelinkCommand relink (chooser, selection, batch);
    selection.select ({ 0, 3 });

    // The chooser's answer is still empty: the request is recorded, then the command returns
    // before it stores a folder or starts a batch.
    relink.run(); // cancelled
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Select directory to Relink selected file(s)...");
    EXPECT_EQ (chooser.requests[0].patterns, "*");
    // Directories can't be picked with these flags, which is why the command works from the parent
    // of the chosen file.
    EXPECT_EQ (chooser.requests[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ (chooser.requests[0].start, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_TRUE (batch.starts.empty());
    EXPECT_EQ (storedOption (Options::optionRelinkFolder), "");

    const auto picked = touch ("library/moved/any.wav");
    // For library/moved/any.wav both the stored option and the batch text must be the full path of
    // library/moved. The file itself only points to the folder and needn't be one of the selected
    // sounds.
    chooser.answer = { picked };
    relink.run();
    const auto relinkFolder = picked.getParentDirectory().getFullPathName();
    EXPECT_EQ (storedOption (Options::optionRelinkFolder), relinkFolder) << "the folder, not the file";
    ASSERT_EQ (batch.starts.size(), 1u);
    EXPECT_EQ (batch.starts[0].operation, (int) BatchOperation::relink);
    EXPECT_EQ (batch.starts[0].text, relinkFolder);
    EXPECT_EQ (batch.starts[0].rows, (juce::Array<int> { 0, 3 }));

    // The starting folder is read from the option on each run, so the same command object picks up
    // what its previous run stored.
    relink.run();
    EXPECT_EQ (chooser.requests.back().start, picked.getParentDirectory()) << "the next relink starts there";
}

TEST_F (MaintenanceCommands, WriteBackMessageForEveryMixOfFiles)
{
    const juce::String question ("Writing files cannot be undone. Are you sure you want to do this?");
    // Not the same text as the question above: it opens with a line break and is spaced
    // differently before the question mark. The comparison is exact, so the two can't share one
    // constant.
    const juce::String trailing ("\nWriting files cannot be undone. Are you sure you want to do this ?");
    struct Case
    {
        int writable, readOnly;
        juce::String expected;
    };
    // Each row gives writable, then read-only. The read-only count picks the wording: 0 gives the
    // plain question whatever the other count is. If nothing is writable, the text says that all
    // files are read-only. Otherwise both numbers appear, so { 2, 1 } names 1 read-only file in
    // the singular and 2 to be updated.
    const Case cases[] = {
        { 0, 0, question },
        { 3, 0, question },
        { 0, 3, "All selected files are read-only." + trailing },
        { 2, 1, "1 selected file is read-only.  Proceeding will update 2" + trailing },
        { 3, 2, "2 selected files are read-only. Proceeding will update 3" + trailing },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WriteMetadataCommand::messageFor ({ c.writable, c.readOnly }), c.expected) << c.writable << "/" << c.readOnly;
}

TEST_F (MaintenanceCommands, WriteBackCountsOnlyExistingFilesByWhatTheUserMayWrite)
{
    // One file stays writable and two become read-only, so the two counts differ and a mix-up
    // between them would show.
    const auto writable = touch ("w/a.wav");
    const auto readOnly = touch ("w/b.wav");
    const auto alsoReadOnly = touch ("w/c.wav");
    ::chmod (folder.get().getFullPathName().toRawUTF8(), 0755);
    ::chmod (writable.getParentDirectory().getFullPathName().toRawUTF8(), 0777);
    ::chmod (writable.getFullPathName().toRawUTF8(), 0666);
    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0444);
    ::chmod (alsoReadOnly.getFullPathName().toRawUTF8(), 0444);

    // With the sound added below that has no path, the list holds six entries, of which just the
    // first three are existing files. The expected counts, 1 and 2, add up to those three.
    juce::Array<MarlSound> sounds { soundAt (writable), soundAt (readOnly), soundAt (alsoReadOnly),
                                    soundAt (folder.getChildFile ("w/missing.wav")), soundAt (writable.getParentDirectory()) };
    MarlSound noPath;
    sounds.add (noPath);

    WriteMetadataCommand::Counts counts;
    // A privileged user can write to a file of mode 0444, so counting as root would find the
    // read-only files writable. The helper returns a reason when it couldn't run the count, and
    // the counts mean something only when that reason is empty.
    const auto why = harkwell::test::runUnprivileged ([&] { counts = WriteMetadataCommand::countFiles (sounds); });
    ASSERT_TRUE (why.isEmpty()) << why;
    EXPECT_EQ (counts.writable, 1);
    EXPECT_EQ (counts.readOnly, 2) << "missing files, folders and sounds without a path are not counted";
}

TEST_F (MaintenanceCommands, WriteBackButtonsAndWhenItWrites)
{
    WriteMetadataCommand write (dialog, selection, batch);

    // No selection: the plain question, "Confirm" alone, a batch over no rows.
    write.run();
    EXPECT_EQ (dialog.last().title, "Warning!");
    EXPECT_EQ (dialog.last().message, "Writing files cannot be undone. Are you sure you want to do this?");
    EXPECT_EQ (dialog.last().confirmButtonText, "Confirm");
    // The empty text stands for no second button. Even so, the batch starts after the confirmation
    // and not straight from run().
    EXPECT_EQ (dialog.last().cancelButtonText, "");
    dialog.confirm();
    ASSERT_EQ (batch.starts.size(), 1u);
    EXPECT_TRUE (batch.starts[0].rows.isEmpty());
    EXPECT_EQ (batch.starts[0].operation, (int) BatchOperation::writeMetadata);
    EXPECT_EQ (batch.starts[0].text, "");

    // Cloud sounds are left out of the counts: the plain question again.
    selection.cloudSounds.add (soundAt (touch ("cloud.wav")));
    write.run();
    EXPECT_EQ (dialog.last().message, "Writing files cannot be undone. Are you sure you want to do this?");

    // Writable files: "Cancel" too; the rows are those at confirmation.
    selection.sounds = { soundAt (touch ("1.wav")), soundAt (touch ("2.wav")) };
    // The sounds set above decide the counts and so the dialog, while the rows decide what the
    // batch gets. The double doesn't link them, so both are set.
    selection.select ({ 0, 1 });
    write.run();
    // With 2 writable and 0 read-only files the wording would be the same plain question as for 0
    // and 0. The button therefore has to follow from the counts, not from the text.
    EXPECT_EQ (dialog.last().cancelButtonText, "Cancel");
    // Changed after the question was asked: the batch must get { 1 }, not the { 0, 1 } selected
    // when the dialog opened.
    selection.select ({ 1 });
    dialog.confirm();
    ASSERT_EQ (batch.starts.size(), 2u);
    EXPECT_EQ (batch.starts[1].rows, juce::Array<int> { 1 });
}

TEST_F (MaintenanceCommands, AddImageAsksForThePictureOnlyWhenNoneWasGivenAndStoresItsFolderOnAdd)
{
    AddImageCommand addImage (dialog, chooser, selection, batch);
    selection.select ({ 2 });

    // Cancelled chooser: no dialog, nothing stored.
    addImage.run ({});
    // A default File doesn't exist, so it counts as no picture given and the chooser opens. Its
    // empty answer then ends the run.
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Add image ...");
    EXPECT_EQ (chooser.requests[0].patterns, "*.png,*.jpg,*.gif,*.jpeg");
    EXPECT_EQ (chooser.requests[0].start, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_TRUE (dialog.shown.empty());

    // A dropped picture skips the chooser; cancelling the question stores nothing.
    const auto cover = touch ("Pictures/covers/cover.png");
    addImage.run (cover);
    // Still the one request of the first run: the existing file was taken as it is.
    EXPECT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (dialog.last().title, "Add image to files?");
    EXPECT_EQ (dialog.last().message, "This operation cannot be undone.");
    EXPECT_EQ (dialog.last().confirmButtonText, "Add");
    EXPECT_EQ (dialog.last().cancelButtonText, "Cancel");
    auto cancel = dialog.last().cancelButtonCallback;
    cancel();
    // The folder is written in the "Add" callback, so a picture that was offered and then declined
    // leaves the setting as it was.
    EXPECT_EQ (storedOption (Options::optionImageFolder), "");
    EXPECT_TRUE (batch.starts.empty());

    // A missing file asks; "Add" stores the folder and embeds in the rows selected then.
    chooser.answer = { cover };
    // This path isn't empty but nothing is there, so what counts is whether the file exists, not
    // whether a path was passed.
    addImage.run (folder.getChildFile ("gone.png"));
    EXPECT_EQ (chooser.requests.size(), 2u);
    selection.select ({ 5, 6 });
    dialog.confirm();
    EXPECT_EQ (storedOption (Options::optionImageFolder), cover.getParentDirectory().getFullPathName());
    ASSERT_EQ (batch.starts.size(), 1u);
    EXPECT_EQ (batch.starts[0].operation, (int) BatchOperation::addArtwork);
    // For artwork the text carries the full path of the picture itself, whereas a relink puts a
    // folder in the same argument.
    EXPECT_EQ (batch.starts[0].text, cover.getFullPathName());
    EXPECT_EQ (batch.starts[0].rows, (juce::Array<int> { 5, 6 }));
}

//==============================================================================
namespace
{
// Writes each action to one list in call order, so a test can compare a whole sequence at once.
// The const query watcherStarted() isn't recorded and answers from the flag.
struct RecordingNoticeHost : BatchNotices::Host
{
    bool started = true;
    std::vector<juce::String> calls;
    std::vector<MessageDialog::Options> messages;

    bool watcherStarted() const override { return started; }
    void pauseWatchedFolders() override { calls.push_back ("pause"); }
    void resumeWatchedFolders() override { calls.push_back ("resume"); }
    void showBatchDialog() override { calls.push_back ("show batch"); }
    void hideBatchDialog() override { calls.push_back ("hide batch"); }
    // Recorded twice: the word in the call list shows when the message came, the stored options
    // show what it said.
    void showMessage (const MessageDialog::Options& options) override
    {
        calls.push_back ("message");
        messages.push_back (options);
    }
    void refreshCollectionSearchFilters() override { calls.push_back ("filters"); }
    void reloadCurrentFile() override { calls.push_back ("reload"); }
    void searchCurrentCollections() override { calls.push_back ("search"); }
};
} // namespace

TEST (BatchNoticesTest, RelinkMessageFillsTheFormatsWith64BitCounts)
{
    // Each pair is the relinked count, then the failed count. Zero takes the plural, and the
    // second sentence is dropped when nothing failed. 3000000000 is above 2147483647, the largest
    // 32-bit signed value, so narrowing the counts to int anywhere on the way would change the
    // text.
    const std::pair<std::pair<juce::int64, juce::int64>, const char*> cases[] = {
        { { 0, 0 }, "Successfully relinked 0 files." },
        { { 1, 0 }, "Successfully relinked 1 file." },
        { { 1, 2 }, "Successfully relinked 1 file. Couldn't relink 2 files." },
        { { 2, 1 }, "Successfully relinked 2 files. Couldn't relink 1 file." },
        { { 3000000000LL, 0 }, "Successfully relinked 3000000000 files." },
    };
    for (const auto& [counts, expected] : cases)
        EXPECT_EQ (BatchNotices::relinkMessage (counts.first, counts.second), expected);
}

TEST (BatchNoticesTest, StartPausesARunningWatcherAndEachOperationEndsItsOwnWay)
{
    RecordingNoticeHost host;
    BatchNotices notices (host);
    notices.batchStarted();
    EXPECT_EQ (host.calls, (std::vector<juce::String> { "pause", "show batch" }));
    // Cleared so that the next comparison sees just the calls of the second start.
    host.calls.clear();
    host.started = false;
    notices.batchStarted();
    EXPECT_EQ (host.calls, (std::vector<juce::String> { "show batch" })) << "a watcher never started is not paused";

    // The four endings share their first two steps and differ in what follows. The watcher flag is
    // still false here, yet "resume" is expected in each, so unlike the pause it doesn't depend on
    // the watcher having been started.
    const std::pair<int, std::vector<juce::String>> ends[] = {
        { BatchOperation::relink, { "resume", "hide batch", "message", "filters" } },
        { BatchOperation::addArtwork, { "resume", "hide batch", "reload" } },
        { BatchOperation::remove, { "resume", "hide batch", "search" } },
        { BatchOperation::writeMetadata, { "resume", "hide batch" } },
    };
    for (const auto& [operation, expected] : ends)
    {
        host.calls.clear();
        // The counts are 1 done and 2 failed for each operation. No list of failed files is
        // passed, so the operations other than relink stay silent in spite of the 2.
        notices.batchEnded (operation, 1, 2);
        EXPECT_EQ (host.calls, expected) << operation;
    }
    // The messages aren't cleared inside the loop, so this is the total over the four endings, and
    // the one entry belongs to the relink.
    ASSERT_EQ (host.messages.size(), 1u);
    EXPECT_EQ (host.messages[0].title, "Relink Files");
    EXPECT_EQ (host.messages[0].message, "Successfully relinked 1 file. Couldn't relink 2 files.");
    EXPECT_EQ (host.messages[0].confirmButtonText, "Got it");
}

TEST (BatchNoticesTest, FilesLeftUnwrittenAreListedWithWhy)
{
    RecordingNoticeHost host;
    BatchNotices notices (host);
    const std::vector<BatchOperation::FailedFile> two { { "/sfx/door.wav", "there is not enough free space on its disk" },
                                                        { "/sfx/bell.aif", "the file is read-only" } };
    // The same ending as in the table above, now with a list of files: it is the list that brings
    // up the message.
    notices.batchEnded (BatchOperation::writeMetadata, 0, 2, two);
    ASSERT_EQ (host.messages.size(), 1u);
    EXPECT_EQ (host.messages[0].title, "Write Metadata");
    EXPECT_EQ (host.messages[0].message, "Couldn't write metadata to 2 files:\n"
                                         "/sfx/door.wav: there is not enough free space on its disk\n"
                                         "/sfx/bell.aif: the file is read-only");
    EXPECT_EQ (host.messages[0].confirmButtonText, "Got it");

    // A list of one switches the heading to the singular "1 file", and the other operation changes
    // both the title and the verb.
    notices.batchEnded (BatchOperation::addArtwork, 0, 1, { two[0] });
    ASSERT_EQ (host.messages.size(), 2u);
    EXPECT_EQ (host.messages[1].title, "Add Image");
    EXPECT_EQ (host.messages[1].message, "Couldn't add the image to 1 file:\n/sfx/door.wav: there is not enough free space on its disk");

    // A long list names the first files and counts the rest.
    std::vector<BatchOperation::FailedFile> many (BatchNotices::maxListedFiles + 3, two[1]);
    // The vector holds maxListedFiles + 3 copies of one entry. The expected heading says 13, which
    // fixes the limit at 10, so changing that constant means changing the literal as well.
    const auto text = BatchNotices::notRewrittenMessage (BatchOperation::writeMetadata, many);
    EXPECT_TRUE (text.startsWith ("Couldn't write metadata to 13 files:")) << text;
    // One heading, 10 listed files and the closing "... and 3 more" make 12 lines.
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 1 + (int) BatchNotices::maxListedFiles + 1);
    EXPECT_TRUE (text.endsWith ("\n... and 3 more")) << text;
}

TEST (BatchNoticesTest, EndOfPlaybackPutsThePlayheadAtTheEndOfThePlayedRange)
{
    // The flag picks which of the two times, in seconds, is multiplied by the sample rate. True
    // takes the first: 1.5 * 48000 = 72000. False takes the second: 4.0 * 44100 = 176400.
    EXPECT_EQ (BatchNotices::endOfRangePosition (true, 1.5, 4.0, 48000.0), std::optional<juce::int64> (72000));
    EXPECT_EQ (BatchNotices::endOfRangePosition (false, 1.5, 4.0, 44100.0), std::optional<juce::int64> (176400));
    // 0.00001 * 44100 is 0.441, less than one sample, which must come out as position 0 and not as
    // no position.
    EXPECT_EQ (BatchNotices::endOfRangePosition (false, 0.0, 0.00001, 44100.0), std::optional<juce::int64> (0)) << "truncated";
    // Without a sample rate, seconds can't be turned into samples, so the result is empty and the
    // caller has nothing to move to.
    EXPECT_EQ (BatchNotices::endOfRangePosition (true, 1.5, 4.0, 0.0), std::nullopt);
}

//==============================================================================
TEST_F (MaintenanceCommands, CsvExportProposesAFreeNameAndKeepsTheFolderEvenAfterAFailure)
{
    EXPECT_EQ (CsvExportCommand::proposedFile (folder.get()).getFileName(), "HarkwellLocalExport.csv");
    // The plain name is now taken, so the proposal gets a number, and the numbering starts at 2.
    touch ("HarkwellLocalExport.csv");
    EXPECT_EQ (CsvExportCommand::proposedFile (folder.get()).getFileName(), "HarkwellLocalExport(2).csv");

    // The port comes last here but third in the exporter's parameters, so the lambda below has to
    // reorder its arguments when it fills this in.
    struct Call
    {
        juce::File target;
        juce::String database, collection, query;
        int port;
    };
    std::vector<Call> calls;
    // Captured by reference, so one command can be made to fail first and succeed later.
    bool succeed = false;
    CsvExportCommand exportCsv (
        dialog, chooser, [] { return CsvExportCommand::Catalogue { "harkwell_db", 27123, "user-1" }; },
        [&] (juce::File target, juce::String db, int port, juce::String collection, juce::String query) {
            calls.push_back ({ target, db, collection, query, port });
            return succeed;
        });

    // Cancelled: nothing exported, nothing stored.
    exportCsv.run ({ "c1", "c2" }, "Birds", LocalQueryDocument::User);
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Export...");
    EXPECT_EQ (chooser.requests[0].patterns, "*.csv");
    // Worked out with the same free-name rule instead of a fixed name, because the real documents
    // folder may already hold an export.
    EXPECT_EQ (chooser.requests[0].start,
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getNonexistentChildFile ("HarkwellLocalExport", ".csv"));
    EXPECT_EQ (chooser.requests[0].flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                              | juce::FileBrowserComponent::warnAboutOverwriting);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (storedOption (Options::optionExportCSVFolder), "");

    const auto target = folder.getChildFile ("out/birds.csv");
    chooser.answer = { target };
    exportCsv.run ({ "c1", "c2" }, "Birds", LocalQueryDocument::User);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].target, target);
    EXPECT_EQ (calls[0].database, "harkwell_db");
    EXPECT_EQ (calls[0].port, 27123);
    EXPECT_EQ (calls[0].collection, "sounds");
    EXPECT_EQ (calls[0].query, CsvExportCommand::queryJson ({ "c1", "c2" }, "Birds", LocalQueryDocument::User, "user-1"));
    ASSERT_EQ (dialog.shown.size(), 1u);
    EXPECT_EQ (dialog.last().title, "Exporting to CSV failed");
    EXPECT_EQ (dialog.last().message, "Ensure that your columns look correct and try again.");
    EXPECT_EQ (dialog.last().confirmButtonText, "Got it");
    // The export has just failed, yet the folder is kept, so trying again opens in the place the
    // user chose.
    EXPECT_EQ (storedOption (Options::optionExportCSVFolder), target.getParentDirectory().getFullPathName());

    succeed = true;
    const auto searchesLog = LocalQueryDocument::searchesLogFile();
    // Removed so that the count below covers this one export and not what was logged before.
    searchesLog.deleteFile();
    exportCsv.run ({ "c1" }, "Birds", LocalQueryDocument::User);
    EXPECT_EQ (dialog.shown.size(), 1u) << "a good export shows nothing";
    const auto logLines = juce::StringArray::fromLines (searchesLog.loadFileAsString());
    // A line of exactly 20 dashes counts as one logged entry, so a count of 2 would mean that the
    // filter was built and logged twice.
    EXPECT_EQ (std::count (logLines.begin(), logLines.end(), juce::String::repeatedString ("-", 20)), 1)
        << "the export's filter is logged once, as a search's is:\n"
        << searchesLog.loadFileAsString();
    EXPECT_TRUE (searchesLog.loadFileAsString().contains ("\"c1\"")) << searchesLog.loadFileAsString();
    // The exporter here is a lambda that writes no file, so the name is still free in that folder
    // and comes without a number.
    EXPECT_EQ (chooser.requests.back().start, target.getParentDirectory().getChildFile ("HarkwellLocalExport.csv"));
}

TEST_F (MaintenanceCommands, CsvExportStartsBesideTheCsvFileThatAnImportLeftInTheSetting)
{
    // "Import from CSV..." stores the CSV file itself under the export's
    // folder setting: the export opens in that file's folder, not inside it.
    const auto imported = touch ("sheets/metadata.csv");
    Options::getInstance()->writeStringOption (Options::optionExportCSVFolder, imported.getFullPathName());
    CsvExportCommand exportCsv (
        dialog, chooser, [] { return CsvExportCommand::Catalogue { "harkwell_db", 27123, "user-1" }; },
        [] (juce::File, juce::String, int, juce::String, juce::String) { return true; });
    exportCsv.run ({ "c1" }, "Birds", LocalQueryDocument::User);
    ASSERT_EQ (chooser.requests.size(), 1u);
    // Taking the stored path as a folder would give metadata.csv/HarkwellLocalExport.csv, a place
    // below a file. The folder holds just metadata.csv, so the proposed name needs no number.
    EXPECT_EQ (chooser.requests[0].start, imported.getParentDirectory().getChildFile ("HarkwellLocalExport.csv"));
}

TEST_F (MaintenanceCommands, CsvExportQueryMatchesTheCollectionsInTheirScope)
{
    const auto user = CsvExportCommand::queryJson ({ "parent", "child" }, "Birds", LocalQueryDocument::User, "user-1");
    const auto system = CsvExportCommand::queryJson ({ "parent", "child" }, "Birds", LocalQueryDocument::System, "user-1");
    // Both scopes must match on the sounds' collection list and name both ids. They part on the
    // user id, which the checks below want in the user query and not in the system one.
    for (const auto& query : { user, system })
    {
        EXPECT_TRUE (query.contains ("userLib")) << query;
        EXPECT_TRUE (query.contains ("\"parent\"") && query.contains ("\"child\"")) << query;
    }
    EXPECT_TRUE (user.contains ("user-1")) << user;
    EXPECT_FALSE (system.contains ("user-1")) << system;
    // The exported filter has to equal, character for character, the one LocalQueryDocument builds
    // for a collection search, so an export holds what the search would find. Only the filter part
    // of the built document is compared.
    EXPECT_EQ (system, juce::String (bsoncxx::to_legacy_json (
                           LocalQueryDocument::build ([] {
                               Search::Query q;
                               q.addFilter (Search::Filter (Search::Filter::Collection, "collectionId", { "parent", "child" },
                                                            "localDatabaseSource", "Birds"));
                               return q;
                           }(),
                                                      LocalQueryDocument::System, "user-1", LocalQueryDocument::Settings::fromOptions())
                               .filter.view())));
}

//==============================================================================
namespace
{
// Overrides nothing, so it can be created only as long as PreferencesHost leaves no function pure
// virtual.
struct NoPreferences : PreferencesHost
{
};

// Puts the real settings component behind the interface the command uses and notes each row it is
// asked to edit. It keeps a reference, so the component has to outlive it.
struct PageOf : RemapPage
{
    explicit PageOf (RemapperSettingsComponent& p) : page (p) {}
    juce::String setMap (const juce::String& source, const juce::String& target) override { return page.setMap (source, target); }
    void editRow (int row) override
    {
        editedRows.push_back (row);
        page.editRow (row);
    }
    RemapperSettingsComponent& page;
    std::vector<int> editedRows;
};
} // namespace

TEST_F (MaintenanceCommands, RemapMapsTheLoadedSoundsFolderToItselfAndOpensThatRow)
{
    // The Remapper is shared by the whole process, so entries from elsewhere would change the row
    // numbers and the size checked below. The stored map is overwritten with an empty one, and the
    // live entries are then removed one by one.
    Remapper::getInstance()->saveMapToSettings ({});
    const auto earlier = Remapper::getInstance()->getMap(); // a copy: the loop reads its keys
    for (const auto& source : earlier.getAllKeys())
        Remapper::getInstance()->removeMap (source);

    NoPreferences host;
    RemapperSettingsComponent page (host);
    page.setSize (600, 400);
    PageOf pageOf (page);
    // An unrelated entry, so that finding the right row takes a real lookup and the size check can
    // tell a reset from an addition.
    Remapper::getInstance()->setMapping ("/Other/", "/Elsewhere/");

    juce::String loaded = "/A/B/c.wav";
    int opened = 0;
    // The command gets its page, the loaded path and the map's keys through callbacks and asks
    // again on each run. Changing the captured path below is therefore enough to simulate loading
    // another sound.
    RemapCommand remap ({ [&] { ++opened; return static_cast<RemapPage*> (&pageOf); },
                          [&] { return loaded; },
                          [] { return Remapper::getInstance()->getMap().getAllKeys(); } });

    remap.run();
    EXPECT_EQ (opened, 1);
    const auto map = Remapper::getInstance()->getMap();
    // The file name is dropped and the closing slash stays, so /A/B/c.wav gives the key /A/B/,
    // mapped to itself until the user edits the target.
    EXPECT_EQ (map["/A/B/"], "/A/B/");
    // Looked up instead of fixed, because the row depends on where the map keeps the key. A
    // missing key gives -1, which the assertion catches.
    const auto row = map.getAllKeys().indexOf ("/A/B/");
    ASSERT_GE (row, 0);
    EXPECT_EQ (pageOf.editedRows, std::vector<int> { row });
    EXPECT_EQ (page.editedRow, row);

    // Another sound of that folder resets the same entry.
    Remapper::getInstance()->setMapping ("/A/B/", "/Moved/B/");
    loaded = "/A/B/d.wav";
    remap.run();
    // Still 2 entries, /Other/ and /A/B/: the second run overwrote the diverted target instead of
    // adding a row.
    EXPECT_EQ (Remapper::getInstance()->getMap().size(), 2);
    EXPECT_EQ (Remapper::getInstance()->getMap()["/A/B/"], "/A/B/");
    EXPECT_EQ (pageOf.editedRows.back(), row);

    // Without a preferences page nothing happens.
    RemapCommand noPage ({ [] { return static_cast<RemapPage*> (nullptr); }, [&] { return loaded; }, {} });
    // The callback for the keys was left empty, so the command has to stop at the null page before
    // it needs them. The edited rows stay at the 2 from the runs above.
    noPage.run();
    EXPECT_EQ (pageOf.editedRows.size(), 2u);
}

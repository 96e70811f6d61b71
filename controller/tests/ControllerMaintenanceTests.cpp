// The maintenance commands reached through the controller's command handler,
// with the real document server: a relink runs on the batch thread and ends
// in the "Relink Files" notice; a repair backs the catalogue up under the
// server's write hold and repairs it; metadata edited in the inspector is
// written into imported files; "Create New" adds a collection.
#include "CommandIds.h"
#include <MarlDatabaseTestAccess.h>
#include "ControllerServerFixture.h"
#include "DatabaseFieldNames.h"
#include "MaintenanceWiring.h"
#include "MarlComponent.h"
#include "MetadataEntry.h"
#include "TargetNoticeCases.h"

#include <metadata/MarlMetadata.h>

#include <map>

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
struct AnswerChooser : FileChooserSeam
{
    juce::File answer;
    juce::Array<juce::File> choose (const Request&) override { return { answer }; }
};

struct ControllerMaintenance : ::testing::Test
{
    ControllerMaintenance() { initialiseGuiForTheProcess(); }

    ScopedBundle bundle;
    TemporaryFolder temp;
    std::unique_ptr<MarlComponent> controller;

    /** A signed-in controller past start-up, its server on ports that
        nothing listened on (ctest runs the tests side by side). */
    void start()
    {
        ASSERT_TRUE (bundle.installRealServer());
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->setSize (1200, 800);
        useTestPorts (controller->services().database(), freeTestPorts (4));
        MarlDatabaseTestAccess::account (controller->services().database()).getStatus = [] { return 3; };
        MarlDatabaseTestAccess::account (controller->services().database()).getUserId = [] { return juce::String ("maintenanceTestUser"); };
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
        controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 20000));
        // The search set-up's run of the collections panel's scope comes up
        // to 1.5 s after the panel's last one (its debounce) and searches
        // again, which deselects every row: a row a test selected before
        // then went back to nothing selected.
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! controller->view().collectionsComponent().searchPending; }, 20000));
    }

    void TearDown() override
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->services().database().isDaemonRunning(); }, 10000);
            controller.reset();
        }
    }

    /** A new collection `name`, made the tree's target. */
    void makeTarget (const juce::String& name, CollectionInfo& created)
    {
        auto& panel = controller->view().collectionsComponent();
        created = panel.addNewCollection (name, {}, {}, -1, false, true, true);
        ASSERT_TRUE (created.collectionId().isNotEmpty());
        auto* item = panel.tree.getRootCollectionItem()->getItemById (created.collectionId());
        ASSERT_NE (item, nullptr);
        panel.tree.getRootCollectionItem()->setTargets (item);
        controller->targetChanged();
        ASSERT_EQ (panel.tree.getCurrentTargetItem(), item);
    }

    juce::String dialogTitle() const
    {
        return controller->view().messageDialog().titleLabel != nullptr ? controller->view().messageDialog().titleLabel->getText() : juce::String();
    }
};
} // namespace

TEST_F (ControllerMaintenance, RelinkRunsOnTheBatchThreadAndEndsInItsNotice)
{
    ASSERT_NO_FATAL_FAILURE (start());
    AnswerChooser chooser;
    chooser.answer = temp.getChildFile ("library/any.wav");
    chooser.answer.create();
    controller->getMaintenance()->chooser.answering = &chooser;

    ASSERT_TRUE (controller->perform (CommandIds::relink));
    ASSERT_NE (controller->getBatchDialog(), nullptr) << "the batch dialog comes with the start notice";
    ASSERT_TRUE (pumpMessagesUntil ([this] { return dialogTitle() == "Relink Files"; }, 10000));
    ASSERT_NE (controller->view().messageDialog().messageComponent, nullptr);
    EXPECT_EQ (controller->view().messageDialog().messageComponent->getString().getText(), "Successfully relinked 0 files.");
    EXPECT_FALSE (controller->services().folderWatcher().isPaused()) << "the watcher goes on after the batch";
}

TEST_F (ControllerMaintenance, RepairBacksTheCatalogueUpUnderTheWriteHoldAndRepairs)
{
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_TRUE (controller->perform (CommandIds::repairDatabase));
    auto& repair = controller->getMaintenance()->repair;
    ASSERT_NE (repair.repairDialog, nullptr);
    auto& dialog = *repair.repairDialog;
    dialog.buttonClicked (&dialog.startButton);

    EXPECT_EQ (dialog.getState(), DatabaseRepairDialog::State::finished) << dialog.messageLabel.getText();
    ASSERT_TRUE (dialog.backupPath.isNotEmpty());
    const juce::File backup (dialog.backupPath);
    EXPECT_TRUE (backup.getChildFile ("docserver.sqlite").existsAsFile());

    // The hold was released: the catalogue takes writes again.
    auto entry = controller->services().database().acquireClient (std::chrono::seconds (5));
    ASSERT_TRUE (entry.has_value());
    EXPECT_NO_THROW ((**entry)["repairCheck"].run_command (bsoncxx::from_json (R"({"insert": "c", "documents": [{"_id": 1}]})").view()));
}

TEST_F (ControllerMaintenance, CreateNewAddsACollectionToTheSystemSectionAndTheTree)
{
    ASSERT_NO_FATAL_FAILURE (start());
    auto& panel = controller->view().collectionsComponent();
    auto* root = panel.tree.getRootCollectionItem();
    ASSERT_NE (root, nullptr);
    auto* section = root->getItemById ("syc");
    ASSERT_NE (section, nullptr) << "the system section is in the tree after start-up";
    const int before = section->getCollectionTree().getNumChildren();

    ASSERT_TRUE (controller->perform (CommandIds::createCollection));
    auto sectionTree = section->getCollectionTree();
    ASSERT_EQ (sectionTree.getNumChildren(), before + 1);
    const CollectionInfo created (sectionTree.getChild (before));
    EXPECT_EQ (created.name(), "Collection");
    EXPECT_NE (root->getItemById (created.collectionId()), nullptr);
    EXPECT_TRUE (dialogTitle().isEmpty()) << "no notice instead of the collection";

    // Stored in the catalogue's system collections.
    int stored = 0;
    for (const auto& collection : controller->services().database().getSystemCollections())
        if (collection.collectionId() == created.collectionId())
        {
            ++stored;
            EXPECT_EQ (collection.name(), "Collection");
        }
    EXPECT_EQ (stored, 1);
}

TEST_F (ControllerMaintenance, SelectionGoesIntoTheTargetCollectionWithItsNoticeAndTogglesOut)
{
    ASSERT_NO_FATAL_FAILURE (start());
    const auto library = temp.getChildFile ("target-library");
    ASSERT_TRUE (library.createDirectory().wasOk());
    for (auto* name : { "Bell.wav", "Gong.wav" })
        ASSERT_EQ (std::system (("sox -n -r 48000 -c 1 -b 16 \"" + library.getChildFile (name).getFullPathName() + "\" synth 0.3 sine 500")
                                    .toRawUTF8()),
                   0);
    CollectionInfo none;
    none.initialize();
    controller->startScanThread (none, { library.getFullPathName() });
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->view().resultsComponent().getNumRows() == 2; }, 60000));

    auto& panel = controller->view().collectionsComponent();
    CollectionInfo created;
    ASSERT_NO_FATAL_FAILURE (makeTarget ("Target", created));

    auto& table = controller->view().resultsComponent().table;
    auto& popup = panel.notificationPopup;
    for (const auto& c : targetNoticeCases)
    {
        if (c.count > 2)
            continue; // two sounds to select
        SCOPED_TRACE (c.title);
        panel.setSize (c.panel.x, c.panel.y);
        table.deselectAllRows();
        if (c.count > 0)
            table.selectRangeOfRows (0, c.count - 1);
        controller->addSelectionToTargetCollection();
        expectTargetNotice (popup, c, "Target");
    }

    // How often the stored sound lists the target among its collections.
    auto memberships = [this, &created] (const MarlSound& sound) {
        const auto stored = controller->services().database().findDocument (sound.getProperty (metadata::uuid).toString(), {});
        int count = 0;
        if (const auto* lists = stored.getProperty (metadata::userLib).getArray())
            for (const auto& id : *lists)
                count += id.toString() == created.collectionId() ? 1 : 0;
        return count;
    };
    const auto both = controller->collectSelectedSounds (true);
    ASSERT_EQ (both.size(), 2);
    for (const auto& sound : both)
        EXPECT_EQ (memberships (sound), 1) << "stored in the target once";

    // The toggle reads membership from the rows, so they are read again
    // after each change: a member is taken out, a non-member put in, and no
    // notice is shown.
    auto firstRowIsMember = [this, &created] {
        controller->view().resultsComponent().table.selectRow (0);
        const auto selected = controller->collectSelectedSounds (true);
        const auto* lists = selected.isEmpty() ? nullptr : selected[0].getProperty (metadata::userLib).getArray();
        return lists != nullptr && lists->contains (juce::var (created.collectionId()));
    };
    auto requeryUntilFirstRow = [&] (bool member) {
        controller->queryWithCurrentTerm();
        return pumpMessagesUntil ([&] { return controller->view().resultsComponent().getNumRows() == 2 && firstRowIsMember() == member; }, 10000);
    };
    ASSERT_TRUE (requeryUntilFirstRow (true));
    popup.setVisible (false);
    controller->toggleSelectedCollectionTargets();
    const auto first = controller->collectSelectedSounds (true);
    ASSERT_EQ (first.size(), 1);
    EXPECT_EQ (memberships (first[0]), 0) << "a member is taken out";
    EXPECT_FALSE (popup.isVisible());
    for (const auto& sound : both)
    {
        if (sound.getProperty (metadata::uuid) != first[0].getProperty (metadata::uuid))
        {
            EXPECT_EQ (memberships (sound), 1) << "an unselected member stays";
        }
    }

    ASSERT_TRUE (requeryUntilFirstRow (false));
    controller->toggleSelectedCollectionTargets();
    EXPECT_EQ (memberships (controller->collectSelectedSounds (true)[0]), 1) << "a non-member is put in";
}

TEST_F (ControllerMaintenance, CloudRowsWithoutCollectionListsToggleByTheirStoredCopy)
{
    // Rows of the service's search carry no collection list of their own;
    // whether such a sound is in the target is asked of its stored copy.
    // A row that does carry a list is judged by that list alone.
    ASSERT_NO_FATAL_FAILURE (start());
    CollectionInfo target;
    ASSERT_NO_FATAL_FAILURE (makeTarget ("Cloud Target", target));
    const auto id = target.collectionId();

    auto cloudRow = [] (const juce::String& uuid, const juce::var& lists) {
        MarlSound sound;
        sound.setProperty (metadata::uuid, uuid);
        sound.setProperty (metadata::filename, uuid + ".wav");
        sound.setProperty (metadata::filePath, "Cloud");
        sound.setProperty (metadata::previewUrl, "https://127.0.0.1:9/previews/" + uuid + ".ogg");
        if (! lists.isVoid())
            sound.setProperty (metadata::userLib, lists);
        return sound;
    };
    struct Case
    {
        const char* uuid;
        juce::var rowLists;
        bool storedInTarget;
        bool memberAfter;
    };
    const Case cases[] = {
        { "cloud-stored", {}, true, false },                                              // no list, stored copy in the target: out
        { "cloud-new", {}, false, true },                                                 // no list, no stored copy: in
        { "cloud-listed-elsewhere", juce::Array<juce::var> { "elsewhere" }, true, true }, // list without the target: in, stored copy or not
        { "cloud-listed-here", juce::Array<juce::var> { id }, true, false },              // list with the target: out
    };
    auto isMember = [&] (const juce::String& uuid) {
        return controller->services().database().findUserDocumentById (uuid, id).getMetadataTree().getNumProperties() > 0;
    };

    for (const auto& c : cases)
        if (c.storedInTarget)
            controller->services().database().addSoundsToCollection (target, { cloudRow (c.uuid, {}) }, true);
    for (const auto& c : cases)
        ASSERT_EQ (isMember (c.uuid), c.storedInTarget) << c.uuid;
    pumpMessagesUntil ([] { return false; }, 500); // what the adds posted runs first

    // The rows as a cloud search delivers them, all selected; no message runs
    // between filling them and the toggle, so no search can replace them.
    auto& results = controller->services().searchManager().results;
    {
        const juce::ScopedLock sl (results.getLock());
        results.clearQuick();
        for (const auto& c : cases)
            results.add (cloudRow (c.uuid, c.rowLists));
    }
    auto& table = controller->view().resultsComponent().table;
    table.updateContent();
    table.selectRangeOfRows (0, (int) std::size (cases) - 1);
    ASSERT_EQ (controller->collectSelectedSounds (true).size(), (int) std::size (cases));

    controller->toggleSelectedCollectionTargets();
    for (const auto& c : cases)
        EXPECT_EQ (isMember (c.uuid), c.memberAfter) << c.uuid;
}

namespace
{
/** The tool's standard output, or empty when it failed to run or failed. */
juce::String toolOutput (const juce::StringArray& arguments)
{
    if (! juce::File ("/usr/bin/" + arguments[0]).existsAsFile())
        return {};
    juce::ChildProcess tool;
    if (! tool.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    const auto text = tool.readAllProcessOutput();
    return tool.waitForProcessToFinish (30000) && tool.getExitCode() == 0 ? text : juce::String();
}

/** A digest of the decoded audio alone, so that rewritten chunks do not count. */
juce::String audioDigest (const juce::File& file)
{
    return toolOutput ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-map", "0:a", "-f", "md5", "-" }).trim();
}
} // namespace

TEST_F (ControllerMaintenance, EditedMetadataIsWrittenIntoTheImportedFiles)
{
    // The user's road through the real controller on its display: files
    // imported through the scanner, the search showing them, a value edited
    // in the inspector for both, and "Embed metadata for selected..." with
    // its confirmation. The files then hold the value (read by exiftool),
    // their audio is unchanged, and the catalogue no longer marks them dirty.
    ASSERT_NO_FATAL_FAILURE (start());
    const auto library = temp.getChildFile ("library");
    ASSERT_TRUE (library.createDirectory().wasOk());
    juce::StringArray uuids;
    std::map<juce::String, juce::String> digests;
    for (auto* name : { "Door slam.wav", "Wind gust.wav" })
    {
        const auto file = library.getChildFile (name);
        ASSERT_TRUE (toolOutput ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "24", file.getFullPathName(), "synth", "1", "pinknoise" })
                         .isEmpty()
                     && file.existsAsFile());
        digests[file.getFullPathName()] = audioDigest (file);
        ASSERT_TRUE (digests[file.getFullPathName()].startsWith ("MD5=")) << "ffmpeg reads " << name;
    }

    CollectionInfo none;
    none.initialize();
    controller->startScanThread (none, { library.getFullPathName() });
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->view().resultsComponent().getNumRows() == 2; }, 60000))
        << controller->view().resultsComponent().getNumRows() << " rows";

    controller->view().resultsComponent().table.selectRangeOfRows (0, 1);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->view().metaDataComponent().sounds.size() == 2; }, 5000));
    auto& inspector = controller->view().metaDataComponent();
    MetadataEntry* description = nullptr;
    for (auto* entry : inspector.entries)
        if (MarlMetadata::identifierFromEnum (entry->fieldId) == metadata::description.toString())
            description = entry;
    ASSERT_NE (description, nullptr);
    const juce::String edited ("Slammed twice, edited in the inspector");
    inspector.startEdit (description);
    inspector.editor.setText (edited, false);
    inspector.textEditorReturnKeyPressed (inspector.editor);

    std::vector<MarlSound> sounds = inspector.sounds;
    for (auto& sound : sounds)
    {
        const auto stored = controller->services().database().findDocument (sound.getProperty (metadata::uuid).toString(), {});
        EXPECT_EQ (stored.getProperty (metadata::description).toString(), edited);
        EXPECT_EQ ((int) stored.getProperty (metadata::dirty), 1);
    }

    ASSERT_TRUE (controller->perform (CommandIds::embedMetadata));
    ASSERT_EQ (dialogTitle(), "Warning!");
    ASSERT_NE (controller->view().messageDialog().confirmButton, nullptr);
    controller->view().messageDialog().confirmButton->triggerClick();

    auto allClean = [this, &sounds] {
        for (auto& sound : sounds)
            if ((int) controller->services().database().findDocument (sound.getProperty (metadata::uuid).toString(), {}).getProperty (metadata::dirty) != 0)
                return false;
        return true;
    };
    ASSERT_TRUE (pumpMessagesUntil (allClean, 60000)) << "the catalogue still marks a sound dirty";

    for (auto& sound : sounds)
    {
        const juce::File file (sound.getProperty (metadata::filePath).toString());
        SCOPED_TRACE (file.getFileName());
        const auto tags = toolOutput ({ "exiftool", "-s", "-s", "-s", "-Description", file.getFullPathName() }).trim();
        EXPECT_EQ (tags, edited);
        EXPECT_EQ (audioDigest (file), digests[file.getFullPathName()]) << "the audio is left as it was";
    }
}

TEST_F (ControllerMaintenance, AddedArtworkIsWrittenIntoTheFileAndShownForTheReloadedSound)
{
    ASSERT_NO_FATAL_FAILURE (start());

    // One WAV imported through the controller: the results then hold it.
    const auto library = temp.getChildFile ("art-library");
    library.createDirectory();
    const auto wav = library.getChildFile ("bell.wav");
    ASSERT_EQ (std::system (("sox -n -r 48000 -c 1 -b 16 \"" + wav.getFullPathName() + "\" synth 0.5 sine 880").toRawUTF8()), 0);
    CollectionInfo collection;
    collection.setCollectionId ("artTest");
    collection.setUserId ("system");
    collection.setName ("Art");
    controller->services().scanCatalogue().saveUserCollection (collection, false, false);
    controller->startScanThread (collection, { library.getFullPathName() });
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! controller->services().scanner().isThreadRunning() && controller->view().resultsComponent().getNumRows() == 1; },
                                    30000));

    controller->view().resultsComponent().table.selectRow (0);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->hasReadyClip() && ! controller->audition().isLoadPending(); }, 10000));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getArtwork().isDone(); }, 10000));
    EXPECT_FALSE (controller->view().metaDataComponent().artworkImage.isValid()) << "no picture before the image is added";

    // The picture: a small PNG.
    juce::Image image (juce::Image::RGB, 16, 16, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    const auto png = temp.getChildFile ("cover.png");
    {
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    AnswerChooser chooser;
    chooser.answer = png;
    controller->getMaintenance()->chooser.answering = &chooser;

    ASSERT_TRUE (controller->perform (CommandIds::addImageToSelected));
    ASSERT_EQ (dialogTitle(), "Add image to files?");
    ASSERT_NE (controller->view().messageDialog().confirmButton, nullptr);
    controller->view().messageDialog().confirmButton->triggerClick();

    // The batch embeds it; its end reloads the sound, whose cover art job
    // then finds exactly the added picture in the file.
    juce::MemoryBlock expected;
    png.loadFileAsData (expected);
    const auto batchState = [this]() -> std::string {
        const auto batch = controller->services().database().getBatchStatus();
        if (! batch.has_value())
            return "never started";
        return (batch->running ? "running, " : "ended, ") + std::to_string (batch->processedItems) + " rows done";
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        juce::MemoryBlock shown;
        return controller->view().metaDataComponent().artworkImage.isValid() && controller->getTempArtworkFile().loadFileAsData (shown) && shown == expected;
    },
                                    30000))
        << "file " << wav.getSize() << " bytes; picture file " << controller->getTempArtworkFile().getSize() << " bytes; shown path '" << controller->view().metaDataComponent().artworkPath << "'; image " << controller->view().metaDataComponent().artworkImage.isValid() << "; dialog '" << dialogTitle() << "'; loaded " << controller->getLoadedFilePath() << "; sounds in inspector " << controller->view().metaDataComponent().sounds.size() << "; dialog showing " << controller->view().messageDialog().isShowing() << "; batch " << batchState() << "; rows selected " << controller->view().resultsComponent().getSelectedRows().size();
    EXPECT_EQ (controller->view().metaDataComponent().artworkPath, controller->getTempArtworkFile().getFullPathName());
    EXPECT_EQ (controller->getCurrentSoundUUID(), controller->view().resultsComponent().getSelectedRecords().front().getProperty (metadata::uuid).toString());
}

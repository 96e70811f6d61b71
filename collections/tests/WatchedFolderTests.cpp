// The real folder watcher through the panel, against the real catalogue:
// what changes on disk shows in the tree and in the catalogue.

#include "CollectionStoreFixture.h"
#include "ScanTestListener.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <FolderWatcher.h>
#include <MarlDatabaseScanCatalogue.h>
#include <Options.h>

namespace
{
/** Records the ids of the nodes whose "needsRescan" was set on. */
struct RescanMarks : juce::ValueTree::Listener
{
    // Changes below the tree it listens to arrive here too, so one listener on the data root hears
    // every collection. Only a change that leaves the flag true is recorded: clearing a mark adds
    // nothing, and an id marked twice is kept once.
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property) override
    {
        if (property == juce::Identifier (F::needsRescanProperty) && (bool) t.getProperty (property))
            marked.addIfNotAlreadyThere (t.getProperty (F::id).toString());
    }
    juce::StringArray marked;
};
} // namespace

// Gives each test a library of two folders with one sound each, "Library/a.wav" and
// "Library/Sub/s.wav", so both counts start at 1. The tests change the disk, pump the message loop
// until the tree or catalogue follows, then call settle() before checking what must not have
// changed.
class WatchedFolders : public CollectionOperations
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to
        // be tested again here before db() is used. TearDown still runs then, and resetting the
        // empty pointers does nothing.
        CollectionOperations::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        catalogue = std::make_unique<MarlDatabaseScanCatalogue> (db());
        lib = temp.getChildFile ("Library");
        scanning::test::writeWav (lib.getChildFile ("a.wav"), {});
        scanning::test::writeWav (lib.getChildFile ("Sub/s.wav"), {});
    }

    void TearDown() override
    {
        // The watcher was handed references to the catalogue and the panel, so it goes first. The
        // short dispatch run lets messages already posted arrive while the catalogue still exists.
        watcher.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        catalogue.reset();
        // The options object outlives the test, so a test that switched automatic scans off would
        // otherwise leave them off for the next one.
        Options::getInstance()->writeBoolOption (Options::optionAutomaticallyScanWatchedFolders, true);
        CollectionOperations::TearDown();
    }

    /** Starts the watcher on the panel and watches the library through it;
        true once both folders have their rows and their sounds. */
    bool watchLibrary()
    {
        watcher = std::make_unique<FolderWatcher>();
        // The panel has to know the watcher before watchFolder is called on it, which the check
        // below confirms.
        watcher->beginScanning (*catalogue, *panel);
        EXPECT_EQ (panel->folderWatcher, watcher.get());
        panel->watchFolder (lib);
        // The counts are awaited before settle(), since an idle watcher alone does not prove that
        // the first scan has happened. A folder without a node counts as -1, so it cannot be taken
        // for a finished one.
        return scanning::test::pumpUntil ([this] { return soundsIn (lib) == 1 && soundsIn (lib.getChildFile ("Sub")) == 1; }, 20000)
               && settle();
    }

    bool settle()
    {
        // All three are needed: a scan may be running, waiting in the queue, or only scheduled for
        // later.
        return scanning::test::pumpUntil ([this] { return ! watcher->scanning && watcher->getNumQueued() == 0
                                                          && watcher->getScheduledScans().isEmpty(); }, 20000);
    }

    /** The node of the folder's collection in the panel's tree (invalid when none). */
    juce::ValueTree nodeOf (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        // A depth-first search that starts with the root collection itself. It is a std::function
        // because the lambda calls itself by name through the reference capture.
        std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& t) {
            // A node with no watched path reads as an empty string, which never equals a full
            // path.
            if (t.getProperty (F::watchedPath).toString() == path)
                return t;
            for (const auto& child : t)
                if (auto found = find (child); found.isValid())
                    return found;
            return juce::ValueTree();
        };
        return find (panel->tree.getRootCollection().getTree());
    }
    // An invalid tree has no properties, so a folder without a node gives an empty id.
    juce::String idOf (const juce::File& folder) { return nodeOf (folder).getProperty (F::id).toString(); }

    /** How many sounds the catalogue lists in the folder's collection (-1: not in the tree). */
    int soundsIn (const juce::File& folder)
    {
        const auto id = idOf (folder);
        if (id.isEmpty())
            return -1;
        auto sounds = catalogue->getSoundsInCollectionByIdThreadSafe (id);
        // A catalogue that gives no list also counts as -1, which keeps that case apart from an
        // empty collection's 0.
        return sounds.has_value() ? sounds->size() : -1;
    }

    harkwell::test::TemporaryFolder temp;
    juce::File lib;
    std::unique_ptr<MarlDatabaseScanCatalogue> catalogue;
    std::unique_ptr<FolderWatcher> watcher;
};

TEST_F (WatchedFolders, FilesAndSubFoldersFollowTheDisk)
{
    ASSERT_TRUE (watchLibrary());

    const auto sub = lib.getChildFile ("Sub");
    // Both ids are taken now because they are looked up through the tree: once "Sub" has lost its
    // node, its id could no longer be found for the checks at the end.
    const auto libId = idOf (lib), subId = idOf (sub);
    EXPECT_EQ (nodeOf (lib).getParent(), data.system) << "a watched folder shows under System Collections";
    EXPECT_EQ (nodeOf (sub).getParent(), nodeOf (lib));
    EXPECT_NE (panel->tree.getRootCollectionItem()->getItemById (libId), nullptr) << "with a row";
    EXPECT_EQ (catalogue->findCollectionForFolder (lib.getFullPathName()).collectionId(), libId);
    EXPECT_EQ (catalogue->findCollectionForFolder (sub.getFullPathName()).collectionId(), subId);
    // Reads the stored "syc" section record, so the parent link is checked in the catalogue as
    // well as in the tree.
    const auto sectionChildren = strings ((*stored ("syc", true))["children"]);
    EXPECT_NE (std::find (sectionChildren.begin(), sectionChildren.end(), libId.toStdString()), sectionChildren.end());

    // A file added and a sub-folder removed while watched.
    scanning::test::writeWav (lib.getChildFile ("new.wav"), {});
    ASSERT_TRUE (sub.deleteRecursively());
    // Both changes share one wait because either may be noticed first: the library goes from 1
    // sound to 2 and the node of "Sub" disappears.
    ASSERT_TRUE (scanning::test::pumpUntil ([&] { return soundsIn (lib) == 2 && ! nodeOf (sub).isValid(); }, 20000));
    ASSERT_TRUE (settle());

    EXPECT_FALSE (panel->tree.getCollectionInfo (subId).isValid());
    EXPECT_FALSE (stored (subId, true).has_value()) << "gone from the catalogue too";
    EXPECT_TRUE (catalogue->findCollectionForFolder (sub.getFullPathName()).collectionId().isEmpty());
    EXPECT_EQ (idOf (lib), libId) << "the watched root keeps its collection";
}

TEST_F (WatchedFolders, WithoutAutomaticScansAVanishedSubFolderIsMarkedThenRemovedByItsRescan)
{
    // Set before the watcher exists. watchLibrary() still waits for both counts to reach 1, so the
    // first scan has to fill the collections even with the option off.
    Options::getInstance()->writeBoolOption (Options::optionAutomaticallyScanWatchedFolders, false);
    ASSERT_TRUE (watchLibrary());
    const auto sub = lib.getChildFile ("Sub");
    const auto libId = idOf (lib), subId = idOf (sub);

    RescanMarks marks;
    // Listening starts after the first scan and before the deletion, so the marks recorded come
    // from the change on disk.
    data.root.addListener (&marks);
    ASSERT_TRUE (sub.deleteRecursively());
    ASSERT_TRUE (scanning::test::pumpUntil ([&] { return marks.marked.contains (subId); }, 20000));
    ASSERT_TRUE (settle());
    data.root.removeListener (&marks);
    EXPECT_TRUE (nodeOf (sub).isValid()) << "only marked while scans are check-only";
    EXPECT_TRUE (stored (subId, true).has_value());

    // The row's rescan button: its folder is missing, so the collection goes.
    auto* root = panel->tree.getRootCollectionItem();
    // The parent's row is opened before the sub-folder's row is looked up, and the assertion
    // guards the pointer passed to the click.
    root->getItemById (libId)->setOpen (true);
    auto* subRow = root->getItemById (subId);
    ASSERT_NE (subRow, nullptr);
    panel->tree.onRescanClicked (subRow);
    ASSERT_TRUE (scanning::test::pumpUntil ([&] { return ! nodeOf (sub).isValid(); }, 20000));
    EXPECT_FALSE (stored (subId, true).has_value());
    EXPECT_EQ (idOf (lib), libId);
}

// With automatic scans off, the row's rescan button really rescans: a file
// added on disk reaches the collection and the out-of-date mark clears.
TEST_F (WatchedFolders, WithoutAutomaticScansTheRescanButtonAddsNewFilesAndClearsTheMark)
{
    Options::getInstance()->writeBoolOption (Options::optionAutomaticallyScanWatchedFolders, false);
    ASSERT_TRUE (watchLibrary());
    const auto libId = idOf (lib);

    RescanMarks marks;
    data.root.addListener (&marks);
    scanning::test::writeWav (lib.getChildFile ("new.wav"), {});
    // The new file lies directly in the library, so the mark is expected on the library's own id,
    // not on that of "Sub".
    ASSERT_TRUE (scanning::test::pumpUntil ([&] { return marks.marked.contains (libId); }, 20000));
    ASSERT_TRUE (settle());
    data.root.removeListener (&marks);
    ASSERT_EQ (soundsIn (lib), 1) << "only marked while scans are check-only";

    auto* row = panel->tree.getRootCollectionItem()->getItemById (libId);
    ASSERT_NE (row, nullptr);
    panel->tree.onRescanClicked (row);
    EXPECT_TRUE (scanning::test::pumpUntil ([&] { return soundsIn (lib) == 2; }, 20000)) << "the new file is added";
    ASSERT_TRUE (settle());
    // The mark has a wait of its own, as it need not clear in the same moment as the count reaches
    // 2. A missing property counts as cleared.
    EXPECT_TRUE (scanning::test::pumpUntil ([&] { return ! (bool) nodeOf (lib).getProperty (F::needsRescanProperty, false); }, 5000))
        << "no longer out of date";
}

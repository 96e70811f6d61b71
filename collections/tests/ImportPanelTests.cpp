// The import panel: which collection it proposes, which choices a file list
// allows, the picker's selection across rebuilds, the drop page and the
// drag handler.
#include <Options.h>

#include "CollectionTestTree.h"
#include "FakePanelOwner.h"

#include <ApplicationLook.h>

#include <CollectionsComponent.h>
#include <MarlSearchManager.h>
#include <TemporaryFolder.h>
#include <Tooltip.h>
#include <import/ImportComponent.h>
#include <import/ImportFileDragHandler.h>

using namespace harkwell::test;

namespace
{
// A collections panel and an import component over one test tree. The tree is held by reference,
// so a test declares its TestTree before the fixture.
struct ImportFixture
{
    explicit ImportFixture (TestTree& d) : data (d)
    {
        // Set before the panel is built, so that a request for the root finds the test's tree. A
        // ValueTree is a handle on shared data: what a test adds to data later is seen through
        // owner.root too.
        owner.root = data.root;
        panel = std::make_unique<CollectionsComponent> (&owner, nullptr, &search, nullptr);
        panel->setSize (300, 2000);
        panel->refreshCollectionsTree (true);
        for (auto* section : { "syc", "myc", "stc" })
            panel->tree.getRootCollectionItem()->getItemById (section)->setExpanded (true);
        // a selection restored from an earlier test's stored state
        panel->tree.clearSelectedItems();
        import = std::make_unique<ImportComponent> (&owner, panel.get(), nullptr);
        import->setSize (1000, 700);
    }
    // The import component holds a raw pointer to the panel, and the panel has pointers to owner
    // and search. Hence the order: import, panel, then the members they point at.
    ~ImportFixture()
    {
        import.reset();
        panel.reset();
    }
    CollectionTreeItem* item (const juce::String& id) { return panel->tree.getRootCollectionItem()->getItemById (id); }
    // Turns the proposed unique id into the collection id the tests use, and no proposal into
    // "none". An id that led to an invalid tree would read as an empty string, so the two outcomes
    // stay apart.
    juce::String proposed()
    {
        const auto p = import->proposedCollection();
        return p ? panel->tree.getValueTreeByUniqueId (*p).getProperty (F::id).toString() : juce::String ("none");
    }

    TestTree& data;
    FakePanelOwner owner;
    MarlSearchManager search;
    std::unique_ptr<CollectionsComponent> panel;
    std::unique_ptr<ImportComponent> import;
};
} // namespace

TEST (ImportPanel, ProposedCollectionByRule)
{
    // A null target leaves the target property unset. The build function fills a fresh tree for
    // each case, so no target or selection carries over to the next one.
    struct Case
    {
        const char* what;
        std::function<void (TestTree&)> build;
        const char* target;
        juce::StringArray selected;
        const char* expected;
    };
    // The entry "watched" is the one with a folder path, and "viewer" the one with level 1. Both
    // stand first in their section, so a rule that just took the first entry would give the wrong
    // answer.
    const auto full = [] (TestTree& d) {
        TestTree::add (d.system, "watched", 4, true, "/tmp/w");
        TestTree::add (d.system, "sys");
        TestTree::add (d.mine, "viewer", 1);
        TestTree::add (d.mine, "a");
        TestTree::add (d.mine, "b");
    };
    // In the third case "a" is the one selection that qualifies: "viewer" has level 1, "myc" is a
    // section and "watched" is a watched folder. In the fifth the system section holds nothing but
    // "watched", so the search moves on to my collections, passes "viewer" and ends at "b".
    const Case cases[] = {
        { "the target", full, "a", { "b" }, "a" },
        { "a watched target is passed over", full, "watched", { "a", "b" }, "b" },
        { "the last qualifying selection wins", full, nullptr, { "a", "viewer", "myc", "watched" }, "a" },
        { "first non-watched system collection", full, nullptr, {}, "sys" },
        { "then a writable one of my collections",
          [] (TestTree& d) {
              TestTree::add (d.system, "watched", 4, true, "/tmp/w");
              TestTree::add (d.mine, "viewer", 1);
              TestTree::add (d.mine, "b");
          },
          nullptr,
          {},
          "b" },
        { "only viewers: nothing", [] (TestTree& d) { TestTree::add (d.mine, "viewer", 1); }, nullptr, {}, "none" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestTree data;
        c.build (data);
        ImportFixture f (data);
        if (c.target != nullptr)
            f.panel->tree.getCollectionInfo (c.target).setProperty (F::targetedProperty, true, nullptr);
        // The false keeps the rows selected by earlier turns of the loop; with true each row would
        // replace the one before and the multiple selection would be lost.
        for (const auto& id : c.selected)
            f.item (id)->setSelected (true, false, juce::dontSendNotification);
        EXPECT_EQ (f.proposed(), juce::String (c.expected));
    }
}

// Update is offered for a single .csv path, watching for a single folder that is not already
// covered by a watched one.
TEST (ImportPanel, ChoicesAFileListAllows)
{
    TemporaryFolder temp;
    const auto root = temp.get();
    const auto watched = root.getChildFile ("watched");
    const auto inside = watched.getChildFile ("inside");
    const auto plain = root.getChildFile ("plain");
    // Creating "inside" also creates its parent "watched". The folders have to be on disk to be
    // told from files; the .csv and .wav paths are not created, so the update rule rests on the
    // path text alone.
    for (auto f : { inside, plain })
        f.createDirectory();
    const auto csv = root.getChildFile ("notes.csv").getFullPathName();
    const auto upperCsv = root.getChildFile ("notes.CSV").getFullPathName();
    const auto wav = root.getChildFile ("a.wav").getFullPathName();

    struct Case
    {
        juce::StringArray files;
        bool update, watch;
    };
    // The list is judged as it stands: the same .csv twice counts as two files, an upper-case
    // extension does not match, and a list holding one empty string allows as little as an empty
    // list.
    const Case cases[] = {
        { { csv }, true, false },
        { { upperCsv }, false, false },
        { { csv, csv }, false, false },
        { { csv, wav }, false, false },
        { { wav }, false, false },
        { { plain.getFullPathName() }, false, true },
        { { inside.getFullPathName() }, false, false },
        { { watched.getFullPathName() }, false, false },
        { { plain.getFullPathName(), wav }, false, false },
        { { "" }, false, false },
        { {}, false, false },
    };
    // One page serves all the cases, so applyChoiceRules must also take back what the previous
    // list allowed: the first case shows the update toggle and the second has to hide it again.
    ImportFilesComponent page (nullptr);
    page.setSize (1000, 700);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.files.joinIntoString (" "));
        // as the folder watcher answers: the watched root and what lies in it
        page.applyChoiceRules (c.files, [&watched] (const juce::File& f) { return f == watched || f.isAChildOf (watched); });
        EXPECT_EQ (page.updateExistingToggle.isVisible(), c.update);
        // The two toggles refuse in different ways. The update toggle disappears, while the watch
        // toggle stays visible but disabled, and its tooltip changes from text 25 to text 26.
        EXPECT_EQ (page.watchedFolderToggle.isEnabled(), c.watch);
        EXPECT_TRUE (page.watchedFolderToggle.isVisible());
        EXPECT_EQ (page.watchedFolderToggle.getTooltip(), Tooltip::getTooltipText (c.watch ? 25 : 26));
    }
}

// All four callbacks write to one log, so the final comparison checks their order and number as
// well as their arguments.
TEST (ImportPanel, ImportAndCancelReportTheChoice)
{
    TestTree data;
    TestTree::add (data.mine, "a");
    ImportFixture f (data);
    juce::StringArray log;
    auto& imp = *f.import;
    imp.importToExistingCollectionCallback = [&log] (CollectionInfo c, const juce::StringArray& files) {
        log.add ("existing " + c.collectionId() + " " + files.joinIntoString (","));
    };
    imp.importToNewCollectionCallback = [&log] (const juce::String& name, const juce::StringArray& files) {
        log.add ("new [" + name + "] " + files.joinIntoString (","));
    };
    imp.importToWatchedFolderCollectionCallback = [&log] (const juce::File& folder) { log.add ("watch " + folder.getFullPathName()); };
    imp.importCanceledCallback = [&log] { log.add ("cancel"); };

    // Shown before the files are added, because hiding the component empties its list.
    imp.setVisible (true);
    imp.addFiles ({ "/tmp/x.wav", "/tmp/y" });
    EXPECT_TRUE (imp.filesComponent.isVisible());
    EXPECT_FALSE (imp.targetComponent.isVisible());
    auto& page = imp.filesComponent;
    EXPECT_TRUE (page.newCollectionToggle.getToggleState()) << "a proposal does not change the chosen option";
    EXPECT_EQ (page.collectionDropDown.selectionLabel.getText(), "a");

    // Pressed with the name untouched, which reports the default name. The next press shows that a
    // name of two blanks is passed on as typed, neither trimmed nor replaced.
    page.buttonClicked (&page.importButton);
    page.newCollectionNameEditor.setText ("  ");
    page.buttonClicked (&page.importButton);
    // Turning this option on is enough to replace the previous choice: the next press reports the
    // existing collection "a", which was proposed and not picked by hand.
    page.existingCollectionToggle.setToggleState (true, juce::dontSendNotification);
    page.buttonClicked (&page.importButton);
    // Set from code, so it does not matter whether a user could click the toggle with two paths in
    // the list. The callback takes a single folder and gets the first path, /tmp/x.wav.
    page.watchedFolderToggle.setToggleState (true, juce::dontSendNotification);
    page.buttonClicked (&page.importButton);
    page.buttonClicked (&page.cancelButton);
    // Escape is handled and cancels just as the button does, hence the second "cancel" in the log.
    // Another key returns false, so it is left for other components to handle.
    EXPECT_TRUE (imp.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (imp.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (log, (juce::StringArray { "new [My Sound Effects] /tmp/x.wav,/tmp/y", "new [  ] /tmp/x.wav,/tmp/y", "existing a /tmp/x.wav,/tmp/y",
                                         "watch /tmp/x.wav", "cancel", "cancel" }));

    // hiding resets: no files, the drop page again
    imp.setVisible (false);
    EXPECT_TRUE (imp.files.isEmpty());
    EXPECT_TRUE (imp.targetComponent.isVisible());
    EXPECT_FALSE (imp.filesComponent.isVisible());
}

// The picker offers the collections as they are when it is refreshed (a
// change message of the cache, new files): one made later appears, one deleted
// goes, and an import into a collection deleted since it was picked reaches
// nothing.
TEST (ImportPanel, PickerFollowsTheCollectionsAndNeverImportsIntoADeletedOne)
{
    TestTree data;
    auto a = TestTree::add (data.mine, "a");
    ImportFixture f (data);
    juce::StringArray imported;
    f.import->importToExistingCollectionCallback = [&imported] (CollectionInfo c, const juce::StringArray&) { imported.add (c.collectionId()); };
    auto& picker = f.import->filesComponent.collectionDropDown;
    // Looks up the root item on every call, since a refresh may replace it. A tree with no root
    // item counts as not offering the collection.
    const auto offered = [&] (const juce::String& id) {
        auto* root = picker.popup.tree.getRootCollectionItem();
        return root != nullptr && root->getItemById (id) != nullptr;
    };

    f.import->setVisible (true);
    f.import->addFiles ({ "/tmp/x.wav" });
    ASSERT_TRUE (offered ("a"));

    auto later = TestTree::add (data.mine, "later");
    // The synchronous form calls the listeners before it returns, so the picker can be checked at
    // once without running the message loop.
    f.owner.cacheBroadcaster.sendSynchronousChangeMessage();
    EXPECT_TRUE (offered ("later")) << "made after the picker was first filled";

    // Picked, then deleted elsewhere before Import.
    picker.setSelectedItem (picker.popup.tree.getRootCollectionItem()->getItemById ("a"));
    // No change message follows until after the press. The import therefore has to find out by
    // itself that the picked collection is gone, and cannot count on a refreshed picker.
    data.mine.removeChild (a, nullptr);
    auto& page = f.import->filesComponent;
    page.existingCollectionToggle.setToggleState (true, juce::dontSendNotification);
    page.buttonClicked (&page.importButton);
    EXPECT_TRUE (imported.isEmpty()) << "nothing imported into a deleted collection";
    f.owner.cacheBroadcaster.sendSynchronousChangeMessage();
    EXPECT_FALSE (offered ("a"));

    // An import into a collection that is there goes into the tree's own record.
    picker.setSelectedItem (picker.popup.tree.getRootCollectionItem()->getItemById ("later"));
    page.existingCollectionToggle.setToggleState (true, juce::dontSendNotification);
    page.buttonClicked (&page.importButton);
    EXPECT_EQ (imported, juce::StringArray { "later" });
}

// Here the drop-down stands alone, without an owner or a cache broadcaster: the changes reach it
// through the ValueTree itself.
TEST (ImportPanel, PickerSelectionSurvivesRebuildsOrIsCleared)
{
    TestTree data;
    auto a = TestTree::add (data.mine, "a");
    TestTree::add (data.mine, "b");
    ImportDropDown dropDown (nullptr);
    dropDown.popup.tree.setRootTree (CollectionInfo (data.root));
    dropDown.popup.tree.getRootCollectionItem()->getItemById ("myc")->setExpanded (true);
    dropDown.setSelectedItem (dropDown.popup.tree.getRootCollectionItem()->getItemById ("a"));

    // The rows under "My Collections" are rebuilt: the selection is found again.
    TestTree::add (data.mine, "c");
    // The item is asked for again, because a row pointer taken before the add may have gone with
    // the rebuilt rows.
    auto* again = dropDown.getSelectedItem();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getCollectionId(), "a");
    EXPECT_EQ (dropDown.getSelectedCollectionInfo().collectionId(), "a");

    // The collection leaves the tree: no selection, a default record.
    data.mine.removeChild (a, nullptr);
    // The item, the record and the label are checked separately, since a stale label would go on
    // showing a collection that can no longer be imported into.
    EXPECT_EQ (dropDown.getSelectedItem(), nullptr);
    EXPECT_TRUE (dropDown.getSelectedCollectionInfo().collectionId().isEmpty());
    EXPECT_TRUE (dropDown.selectionLabel.getText().isEmpty());
}

TEST (ImportPanel, LayoutCentredOnTheVisibleRows)
{
    ImportFilesComponent page (nullptr);
    page.setSize (1000, 700);
    // Hiding a child does not make JUCE lay out its parent again, so resized() is called by hand
    // afterwards.
    page.updateExistingToggle.setVisible (false);
    page.resized();
    // no picker rows: 335 + 66 for the watched-folder row
    // the title spans the page, on the line of the 455 × 22 column's centre
    const int top = (700 - 401) / 2;
    // Integer division gives top = 299 / 2 = 149. The title runs from 143 for 34 pixels, so its
    // centre is at 160, the same as that of a 22-pixel box starting at 149. The first toggle
    // follows at 203.
    EXPECT_EQ (page.headerLabel.getBounds(), juce::Rectangle<int> (0, top - 6, 1000, 34));
    EXPECT_EQ (page.newCollectionToggle.getBounds(), juce::Rectangle<int> (274, top + 54, 204, 24));
    EXPECT_FALSE (page.existingCollectionToggle.isVisible());

    ImportTargetComponent drop;
    drop.setSize (1000, 700);
    // (1000 - 317) / 2 rounds down to 341. The button is centred on the drop target and not on the
    // page: 341 + (317 - 100) / 2 = 449, where the page's own centre would give 450.
    EXPECT_EQ (drop.dragTarget.getBounds(), juce::Rectangle<int> (341, 130, 317, 317));
    EXPECT_EQ (drop.browseButton.getBounds(), juce::Rectangle<int> (449, 542, 100, 28));
}

TEST (ImportPanel, TheTitleIsShownWholeInTheApplicationsLook)
{
    // The application's font, and no horizontal squeezing of fitted text (the
    // file-info panel turns it off for the whole run).
    auto look = ApplicationLook::create();
    // The factor is one value for the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const float squeeze = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    {
        // The page lives in an inner block so that it is destroyed before the look is released
        // below.
        ImportFilesComponent page (nullptr);
        page.setSize (1200, 700);
        auto image = page.createComponentSnapshot (page.getLocalBounds());

        // The ink of the title's band, from a row above the column's top to
        // the first toggle.
        const int top = (700 - 467) / 2;
        // The bounds start inside out, so a band without ink leaves right at -1, below left, and
        // the assertion after the loop reports it.
        int left = image.getWidth(), right = -1, high = image.getHeight(), low = -1;
        // Light, opaque pixels count as ink. Multiplying by alpha keeps transparent ones out
        // whatever their colour.
        auto inked = [&image] (int x, int y) { return image.getPixelAt (x, y).getBrightness() * image.getPixelAt (x, y).getFloatAlpha() > 0.5f; };
        // Covers rows 106 to 165. The first toggle starts at top + 54 = 170, so its own text
        // cannot be taken for part of the title.
        for (int y = top - 10; y < top + 50; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (inked (x, y))
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    high = juce::jmin (high, y);
                    low = juce::jmax (low, y);
                }
        ASSERT_GE (right, left) << "no title drawn";

        // Its last glyph is the question mark, which reaches far above the
        // baseline; an ellipsis would leave only dots there.
        bool tallLastGlyph = false;
        // Looks at the last six columns up to the rightmost ink, and at the upper half of the
        // inked rows.
        for (int x = right - 5; x <= right; ++x)
            for (int y = high; y < (high + low) / 2; ++y)
                tallLastGlyph = tallLastGlyph || inked (x, y);
        EXPECT_TRUE (tallLastGlyph) << "the title ends in an ellipsis";

        // The descenders of "you" and "import" are drawn below the old 22-pixel box.
        EXPECT_GT (low, top + 22) << "the descenders are clipped";
        // 600 is half of the page's width of 1200. The tolerance allows for the space that glyphs
        // leave at their sides.
        EXPECT_NEAR ((left + right) / 2.0, 600.0, 3.0) << "centred on the page";
    }
    juce::Font::setDefaultMinimumHorizontalScaleFactor (squeeze);
    look.reset();
}

TEST (ImportPanel, DropPageAndDragHandler)
{
    ImportTargetComponent drop;
    juce::StringArray received;
    drop.addFilesCallback = [&received] (const juce::StringArray& files) { received = files; };
    drop.transparentFileDragEnter ({}, 0, 0);
    EXPECT_TRUE (drop.dragTarget.hoverIcon.isVisible());
    drop.filesDropped ({ "/b/folder", "/a/file.wav" }, 1, 1);
    EXPECT_EQ (received, (juce::StringArray { "/b/folder", "/a/file.wav" })) << "every path, in the order given";
    EXPECT_FALSE (drop.dragTarget.hoverIcon.isVisible());
    // Even an empty list is accepted, so the drop page does not sort out files while they are
    // being dragged.
    EXPECT_TRUE (drop.isInterestedInFileDrag ({}));

    // the chooser: confirmed paths arrive in its order, cancelling adds nothing
    received.clear();
    juce::StringArray answer { "/x", "/y/z" };
    // While the chooser is open the caption is hidden: the dialog covers it
    // but for its ends, which showed as a stray "," beside the dialog.
    bool captionWhileOpen = true;
    // Replaces the native dialog. It calls done before returning, so the whole exchange is over
    // when buttonClicked returns.
    drop.chooseFiles = [&answer, &drop, &captionWhileOpen] (std::function<void (const juce::StringArray&)> done) {
        captionWhileOpen = drop.captionLabel.isVisible();
        done (answer);
    };
    drop.buttonClicked (&drop.browseButton);
    EXPECT_EQ (received, answer);
    EXPECT_FALSE (captionWhileOpen);
    EXPECT_TRUE (drop.captionLabel.isVisible()) << "the caption is back once the chooser closed";
    received.clear();
    answer.clear();
    drop.buttonClicked (&drop.browseButton);
    EXPECT_TRUE (received.isEmpty());

    ImportFileDragHandler handler;
    int shows = 0, hides = 0;
    handler.showImportPanel = [&shows] { ++shows; };
    handler.hideImportPanel = [&hides] { ++hides; };
    // Without a parent, the component's bounds are screen coordinates: x and y from 0 to 99 keep
    // the panel open, so the pointer at 50, 50 is inside.
    juce::Component keepOpen;
    keepOpen.setBounds (0, 0, 100, 100);
    handler.keepOpenComponents.add (&keepOpen);
    juce::Point<int> mouse { 50, 50 };
    // The handler asks this function for the pointer, which lets the test move it without a real
    // mouse.
    handler.mousePosition = [&mouse] { return mouse; };

    // A second enter with the panel already shown must not show it again, which is why shows stays
    // at 1.
    handler.fileDragEnter ({}, 0, 0);
    handler.fileDragEnter ({}, 0, 0);
    handler.fileDragExit ({}); // still inside a component that keeps it open
    EXPECT_EQ (shows, 1);
    EXPECT_EQ (hides, 0);
    // x = 150 lies outside the 100-pixel component, so the next exit hides the panel. The exit
    // after it finds nothing shown, and hides stays at 1.
    mouse = { 150, 50 };
    handler.fileDragExit ({});
    handler.fileDragExit ({});
    EXPECT_EQ (hides, 1);
    handler.fileDragEnter ({}, 0, 0);
    // A drop clears panelShown without calling hideImportPanel. The exit that follows then does
    // nothing, although the pointer is still outside.
    handler.filesDropped ({}, 0, 0);
    EXPECT_FALSE (handler.panelShown);
    handler.fileDragExit ({});
    EXPECT_EQ (hides, 1) << "after a drop the panel stays";
    EXPECT_EQ (shows, 2);
}

TEST (ImportPanel, TheFileChooserOpensInTheLastImportFolderElseTheHomeFolder)
{
    // Not in the program's working folder, which means nothing to the user.
    harkwell::test::TemporaryFolder folder;
    // The options object is shared by the whole process, so the key written in the loop is cleared
    // at the end of the test.
    auto& options = *Options::getInstance();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto last = folder.getChildFile ("Libraries/Hydrogen");
    // Has to exist on disk: the row with "gone" shows that a stored folder which is missing falls
    // back to the home folder.
    last.createDirectory();
    // The relative path falls back too. Taken as a file name it would be resolved against the
    // working folder, which is what the second check in the loop rules out.
    const struct
    {
        juce::String stored;
        juce::File opens;
    } rows[] = {
        { {}, home },
        { last.getFullPathName(), last },
        { folder.getChildFile ("gone").getFullPathName(), home },
        { "relative/path", home },
    };
    for (const auto& row : rows)
    {
        options.writeStringOption (ImportTargetComponent::lastFolderKey, row.stored);
        EXPECT_EQ (ImportTargetComponent::startFolder(), row.opens) << row.stored;
        EXPECT_NE (ImportTargetComponent::startFolder(), juce::File::getCurrentWorkingDirectory()) << row.stored;
    }
    options.writeStringOption (ImportTargetComponent::lastFolderKey, {});
}

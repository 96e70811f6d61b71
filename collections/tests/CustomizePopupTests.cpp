// The customise popup: its icon grid, what each button reports, and which
// sections the panel shows for which collection.

#include "CollectionTestTree.h"
#include "FakePanelOwner.h"

#include <CollectionItemCustomizer.h>
#include <CollectionsComponent.h>
#include <MarlSearchManager.h>
#include <SharedCollectionTreeComponent.h>

#include <cstdlib>

using namespace harkwell::test;

namespace
{
// Keeps each export as one "name:ids:scope" string, so a test can check the whole call, and that
// it happened just once, with a single comparison.
struct ExportOwner : FakePanelOwner
{
    void performExportToCSV (const juce::StringArray& ids, const juce::String& name, int scope) override
    {
        exported.add (name + ":" + ids.joinIntoString (",") + ":" + juce::String (scope));
    }
    juce::StringArray exported;
};

/** A bundle of the test's own whose custom-icon folder holds the files named. */
struct IconBundle
{
    // Both folders and the stack icon are made even when names is empty, so the popup then finds
    // an empty custom-icon folder rather than none.
    explicit IconBundle (const juce::StringArray& names)
    {
        const auto icons = folder.getChildFile ("Contents/Resources/Images/icons");
        // Creating the inner folder also creates its missing parents, which the stack icon written
        // next needs.
        icons.getChildFile ("custom-collections").createDirectory();
        const auto svg = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" height=\"16\"/></svg>");
        icons.getChildFile ("Collection_Stack.svg").replaceWithText (svg);
        for (const auto& name : names)
            icons.getChildFile ("custom-collections/" + name).replaceWithText (svg);
        // Must be read before the variable is overwritten, because the destructor puts this value
        // back.
        previous = juce::SystemStats::getEnvironmentVariable ("HARKWELL_BUNDLE_DIR", {});
        // The variable belongs to the whole process, so a bundle has to be built before the popup
        // that reads it. setenv copies the text, so the string need not outlive the call.
        setenv ("HARKWELL_BUNDLE_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~IconBundle()
    {
        setenv ("HARKWELL_BUNDLE_DIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    // createTempFile only picks an unused name; the folder appears on disk with the first
    // createDirectory in the constructor.
    juce::File folder = juce::File::createTempFile ("icon-bundle");
    juce::String previous;
};

// Reads the path that each icon button carries as a property, in button order, so comparing the
// result checks the order of the grid as well as its content.
juce::StringArray gridPaths (const CollectionItemCustomizer& c)
{
    juce::StringArray paths;
    for (auto* b : c.customIcons)
        paths.add (b->getProperties()["filePath"].toString());
    return paths;
}
} // namespace

TEST (CustomizePopup, IconGridDefaultFirstThenTheFolderSortedWithoutASecondStack)
{
    struct Case
    {
        juce::StringArray files;
        int gridHeight;
    };
    // A grid row is 25 high and holds nine icons at the popup width used below. The second case
    // yields three icons (stack, a, b) and stays at 25; nine files plus the stack icon make ten,
    // so a second row brings the height to 50.
    const Case cases[] = {
        { {}, 25 },
        { { "b.svg", "a.svg", "Collection_Stack.svg", "notes.txt" }, 25 },
        { { "01.svg", "02.svg", "03.svg", "04.svg", "05.svg", "06.svg", "07.svg", "08.svg", "09.svg" }, 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.files.joinIntoString (" "));
        // Declared before the popup so that the icon files exist when the popup is built and are
        // deleted only after it is gone.
        IconBundle bundle (c.files);
        CollectionItemCustomizer popup (nullptr);
        // Paths are relative to the Images folder of the bundle, and the stack icon leads whatever
        // the folder holds.
        juce::StringArray expected { "icons/Collection_Stack.svg" };
        auto sorted = c.files;
        // The false asks for a case-sensitive sort. The copy is needed because the case itself is
        // const.
        sorted.sort (false);
        // Mirrors the rule under test: files that are not SVG are dropped, and so is a
        // Collection_Stack.svg in the custom folder, since that icon already stands first.
        for (const auto& f : sorted)
            if (f.endsWith (".svg") && f != "Collection_Stack.svg")
                expected.add ("icons/custom-collections/" + f);
        EXPECT_EQ (gridPaths (popup), expected);

        // Setting the bounds runs the popup's layout, so the grid height means something only
        // after this.
        popup.setBounds (0, 0, 260, 670);
        EXPECT_EQ (popup.iconGrid.getHeight(), c.gridHeight);
        // Only the third case has a tenth icon; the check keeps index 9 away from the shorter
        // grids.
        if (popup.customIcons.size() == 10)
        {
            EXPECT_EQ (popup.customIcons[9]->getBounds(), juce::Rectangle<int> (0, 25, 20, 20)) << "the tenth icon starts the second row";
        }
    }
}

TEST (CustomizePopup, ButtonsReportTheirCollection)
{
    TestTree data;
    for (auto id : { "a", "b", "c", "d" })
        TestTree::add (data.mine, id);
    // The handle is kept because the end of the test removes this child from d while the popup
    // still points at it.
    auto child = TestTree::add (data.mine.getChildWithProperty (F::id, "d"), "d1");
    for (auto open : { data.mine, data.mine.getChildWithProperty (F::id, "d") })
        open.setProperty (F::expandedProperty, true, nullptr);
    ShownTree shown (data);
    ExportOwner owner;
    CollectionItemCustomizer popup (&owner);

    // All callbacks write to one log, so an expected string also fixes their order: for most
    // buttons the dismissal comes before the action.
    juce::StringArray log;
    // The dismissal may come with a null item, once the collection has gone; it is logged as "-".
    popup.onDismiss = [&log] (CollectionTreeItem* i) { log.add ("dismiss " + (i != nullptr ? i->getCollectionId() : juce::String ("-"))); };
    // The brackets make an empty name visible, as in "copy d myc 3 []".
    popup.onCollectionCopied = [&log] (const juce::String& id, const juce::String& parent, int index, juce::String name) {
        log.add ("copy " + id + " " + parent + " " + juce::String (index) + " [" + name + "]");
    };
    popup.onCollectionRemoved = [&log] (const juce::String& id, bool skip) { log.add ("remove " + id + (skip ? " skip" : "")); };
    popup.onCollectionCreated = [&log] (const juce::String& parent, int index, juce::String name) {
        log.add ("create " + parent + " " + juce::String (index) + " " + name);
    };
    popup.onTargetChanged = [&log] (CollectionTreeItem* i, bool make) { log.add ("target " + i->getCollectionId() + (make ? " on" : " off")); };
    popup.onColourChanged = [&log] (CollectionTreeItem*, juce::Colour c) { log.add ("colour " + c.toString()); };
    // The popup asks this function for the state of Shift, so the test can switch the key by
    // changing a local variable.
    bool shift = true;
    popup.isShiftDown = [&shift] { return shift; };

    // Clears the log, points the popup at the item and calls the handler directly, without a real
    // mouse event. The returned text holds just what this one click reported.
    const auto click = [&] (const juce::String& id, juce::Button& b) {
        log.clear();
        popup.collectionItem = shown.item (id);
        popup.buttonClicked (&b);
        return log.joinIntoString ("|");
    };
    // d is the fourth child of My Collections, so its index is 3, and the copy is reported with
    // that index and no name.
    EXPECT_EQ (click ("d", popup.duplicateButton), "dismiss d|copy d myc 3 []");
    // Shift held during the delete turns the skip argument on; the same click without Shift leaves
    // it off.
    EXPECT_EQ (click ("a", popup.deleteButton), "dismiss a|remove a skip");
    shift = false;
    EXPECT_EQ (click ("a", popup.deleteButton), "dismiss a|remove a");
    // The new collection goes inside b, not beside it: b is the parent, the index is 0 and the
    // name is built from b's own.
    EXPECT_EQ (click ("b", popup.newCollectionButton), "dismiss b|create b 0 b Collection");
    EXPECT_EQ (click ("b", popup.targetButton), "target b on") << "no dismissal";
    // The button reports the opposite of the stored state. The test sets the property itself,
    // since the callback here only logs, and the next click then asks for "off".
    data.mine.getChildWithProperty (F::id, "b").setProperty (F::targetedProperty, true, nullptr);
    EXPECT_EQ (click ("b", popup.targetButton), "target b off");
    // Export has no callback: the log shows the dismissal alone, and the request goes straight to
    // the owner.
    EXPECT_EQ (click ("d1", popup.exportButton), "dismiss d1");
    EXPECT_EQ (owner.exported, (juce::StringArray { "d1:d1:1" }));

    // a colour outside the palette is still reported; no swatch changes
    popup.collectionItem = shown.item ("a");
    // Selects a swatch first so that a change of selection would show; whatever this reports is
    // cleared from the log before the real check.
    popup.colourPicker.selectIndex (4);
    log.clear();
    popup.colourChosen (juce::Colour (0xff123456));
    EXPECT_EQ (log.joinIntoString ("|"), "colour ff123456");
    EXPECT_EQ (popup.colourPicker.selectedIndex, 4);
    EXPECT_EQ (popup.currentColour, juce::Colour (0xff123456));

    // The collection goes away while the popup is open: nothing is acted on.
    popup.collectionItem = shown.item ("d1");
    // With d1 out of the tree the popup's item reads as null, which is why the dismissals below
    // are logged with "-".
    data.mine.getChildWithProperty (F::id, "d").removeChild (child, nullptr);
    log.clear();
    // Four clicks give three dismissals, because the target button does not dismiss and, without
    // an item, reports nothing either.
    for (auto* b : { &popup.deleteButton, &popup.duplicateButton, &popup.targetButton, &popup.exportButton })
        popup.buttonClicked (b);
    EXPECT_EQ (log.joinIntoString ("|"), "dismiss -|dismiss -|dismiss -") << "only dismissals";
    // The one entry is the earlier export of d1; the click without an item added none.
    EXPECT_EQ (owner.exported.size(), 1);
}

namespace
{
struct VisibilityCase
{
    // Serves as the label of the case and, with its punctuation replaced, as part of the test's
    // name.
    const char* what;
    // Adds the collection under test to the given tree and returns it; the test then looks up the
    // row by its id.
    std::function<juce::ValueTree (TestTree&)> make;
    juce::StringArray visible; // besides the search settings, always shown
    // Empty where the delete button is hidden, and its text is then not checked.
    juce::String deleteText;
};

// Lists the visible parts in the order of the table below, not in screen order, so the expected
// lists must keep to that order.
juce::StringArray visibleRows (CollectionItemCustomizer& c)
{
    const std::pair<juce::Component*, const char*> rows[] = {
        { &c.colourPicker, "colour" },
        { &c.iconViewport, "icons" },
        { &c.collectionSettingsTitle, "settings" },
        { &c.renameButton, "rename" },
        { &c.targetButton, "target" },
        { &c.duplicateButton, "duplicate" },
        { &c.sharingButton, "sharing" },
        { &c.newCollectionButton, "new" },
        { &c.exportButton, "export" },
        { &c.watchedFolderSettingsTitle, "watched" },
        { &c.showInFinderButton, "reveal" },
        { &c.rescanButton, "rescan" },
        { &c.deleteButton, "delete" },
    };
    juce::StringArray shown;
    // isVisible reads the component's own flag, so the result does not depend on the panel being
    // on screen.
    for (const auto& [component, name] : rows)
        if (component->isVisible())
            shown.add (name);
    return shown;
}

class CustomizeVisibility : public ::testing::TestWithParam<VisibilityCase>
{
};
} // namespace

TEST_P (CustomizeVisibility, SectionsFollowKindAndAccess)
{
    const auto& c = GetParam();
    TestTree data;
    // The collection has to be in the tree before the panel is refreshed, or it would get no item.
    auto collection = c.make (data);
    FakePanelOwner owner;
    owner.root = data.root;
    MarlSearchManager search;
    CollectionsComponent panel (&owner, nullptr, &search, nullptr);
    // A tree view makes row components only for the part in view, so the panel is tall enough to
    // show every row.
    panel.setSize (300, 2000);
    panel.refreshCollectionsTree (true);
    // A row exists only when all its parents are open. The watched folder "wr" is present in just
    // two cases, hence the null check, and must be open for its sub-folder "ws".
    for (auto* section : { "syc", "myc", "stc" })
        panel.tree.getRootCollectionItem()->getItemById (section)->setExpanded (true);
    if (auto* wr = panel.tree.getRootCollectionItem()->getItemById ("wr"))
        wr->setExpanded (true);

    auto* item = panel.tree.getRootCollectionItem()->getItemById (collection.getProperty (F::id).toString());
    ASSERT_NE (item, nullptr);
    // Row components are made in a later update of the view, so the message loop has to run before
    // a row can be looked up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    auto* row = CollectionDnDTarget::getCollectionTreeItemComponentFor (*item, panel.tree);
    ASSERT_NE (row, nullptr);
    // Has to succeed before the customizer is dereferenced below.
    ASSERT_TRUE (panel.prepareCustomizer (row));

    auto& popup = *panel.customizer;
    EXPECT_EQ (visibleRows (popup), c.visible);
    for (juce::Component* always : std::initializer_list<juce::Component*> { &popup.searchSettingsTitle, &popup.includeInSearchButton, &popup.excludeFromSearchButton })
        EXPECT_TRUE (always->isVisible());
    if (c.deleteText.isNotEmpty())
    {
        EXPECT_EQ (popup.deleteButton.getButtonText(), c.deleteText);
    }
    EXPECT_EQ (popup.getWidth(), 260);
    EXPECT_GT (popup.contentHeight, 0);
    EXPECT_EQ (popup.collectionItem.get(), item);
}

// The number given to TestTree::add is the access level each case names: 1 viewer, 2 editor, 3
// admin, 4 owner. A false after it makes the collection a cloud one, and a path makes it a watched
// folder.
INSTANTIATE_TEST_SUITE_P (
    Table, CustomizeVisibility,
    ::testing::Values (
        VisibilityCase { "local, viewer", [] (TestTree& d) { return TestTree::add (d.mine, "x", 1); }, { "delete" }, "Delete" },
        VisibilityCase { "local, editor",
                         [] (TestTree& d) { return TestTree::add (d.system, "x", 2); },
                         { "settings", "target", "duplicate", "new", "export", "delete" },
                         "Delete" },
        VisibilityCase { "local, owner",
                         [] (TestTree& d) { return TestTree::add (d.mine, "x", 4); },
                         { "colour", "icons", "settings", "rename", "target", "duplicate", "sharing", "new", "export", "delete" },
                         "Delete" },
        VisibilityCase { "store, viewer", [] (TestTree& d) { return TestTree::add (d.store, "x", 1, false); }, {}, {} },
        VisibilityCase { "cloud in my collections, admin",
                         [] (TestTree& d) { return TestTree::add (d.mine, "x", 3, false); },
                         { "colour", "icons", "settings", "rename", "target", "duplicate", "sharing", "new", "export" },
                         {} },
        VisibilityCase { "watched root in system collections",
                         [] (TestTree& d) { return TestTree::add (d.system, "wr", 4, true, "/tmp/w"); },
                         { "colour", "export", "watched", "reveal", "rescan", "delete" },
                         "Remove from Harkwell" },
        VisibilityCase { "watched sub-folder",
                         [] (TestTree& d) { return TestTree::add (TestTree::add (d.system, "wr", 4, true, "/tmp/w"), "ws", 4, true, "/tmp/w/s"); },
                         { "colour", "export", "watched", "reveal", "rescan" },
                         {} },
        VisibilityCase { "section heading", [] (TestTree& d) { return d.mine; }, {}, {} }),
    [] (const ::testing::TestParamInfo<VisibilityCase>& testInfo) {
        // Test names take no spaces, commas or hyphens, so each becomes an underscore: "watched
        // sub-folder" gives "watched_sub_folder". Labels must stay distinct after this.
        return juce::String (testInfo.param.what).replaceCharacters (" ,-", "___").toStdString();
    });

TEST (CustomizePopup, SharingDialogHeightFollowsTheRows)
{
    struct Case
    {
        bool team, teamList;
        int teamMembers, individuals, height;
    };
    // Heights stay between 388 and 572. Five people in a team give 229 + 220 + 78 = 527, which is
    // used as it is; by the same sum one person gives 351, so 388 applies. With the team list
    // shown, both cases reach 572.
    const Case cases[] = {
        { false, false, 0, 3, 388 },
        { false, false, 0, 0, 388 },
        { true, false, 0, 1, 388 },
        { true, false, 0, 5, 229 + 5 * 44 + 78 },
        { true, true, 2, 5, 572 },
        { true, true, 8, 8, 572 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.teamMembers) + " + " + juce::String (c.individuals));
        // The page gets the team through a function; an empty id stands for having no team.
        SharingInvitePage page ([&c] { return SharingInvitePage::Team { c.team ? "team1" : "", "Team" }; });
        ShareInfo share;
        share.setCollectionId ("c1");
        Permissions::Rows rows;
        for (int i = 0; i < c.teamMembers; ++i)
            rows.add ({ "t" + juce::String (i), "T", ShareInfoFields::team, CollectionInfoFields::reader, CollectionInfoFields::none, {}, {}, false });
        for (int i = 0; i < c.individuals; ++i)
            rows.add ({ "u" + juce::String (i), "U", ShareInfoFields::user, CollectionInfoFields::reader, CollectionInfoFields::none, {}, {}, false });
        page.rebuild (share, rows);
        // Set after the rebuild, so that the case and not the rebuild decides whether the team
        // list is showing when the height is asked for.
        page.teamMembersSection.setVisible (c.teamList);
        EXPECT_EQ (page.getWantedDialogHeight(), c.height);
    }
}

// The collection tree view: keyboard and click selection, the search scope
// a selection sets, the search commands, and the id cache.

#include "CollectionTestTree.h"

using namespace harkwell::test;

namespace
{
/** syc, myc (open) with a, b (with b1, b2), c, d; stc. All local. */
struct SelectionTree
{
    // myc is marked open before the view is built, so its children have rows from the start, while
    // b stays closed and b1 and b2 exist only as data. The search callback is hooked up last, so
    // searchChanges counts nothing from the set-up.
    SelectionTree()
    {
        TestTree::add (data.mine, "a");
        auto b = TestTree::add (data.mine, "b");
        TestTree::add (b, "b1");
        TestTree::add (b, "b2");
        TestTree::add (data.mine, "c");
        TestTree::add (data.mine, "d");
        data.mine.setProperty (F::expandedProperty, true, nullptr);
        shown = std::make_unique<ShownTree> (data);
        shown->view.onSearchChanged = [this] { ++searchChanges; };
    }

    CollectionTree& view() { return shown->view; }
    CollectionTreeItem* item (const char* id) { return shown->item (id); }
    int row (const char* id) { return item (id)->getRowNumberInTree(); }
    // A missing property reads as true, so a false result proves that the view wrote the flag,
    // while a true one may just mean it was left alone.
    bool searched (const char* id) { return (bool) view().getCollectionInfo (id).getProperty (F::searchedProperty, true); }

    juce::String selectedText() { return selected().joinIntoString (","); }
    // The ids come in the order getSelectedItems gives, and the comparisons in the tests depend on
    // it. That is row order, not click order: c, d and then a read back as a, b, c, d.
    juce::StringArray selected()
    {
        juce::StringArray ids;
        for (auto* i : view().getSelectedItems())
            ids.add (i->getCollectionId());
        return ids;
    }

    // Calls the selection rule directly with the modifiers, without a mouse event, so only the
    // rule itself is exercised.
    void click (const char* id, juce::ModifierKeys mods = {}) { view().selectBasedOnModifiers (item (id), mods); }
    void key (int code, juce::ModifierKeys mods = {}) { view().keyPressed (juce::KeyPress (code, mods, 0)); }

    TestTree data;
    // Declared after data so that it is destroyed first: the view goes while the trees it shows
    // still exist.
    std::unique_ptr<ShownTree> shown;
    int searchChanges = 0;
};

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys command { juce::ModifierKeys::commandModifier };
} // namespace

TEST (CollectionTree, ArrowKeysWithoutAnchorAndAtTheEnds)
{
    SelectionTree t;
    const int rows = t.view().getNumRowsInTree();
    ASSERT_EQ (rows, 7); // syc, myc, a, b, c, d, stc

    t.key (juce::KeyPress::upKey);
    EXPECT_EQ (t.selectedText(), "stc") << "Up without anchor takes the last row";

    // A second tree is needed because the first now has an anchor on stc, and Down would start
    // from there.
    SelectionTree fresh;
    fresh.key (juce::KeyPress::downKey);
    EXPECT_EQ (fresh.selectedText(), "syc") << "Down without anchor takes the first row";
    fresh.key (juce::KeyPress::upKey);
    EXPECT_EQ (fresh.selectedText(), "syc") << "Up on row 0 stays there";

    // The selection goes from syc (row 0) to myc (row 1) to a (row 2). The shifted key then adds b
    // and moves the anchor there, which is why Right and Left below act on b and not on a.
    fresh.key (juce::KeyPress::downKey);
    fresh.key (juce::KeyPress::downKey);
    fresh.key (juce::KeyPress::downKey, shift);
    EXPECT_EQ (fresh.selected(), (juce::StringArray { "a", "b" }));

    // Right opens the anchor row, Left closes it; Delete asks to remove it.
    fresh.key (juce::KeyPress::rightKey);
    EXPECT_TRUE (fresh.item ("b")->isExpanded());
    fresh.key (juce::KeyPress::leftKey);
    EXPECT_FALSE (fresh.item ("b")->isExpanded());
    juce::int64 removed = 0;
    // Starts as true so that the check for false also shows the callback ran and passed its own
    // value.
    bool skipped = true;
    fresh.view().onCollectionRemoved = [&] (juce::int64 u, bool skip) { removed = u, skipped = skip; };
    fresh.key (juce::KeyPress::deleteKey);
    EXPECT_EQ (removed, fresh.item ("b")->getUniqueId());
    EXPECT_FALSE (skipped);
    // A key the tree has no use for must be reported as not handled, so that JUCE can offer it to
    // other components.
    EXPECT_FALSE (fresh.view().keyPressed (juce::KeyPress ('x')));
}

TEST (CollectionTree, ShiftClickExtendsFromTheNearestEndOfTheSelection)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> before; // clicked in order, with command after the first
        const char* shiftClicked;
        juce::StringArray expected;
    };
    // Shift-click adds to the selection instead of replacing it, and fills the rows from the
    // nearer selected end. In the last case b is one row from a and two from d, so the range is a
    // to b, and c stays unselected between b and d.
    const Case cases[] = {
        { "above", { "c", "d" }, "a", { "a", "b", "c", "d" } },
        { "below", { "a", "b" }, "d", { "a", "b", "c", "d" } },
        { "between, gap stays", { "a", "d" }, "b", { "a", "b", "d" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SelectionTree t;
        t.click (c.before[0]);
        for (size_t i = 1; i < c.before.size(); ++i)
            t.click (c.before[i], command);
        t.click (c.shiftClicked, shift);
        EXPECT_EQ (t.selected(), c.expected);
    }
}

TEST (CollectionTree, SelectionSetsTheSearchScope)
{
    SelectionTree t;
    t.click ("b");
    // b is closed, so b1 and b2 have no rows, yet they are searched: the scope follows the
    // collection data and not the visible rows. It reaches downwards only, so the parent myc stays
    // out.
    for (auto id : { "b", "b1", "b2" })
        EXPECT_TRUE (t.searched (id)) << id;
    for (auto id : { "a", "c", "syc", "myc", "stc" })
        EXPECT_FALSE (t.searched (id)) << id;

    t.click ("c", command);
    EXPECT_TRUE (t.searched ("c"));
    // Command-click on a selected row toggles it off. The scope is then rebuilt from what is still
    // selected, here c alone, so b2, which came in with b, has to leave with it.
    t.click ("b", command); // deselects b and recomputes
    EXPECT_FALSE (t.searched ("b"));
    EXPECT_FALSE (t.searched ("b2"));
    EXPECT_TRUE (t.searched ("c"));

    // Deselecting every row keeps the scope; Cmd+A then searches everything.
    t.click ("c", command);
    EXPECT_TRUE (t.selected().isEmpty());
    EXPECT_TRUE (t.searched ("c"));
    EXPECT_FALSE (t.searched ("a"));
    // b1 is checked too because it has no row to select while b is closed; it can only come into
    // the scope through b.
    t.key ('A', command);
    for (auto id : { "a", "b", "b1", "c", "syc", "stc" })
        EXPECT_TRUE (t.searched (id)) << id;
    t.key ('D', command);
    // The view's own count is compared with a list freshly gathered from the collections, so a
    // count that drifts from the real flags shows up here.
    EXPECT_EQ (t.view().getNumUnsearchedItems(), t.view().getRootCollection().getUnsearchedCollections().size());
    EXPECT_FALSE (t.searched ("b1"));

    // A heading row scopes its whole section.
    t.click ("myc");
    EXPECT_TRUE (t.searched ("b2"));
    EXPECT_FALSE (t.searched ("syc"));
}

TEST (CollectionTree, SearchSectionsByName)
{
    SelectionTree t;
    const int before = t.searchChanges;
    // Sections are matched by their displayed name, not by an id such as myc. Sections that are
    // not named are switched off, not left as they were.
    t.view().searchSections ({ "My Collections" });
    EXPECT_TRUE (t.searched ("b1"));
    EXPECT_FALSE (t.searched ("syc"));
    EXPECT_FALSE (t.searched ("stc"));

    t.view().searchSections ({});
    for (auto id : { "a", "b1", "syc", "myc", "stc" })
        EXPECT_FALSE (t.searched (id)) << id;
    // Two calls must give at least two notifications. The exact number is left open, since one
    // call may report more than once.
    EXPECT_GT (t.searchChanges, before + 1);
}

TEST (CollectionTree, OfflineCloudRowsAreNotSelectable)
{
    TestTree data;
    TestTree::add (data.mine, "cloud", 4, false);
    data.mine.setProperty (F::expandedProperty, true, nullptr);
    ShownTree shown (data);
    // nobody is signed in: the application is offline
    shown.view.selectBasedOnModifiers (shown.item ("cloud"), {});
    EXPECT_EQ (shown.view.getNumSelectedItems(), 0);
    // An anchor of 0 means no anchor. A refused click must not leave one behind, or the next arrow
    // key would start from a row that was not selected.
    EXPECT_EQ (shown.view.getAnchorUniqueId(), 0);
    // The heading above can still be selected, which shows that the refusal concerns the cloud row
    // and not selection as a whole.
    shown.view.selectBasedOnModifiers (shown.item ("myc"), {});
    EXPECT_EQ (shown.view.getNumSelectedItems(), 1);
}

TEST (CollectionTree, RevealSelectsWithoutMovingTheAnchorAndOpensAncestors)
{
    SelectionTree t;
    t.click ("a");
    // The reveal opens b to give b2 a row and makes b2 the only selected row, but the anchor stays
    // on a from the click before. Down therefore goes to b, the row after a, and not to the row
    // after b2.
    t.view().selectAndRevealCollection ("b2");
    EXPECT_TRUE (t.item ("b")->isExpanded());
    EXPECT_EQ (t.selected(), juce::StringArray { "b2" });
    t.key (juce::KeyPress::downKey);
    EXPECT_EQ (t.selected(), juce::StringArray { "b" }) << "the keys work from the row chosen before";

    // A collection without a row (in the picker) opens what exists and
    // selects nothing.
    TestTree data;
    auto hidden = TestTree::add (data.mine, "viewerOnly", 1);
    TestTree::add (hidden, "inside", 4);
    CollectionTree picker (nullptr);
    // Picker mode is set before the root, so the rows are made under its rules and viewerOnly gets
    // none.
    picker.browsingMode = false;
    picker.setSize (300, 800);
    picker.setRootTree (CollectionInfo (data.root));
    picker.selectAndRevealCollection ("inside");
    // myc is the deepest ancestor with a row, so the reveal opens it and stops there.
    EXPECT_TRUE (picker.getRootCollectionItem()->getItemById ("myc")->isOpen());
    EXPECT_EQ (picker.getNumSelectedItems(), 0);
    // Detaches the rows while both the picker and the data behind them are still alive.
    picker.setRootItem (nullptr);
}

TEST (CollectionTree, IdCacheNeverReturnsCollectionsOutsideTheCurrentRoot)
{
    TestTree data;
    auto gone = TestTree::add (data.mine, "gone");
    auto below = TestTree::add (gone, "below");
    auto kept = TestTree::add (data.mine, "kept");
    ShownTree shown (data);
    auto& view = shown.view;

    // These lookups come first on purpose: they put the trees in the cache, so the checks after
    // the removal meet entries that have gone stale.
    EXPECT_EQ (view.getCollectionInfo ("gone"), gone);
    EXPECT_EQ (view.getCollectionInfo ("below"), below);
    EXPECT_EQ (view.getValueTreeByUniqueId (TestTree::uniqueIdOf (kept)), kept);
    EXPECT_EQ (view.getValueTreeByUniqueId (0), data.root);

    // The change goes straight to the ValueTree and not through the view, which has to notice it
    // by itself.
    data.mine.removeChild (gone, nullptr);
    EXPECT_FALSE (view.getCollectionInfo ("gone").isValid()) << "a removed collection is not found again";
    EXPECT_FALSE (view.getCollectionInfo ("below").isValid()) << "nor what lay below it";
    EXPECT_FALSE (view.getValueTreeByUniqueId (TestTree::uniqueIdOf (gone)).getParent().isValid());
    // below still hangs under gone after the removal, so returning the cached tree would give a
    // valid parent and fail here.
    EXPECT_FALSE (view.getValueTreeByUniqueId (TestTree::uniqueIdOf (below)).getParent().isValid());

    // A collection whose id changed is found under its new id only.
    EXPECT_EQ (view.getCollectionInfo ("kept"), kept);
    // kept was looked up under its first id just before, so that id has a cache entry which must
    // no longer match after the rename.
    kept.setProperty (F::id, "renamed", nullptr);
    EXPECT_FALSE (view.getCollectionInfo ("kept").isValid());
    EXPECT_EQ (view.getCollectionInfo ("renamed"), kept);
    // The first id is put back because the check after the change of user looks for it again.
    kept.setProperty (F::id, "kept", nullptr);

    // A second root of the same user changes nothing.
    auto* rootItem = view.getRootCollectionItem();
    view.setRootTree (CollectionInfo (data.root));
    // The same item pointer means the rows were kept, and with them whatever state they hold, such
    // as open rows and the selection.
    EXPECT_EQ (view.getRootCollectionItem(), rootItem);

    // Another user's root: new rows, and the first user's trees are gone
    // from the cache.
    TestTree other;
    // The user id is what tells the two roots apart. It has to be set before setRootTree, which
    // decides by it whether to keep the rows or start afresh.
    other.root.setProperty (F::userId, "user2", nullptr);
    TestTree::add (other.mine, "theirs");
    view.setRootTree (CollectionInfo (other.root));
    EXPECT_EQ (view.getRootCollection().getTree(), other.root);
    EXPECT_FALSE (view.getCollectionInfo ("kept").isValid());
    // kept is still a child of the first user's section, so a leftover cache entry would show up
    // as a tree with a valid parent.
    EXPECT_FALSE (view.getValueTreeByUniqueId (TestTree::uniqueIdOf (kept)).getParent().isValid());
    EXPECT_TRUE (view.getCollectionInfo ("theirs").isValid());
    EXPECT_GT (view.getNumRowsInTree(), 0) << "the new user's sections are shown";
}

// Collection tree items: heights, mirroring of the value trees, search and
// target toggles, the capability rules and the lookups.

#include "CollectionTestTree.h"

using namespace harkwell::test;

namespace
{
void expand (const juce::ValueTree& t)
{
    // Copying a ValueTree copies the handle, not the node, so the property is set on the caller's
    // tree although the parameter is const.
    juce::ValueTree (t).setProperty (F::expandedProperty, true, nullptr);
}
} // namespace

TEST (CollectionTreeItem, RowHeightsByDepthAndHiddenWatchedFolders)
{
    TestTree data;
    auto a = TestTree::add (data.mine, "a");
    auto watched = TestTree::add (data.system, "w", 4, true, "/tmp/w");
    TestTree::add (a, "a1");
    expand (data.mine);
    expand (data.system);
    expand (a);
    ShownTree shown (data);

    // The root has no row of its own, so it takes no height.
    EXPECT_EQ (shown.root()->getItemHeight(), 0);
    EXPECT_EQ (shown.item ("myc")->getItemHeight(), 58);
    EXPECT_EQ (shown.item ("a")->getItemHeight(), 41);
    EXPECT_EQ (shown.item ("a1")->getItemHeight(), 41);
    EXPECT_EQ (shown.item ("w")->getItemHeight(), 41);

    // The flag is set on the root but takes effect on the rows below it: the watched folder
    // shrinks to 0 while the ordinary collection keeps its 41.
    shown.root()->hideWatchedFolders = true;
    EXPECT_EQ (shown.item ("w")->getItemHeight(), 0);
    EXPECT_EQ (shown.item ("a")->getItemHeight(), 41);

    // A collapsed branch counts only its own row.
    shown.item ("a")->setExpanded (false);
    EXPECT_EQ (shown.item ("a")->getBranchHeight(), 41);
    shown.item ("a")->setExpanded (true);
    // The row of "a" and the one of its child "a1": 41 + 41 = 82.
    EXPECT_EQ (shown.item ("a")->getBranchHeight(), 82);
}

// Children are added after the view exists, so what is tested is the reaction to a change and not
// the first build. The parents start out collapsed.
TEST (CollectionTreeItem, ChildChangesRebuildAndOpenExceptWatchedFoldersAndWhileLoading)
{
    TestTree data;
    auto plain = TestTree::add (data.mine, "plain");
    auto watched = TestTree::add (data.system, "watched", 4, true, "/tmp/watched");
    expand (data.mine);
    expand (data.system);
    ShownTree shown (data);

    TestTree::add (plain, "p1");
    auto* plainItem = shown.item ("plain");
    EXPECT_TRUE (plainItem->isExpanded());
    EXPECT_TRUE (plainItem->isOpen());
    // Asserted on the sub-items as well, since being open says nothing about whether the new child
    // got an item.
    ASSERT_EQ (plainItem->getNumSubItems(), 1);

    TestTree::add (watched, "w1");
    auto* watchedItem = shown.item ("watched");
    // A watched folder gets the same kind of change as "plain" but stays closed.
    EXPECT_FALSE (watchedItem->isExpanded());
    EXPECT_FALSE (watchedItem->isOpen());

    // While the cache loads, no collection opens by itself.
    auto other = TestTree::add (data.mine, "other");
    // The flag sits on the root, two levels above the collection that changes, and has to be set
    // before the child is added.
    data.root.setProperty (F::isLoading, true, nullptr);
    TestTree::add (other, "o1");
    EXPECT_FALSE (shown.item ("other")->isExpanded());
    data.root.setProperty (F::isLoading, false, nullptr);
}

TEST (CollectionTreeItem, BatchChangesAreMirroredOnlyAtTheNextRefresh)
{
    TestTree data;
    auto parent = TestTree::add (data.mine, "parent");
    for (int i = 0; i < 10; ++i)
        TestTree::add (parent, "c" + juce::String (i));
    expand (data.mine);
    expand (parent);
    ShownTree shown (data);
    ASSERT_EQ (shown.item ("parent")->getNumSubItems(), 10);

    // The counter is static and so shared by all items, which is why it goes back to 0 before the
    // checks. While it is above 0 a changed tree doesn't rebuild its items.
    CollectionTreeItem::batchChangeDepth = 1;
    while (parent.getNumChildren() > 0)
        parent.removeChild (0, nullptr);
    CollectionTreeItem::batchChangeDepth = 0;
    // The batch is over and its ten trees are gone, yet the ten items remain: leaving the batch
    // doesn't refresh anything by itself.
    EXPECT_EQ (shown.item ("parent")->getNumSubItems(), 10) << "no rebuild while the batch runs";

    // Whoever runs a batch has to ask for this refresh, which brings the items back in line with
    // the tree.
    shown.item ("parent")->refreshSubItems();
    EXPECT_EQ (shown.item ("parent")->getNumSubItems(), 0);
}

// A ValueTree also reports a change to listeners on the nodes above it, so "a" and "b" are told
// about a child added to "c". If they rebuilt as well, the item pointers taken beforehand would no
// longer match.
TEST (CollectionTreeItem, OnlyTheOwnerOfTheChangedTreeRebuilds)
{
    TestTree data;
    auto a = TestTree::add (data.mine, "a");
    auto b = TestTree::add (a, "b");
    auto c = TestTree::add (b, "c");
    for (auto t : { data.mine, a, b, c })
        expand (t);
    ShownTree shown (data);

    auto* itemA = shown.item ("a");
    auto* itemB = shown.item ("b");
    auto* itemC = shown.item ("c");
    // "c" is the deepest of the three, so each item above it has the chance to rebuild wrongly.
    TestTree::add (c, "d");
    // a and b hear of the change through their listeners but keep their items
    EXPECT_EQ (shown.item ("a"), itemA);
    EXPECT_EQ (shown.item ("b"), itemB);
    EXPECT_EQ (shown.item ("c"), itemC);
    EXPECT_NE (shown.item ("d"), nullptr);
}

TEST (CollectionTreeItem, CapabilitiesFollowAccessKindAndDepth)
{
    TestTree data;
    auto viewer = TestTree::add (data.mine, "viewer", 1);
    auto editor = TestTree::add (data.mine, "editor", 2);
    auto admin = TestTree::add (data.mine, "admin", 3);
    auto owner = TestTree::add (data.mine, "owner", 4);
    auto watchedRoot = TestTree::add (data.system, "wroot", 4, true, "/tmp/wroot");
    auto watchedSub = TestTree::add (watchedRoot, "wsub", 4, true, "/tmp/wroot/sub");
    auto noAccess = TestTree::add (data.mine, "none", 0);
    // Removes the property altogether, to show that a missing access level counts as none and not
    // as full access.
    noAccess.removeProperty (F::access, nullptr);
    for (auto t : { data.mine, data.system, watchedRoot })
        expand (t);
    ShownTree shown (data);

    struct Row
    {
        const char* id;
        bool locked, rename, icon, remove;
    };
    // With ordinary collections, editing starts at access 2, renaming and changing the icon at 3
    // and deleting at 4. Access isn't enough by itself: the watched folder, its subfolder and the
    // heading all have 4, but of these only the top watched folder can be deleted, and none can be
    // renamed or given an icon.
    const Row rows[] = {
        { "viewer", true, false, false, false },
        { "editor", false, false, false, false },
        { "admin", false, true, true, false },
        { "owner", false, true, true, true },
        { "wroot", false, false, false, true },
        { "wsub", false, false, false, false },
        { "myc", false, false, false, false },
        { "none", true, false, false, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* item = shown.item (row.id);
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->isLocked(), row.locked);
        EXPECT_EQ (item->canRename(), row.rename);
        EXPECT_EQ (item->canChangeIcon(), row.icon);
        EXPECT_EQ (item->canDelete(), row.remove);
    }
    EXPECT_TRUE (shown.item ("owner")->isUserCloudCollection());
    EXPECT_TRUE (shown.item ("wroot")->isSystemCollection());
    EXPECT_TRUE (shown.item ("wroot")->isWatchedFolderCollection());
}

TEST (CollectionTreeItem, SearchToggleOfflineAndTargetToggle)
{
    TestTree data;
    // Passing false leaves out the local source id, which is what makes this a cloud collection.
    auto cloud = TestTree::add (data.mine, "cloud", 4, false);
    TestTree::add (cloud, "cloudChild", 4, false);
    auto local = TestTree::add (data.mine, "local");
    auto other = TestTree::add (data.mine, "other");
    expand (data.mine);
    ShownTree shown (data);
    int searchChanges = 0, targetChanges = 0;
    shown.view.onSearchChanged = [&] { ++searchChanges; };
    shown.view.onTargetChanged = [&] { ++targetChanges; };

    // Without a signed-in user the application is offline: a cloud
    // collection cannot be switched on, and its children follow.
    shown.item ("cloud")->searchedStateChanged (true);
    EXPECT_FALSE ((bool) cloud.getProperty (F::searchedProperty));
    EXPECT_FALSE ((bool) cloud.getChild (0).getProperty (F::searchedProperty));
    // Switched off first, so that the step to true is a real change whatever the initial state.
    shown.item ("local")->searchedStateChanged (false);
    shown.item ("local")->searchedStateChanged (true);
    EXPECT_TRUE ((bool) local.getProperty (F::searchedProperty));
    // One call for the cloud collection and two for the local one: the callback also comes when
    // the switch was refused.
    EXPECT_EQ (searchChanges, 3);

    shown.item ("local")->targetedStateChanged (true);
    EXPECT_TRUE (shown.item ("local")->isTarget());
    EXPECT_EQ (shown.view.getCurrentTargetItem(), shown.item ("local"));
    // There is one target at a time, so choosing "other" takes the mark from "local" without a
    // call for it.
    shown.item ("other")->targetedStateChanged (true);
    EXPECT_FALSE (shown.item ("local")->isTarget());
    EXPECT_TRUE (shown.item ("other")->isTarget());
    shown.item ("other")->targetedStateChanged (false);
    EXPECT_EQ (shown.view.getCurrentTargetItem(), nullptr);
    EXPECT_FALSE ((bool) other.getProperty (F::targetedProperty));
    // "local" on, "other" on and "other" off. The mark that "local" lost on the way isn't reported
    // separately.
    EXPECT_EQ (targetChanges, 3);
}

TEST (CollectionTreeItem, LookupsSearchFromTheRootAndByWatchedPath)
{
    TestTree data;
    auto a = TestTree::add (data.mine, "a");
    auto b = TestTree::add (data.mine, "b");
    auto w = TestTree::add (data.system, "w", 4, true, "/tmp/Sounds");
    auto wsub = TestTree::add (w, "wsub", 4, true, "/tmp/Sounds/Rain");
    for (auto t : { data.mine, data.system, w })
        expand (t);
    ShownTree shown (data);

    // "b" is a sibling of "a", so it can be found only by a search that starts at the root and not
    // at the item asked.
    EXPECT_EQ (shown.item ("a")->getItemByUniqueId (TestTree::uniqueIdOf (b)), shown.item ("b"));
    EXPECT_EQ (shown.item ("a")->getItemByUniqueId (12345), nullptr);
    // The path matches regardless of case, and the result is the subfolder itself, not "w", whose
    // path is the beginning of it.
    EXPECT_EQ (shown.root()->getItemByPath ("/tmp/sounds/RAIN", juce::File ("/tmp/Sounds/Rain")), shown.item ("wsub"));
    EXPECT_EQ (shown.root()->getItemByPath ("/tmp/Sounds", juce::File ("/tmp/Sounds")), shown.item ("w"));
    EXPECT_EQ (shown.root()->getItemByPath ("/elsewhere", juce::File ("/elsewhere")), nullptr);
    EXPECT_EQ (shown.root()->getHeadingItem(), nullptr);
    // The heading is found through two levels, from "wsub" over "w" to "syc". The root is above
    // all headings and so has none.
    EXPECT_EQ (shown.item ("wsub")->getHeadingItem(), shown.item ("syc"));
    EXPECT_TRUE (shown.item ("syc")->isParentOf (shown.item ("wsub")));
    EXPECT_FALSE (shown.item ("wsub")->isParentOf (shown.item ("wsub")));
    // The item's own id comes first, followed by those of the collections below it.
    EXPECT_EQ (shown.item ("syc")->getCollectionIds(), (juce::Array<juce::String> { "syc", "w", "wsub" }));
}

TEST (CollectionTreeItem, PickerTreeLeavesOutCollectionsBelowEditorAccess)
{
    TestTree data;
    TestTree::add (data.mine, "none", 0);
    TestTree::add (data.mine, "viewer", 1);
    TestTree::add (data.mine, "editor", 2);
    expand (data.mine);
    CollectionTree picker (nullptr);
    // Set before the tree is handed over, because the items are built, and the collections left
    // out, at that point.
    picker.browsingMode = false;
    picker.setSize (300, 800);
    picker.setRootTree (CollectionInfo (data.root));
    auto* section = picker.getRootCollectionItem()->getItemById ("myc");
    ASSERT_NE (section, nullptr);
    // Of the access levels 0, 1 and 2, only the last one gets an item.
    ASSERT_EQ (section->getNumSubItems(), 1);
    EXPECT_EQ (dynamic_cast<CollectionTreeItem*> (section->getSubItem (0))->getCollectionId(), "editor");
    // A TreeView doesn't own its root item, so it is detached before the picker goes, as ShownTree
    // does in its destructor.
    picker.setRootItem (nullptr);
}

TEST (CollectionTreeItem, RowsSeeTheirItemGoWhenABranchIsRebuilt)
{
    TestTree data;
    auto a = TestTree::add (data.mine, "a");
    TestTree::add (a, "a1");
    expand (data.mine);
    expand (a);
    ShownTree shown (data);
    // A weak reference turns null when its item is deleted, so code that keeps one can tell, where
    // a plain pointer would dangle.
    juce::WeakReference<CollectionTreeItem> child = shown.item ("a1");
    ASSERT_NE (child.get(), nullptr);
    // Adding a sibling is enough: "a" rebuilds all its sub-items, which deletes the item of "a1"
    // and makes a new one for the same collection.
    TestTree::add (a, "a2");
    EXPECT_EQ (child.get(), nullptr);
    EXPECT_NE (shown.item ("a1"), nullptr);
}

// Which drops the collection tree accepts, and what an accepted drop of rows
// raises.

#include "CollectionTestTree.h"

#include <SharedCollectionTreeComponent.h>

using namespace harkwell::test;

namespace
{
using Source = juce::DragAndDropTarget::SourceDetails;
using Target = CollectionDnDTarget::TargetDetails;

/** syc: sys, watched (wsub); myc: parent (k, l, m), cloud, viewer, other
    (o1); stc: storeCloud. Everything open, so every collection has a row. */
struct DropTree
{
    // The order matters: the tree is filled and opened first, then shown, then given a size, and
    // only then does the loop run so that rows appear.
    DropTree()
    {
        TestTree::add (data.system, "sys");
        auto watched = TestTree::add (data.system, "watched", 4, true, "/tmp/w");
        TestTree::add (watched, "wsub", 4, true, "/tmp/w/sub");
        auto parent = TestTree::add (data.mine, "parent");
        for (auto id : { "k", "l", "m" })
            TestTree::add (parent, id);
        TestTree::add (data.mine, "cloud", 4, false);
        TestTree::add (data.mine, "viewer", 1);
        auto other = TestTree::add (data.mine, "other");
        TestTree::add (other, "o1");
        TestTree::add (data.store, "storeCloud", 4, false);
        CollectionTreeItem::setSearchedRecursive (data.root, true);
        std::function<void (juce::ValueTree)> open = [&] (juce::ValueTree t) {
            t.setProperty (F::expandedProperty, true, nullptr);
            for (auto c : t)
                open (c);
        };
        open (data.root);
        shown = std::make_unique<ShownTree> (data);
        // Tall enough for every row, because the view makes components only for the rows in its
        // visible part.
        view().setSize (300, 2000);
        // the view makes its rows on its next update
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    CollectionTree& view() { return shown->view; }
    CollectionTreeItem* item (const juce::String& id) { return shown->item (id); }
    // The id must belong to an existing item, since the result of item() is dereferenced
    // unchecked.
    SharedCollectionTreeComponent* row (const juce::String& id)
    {
        return CollectionDnDTarget::getCollectionTreeItemComponentFor (*item (id), view());
    }

    // Describes a drop without any pointer movement. An insertIndex of -1 means onto the row and
    // leaves the insert flag off; 0 means above the row and 1 below it.
    Target target (const juce::String& id, int insertIndex, bool copy)
    {
        Target t;
        t.targetComponent = row (id);
        t.insertIndex = insertIndex;
        t.flags = (insertIndex != -1 ? CollectionDnDTarget::insert : 0) | (copy ? CollectionDnDTarget::copy : 0);
        return t;
    }

    // Asks the view's rule directly. An empty dragged id gives a source with no component, as for
    // sounds and files, which do not come from a row of the tree.
    bool valid (const juce::String& description, const juce::String& dragged, const juce::String& onto, int insertIndex, bool copy = false)
    {
        const Source source (description, dragged.isEmpty() ? nullptr : row (dragged), {});
        return view().isValidDragOp (source, target (onto, insertIndex, copy));
    }

    TestTree data;
    // Declared after data, so the view is destroyed before the tree it shows.
    std::unique_ptr<ShownTree> shown;
};
} // namespace

TEST (DropRules, SoundsAndFilesGoOnlyOntoEditableLocalCollections)
{
    DropTree t;
    ASSERT_NE (t.row ("k"), nullptr) << "rows exist for open collections";
    struct Case
    {
        const char* onto;
        int insertIndex;
        bool valid;
    };
    const Case cases[] = {
        { "k", -1, true },           // local, My Collections
        { "sys", -1, true },         // local, System Collections
        { "k", 0, false },           // between rows
        { "k", 1, false },           //
        { "watched", -1, false },    // watched folder
        { "viewer", -1, false },     // viewer only
        { "storeCloud", -1, false }, // Store
        { "cloud", -1, false },      // cloud collection of My Collections
    };
    // Sounds and files follow the same rule, so each case runs once for either description and
    // must give the same answer.
    for (const auto& description : { "ResultsComponent", "ExternalFiles" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (description) + " onto " + c.onto + " at " + juce::String (c.insertIndex));
            EXPECT_EQ (t.valid (description, {}, c.onto, c.insertIndex), c.valid);
        }
    // k accepts both known kinds in this position, so the refusal here is due to the description
    // alone.
    EXPECT_FALSE (t.valid ("SomethingElse", {}, "k", -1));
}

TEST (DropRules, CollectionRows)
{
    DropTree t;
    struct Case
    {
        const char* what;
        const char* dragged;
        const char* onto;
        // Counted relative to the row named by onto: -1 is onto it, 0 just above it and 1 just
        // below it.
        int insertIndex;
        bool copy, valid;
    };
    // A move to a parent or ancestor is refused while a copy onto the parent is allowed. Nothing
    // may go into itself or its own descendants, even as a copy. Headings change places only among
    // themselves, and a top watched folder only within its own section.
    const Case cases[] = {
        { "onto its parent as a move", "k", "parent", -1, false, false },
        { "onto its parent as a copy", "k", "parent", -1, true, true },
        { "onto an ancestor as a move", "k", "myc", -1, false, false },
        { "onto a descendant", "parent", "k", -1, false, false },
        { "onto a descendant as a copy", "parent", "k", -1, true, false },
        { "onto itself", "k", "k", -1, true, false },
        { "onto a sibling", "k", "l", -1, false, true },
        { "between its siblings", "k", "m", 1, false, true },
        { "between rows of another section", "k", "sys", 0, false, false },
        { "collection between the headings", "k", "myc", 0, false, false },
        { "heading between the headings", "myc", "stc", 0, false, true },
        { "heading onto a row", "myc", "k", -1, false, false },
        { "watched folder onto a row", "watched", "sys", -1, false, false },
        { "top watched folder within System Collections", "watched", "sys", 0, false, true },
        { "top watched folder into My Collections", "watched", "k", 0, false, false },
        { "nested watched folder away from its siblings", "wsub", "sys", 0, false, false },
        { "cloud store collection between rows", "storeCloud", "storeCloud", 0, true, false },
        { "a locked collection copied", "viewer", "other", 0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (t.valid ("CollectionTreeItem", c.dragged, c.onto, c.insertIndex, c.copy), c.valid);
    }
}

TEST (DropRules, MovedRowsLandInOrderAfterLeavingTheirPlace)
{
    DropTree t;
    std::vector<std::tuple<juce::String, juce::String, int>> moves;
    // Only records the move and leaves the tree as it is, so the indices below are what the view
    // worked out from an unchanged tree.
    t.view().onCollectionMoved = [&] (juce::int64 item, juce::int64 parent, int index) {
        moves.emplace_back (t.view().getValueTreeByUniqueId (item).getProperty (F::id).toString(),
                            t.view().getValueTreeByUniqueId (parent).getProperty (F::id).toString(), index);
    };
    // handleDrop takes the place of the drop from the overlay's target details, so each step
    // writes them first instead of moving a pointer.
    auto& overlay = *t.view().getDropTarget();

    // K, L and M under one parent: K dropped after M goes to index 2 (3, less
    // one because K leaves its place first).
    overlay.getTargetDetails() = t.target ("m", 1, false);
    t.view().handleDrop ({}, Source ("CollectionTreeItem", t.row ("k"), {}));
    ASSERT_EQ (moves.size(), 1u);
    EXPECT_EQ (moves[0], std::make_tuple (juce::String ("k"), juce::String ("parent"), 2));

    // Two selected collections of another parent onto one with two children
    // land at 2 and 3, and are selected again.
    moves.clear();
    // The first call selects l alone; Command in the second adds m to the selection.
    t.view().selectBasedOnModifiers (t.item ("l"), {});
    t.view().selectBasedOnModifiers (t.item ("m"), juce::ModifierKeys::commandModifier);
    auto other = t.data.mine.getChildWithProperty (F::id, "other");
    // With o1 and o2 inside, the first free index in other is 2, so the two dropped collections
    // get 2 and 3.
    TestTree::add (other, "o2");
    // The new child changes the tree, so the rows are brought up to date before the row of other
    // is looked up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    overlay.getTargetDetails() = t.target ("other", -1, false);
    // Only l is named as the dragged row; m comes along because it is selected too.
    t.view().handleDrop ({}, Source ("CollectionTreeItem", t.row ("l"), {}));
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[0], std::make_tuple (juce::String ("l"), juce::String ("other"), 2));
    EXPECT_EQ (moves[1], std::make_tuple (juce::String ("m"), juce::String ("other"), 3));
    EXPECT_TRUE (t.item ("l")->isSelected());
    EXPECT_TRUE (t.item ("m")->isSelected());
}

TEST (DropRules, RefusedAndCancelledDropsRaiseNothing)
{
    DropTree t;
    int calls = 0;
    t.view().onCollectionMoved = [&] (juce::int64, juce::int64, int) { ++calls; };
    t.view().onSoundsDropped = [&] (CollectionInfo) { ++calls; };
    auto& overlay = *t.view().getDropTarget();

    // Dropping parent onto its own child k breaks the rule about descendants, so the drop is
    // refused.
    overlay.getTargetDetails() = t.target ("k", -1, false);
    t.view().handleDrop ({}, Source ("CollectionTreeItem", t.row ("parent"), {}));
    // Sounds onto k would be accepted, so only the cancelled flag can stop this drop. The details
    // are built afresh, with no flags left from the step before.
    overlay.getTargetDetails() = t.target ("k", -1, false);
    overlay.getTargetDetails().flags |= CollectionDnDTarget::cancelled;
    t.view().handleDrop ({}, Source ("ResultsComponent", nullptr, {}));
    EXPECT_EQ (calls, 0);

    juce::StringArray dropped;
    // The target's id is put in front of the files, so one comparison covers both arguments.
    t.view().onFilesDropped = [&] (CollectionInfo target, const juce::StringArray& files) {
        dropped = files;
        dropped.insert (0, target.collectionId());
    };
    overlay.getTargetDetails() = t.target ("sys", -1, false);
    // An accepted drop passes through the same call, which shows that the silence above came from
    // the refusal and the cancelling.
    t.view().handleDrop ({ "/tmp/a.wav" }, Source ("ExternalFiles", nullptr, {}));
    EXPECT_EQ (dropped, (juce::StringArray { "sys", "/tmp/a.wav" }));
}

TEST (DropOverlay, InsertZonesOfARow)
{
    DropTree t;
    auto& overlay = *t.view().getDropTarget();
    auto* k = t.row ("k");
    ASSERT_NE (k, nullptr);
    struct Case
    {
        int y;
        bool expanded;
        int insertIndex;
    };
    // Near the top of the row (5) the drop goes above it, in the middle (20) onto it, and near the
    // bottom (35) below it. An expanded row has no lower zone, so 35 then counts as onto it.
    const Case cases[] = { { 5, false, 0 }, { 20, false, -1 }, { 35, false, 1 }, { 35, true, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        // The fixture opens every collection, so the state is set for each case, before the
        // overlay works out the zone.
        t.item ("k")->getCollectionTree().setProperty (F::expandedProperty, c.expanded, nullptr);
        const auto screen = k->localPointToGlobal (juce::Point<int> (50, c.y));
        // Captured by value, because the overlay keeps this function after the loop turn ends and
        // may call it again in the checks further down.
        overlay.currentMousePosition = [screen] { return screen; };
        // The source carries a position relative to the view, so the screen point is converted
        // back; a null source component means screen coordinates.
        overlay.handleDrag (Source ("ResultsComponent", nullptr, t.view().getLocalPoint (nullptr, screen)));
        EXPECT_EQ (overlay.getTargetDetails().insertIndex, c.insertIndex);
        // The row itself is the target in every zone; only the insert index tells above, onto and
        // below apart.
        EXPECT_EQ (overlay.getTargetDetails().targetComponent.get(), k);
    }

    // Sounds copy unless Shift is held; rows copy only with Command.
    struct Mods
    {
        const char* description;
        juce::ModifierKeys mods;
        bool copy;
    };
    // Command makes no difference to sounds, which copy already, and files never carry the copy
    // flag here.
    const Mods mods[] = {
        { "ResultsComponent", {}, true },
        { "ResultsComponent", juce::ModifierKeys::shiftModifier, false },
        { "ResultsComponent", juce::ModifierKeys::commandModifier, true },
        { "CollectionTreeItem", {}, false },
        { "CollectionTreeItem", juce::ModifierKeys::commandModifier, true },
        { "ExternalFiles", {}, false },
    };
    for (const auto& m : mods)
    {
        SCOPED_TRACE (m.description);
        overlay.currentModifiers = [m] { return m.mods; };
        overlay.handleDrag (Source (m.description, nullptr, t.view().getLocalPoint (k, juce::Point<int> (50, 20))));
        // Only the copy bit is compared, since the drag sets other flags in the same value.
        EXPECT_EQ ((overlay.getTargetDetails().flags & CollectionDnDTarget::copy) != 0, m.copy);
    }

    // Over an empty tree the drag resets at once and shows nothing.
    TestTree empty;
    // This view is never given a root, so there is no row that a drag could aim at.
    CollectionTree bare (nullptr);
    bare.setSize (300, 300);
    bare.getDropTarget()->handleDrag (Source ("ResultsComponent", nullptr, { 10, 10 }));
    EXPECT_FALSE (bare.getDropTarget()->isVisible());
    // The dragging flag must be off again as soon as handleDrag returns, with no drop or exit to
    // end the drag.
    EXPECT_EQ (bare.getDropTarget()->getTargetDetails().flags & CollectionDnDTarget::dragging, 0);
}

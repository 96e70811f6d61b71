/*
 * Turns a drag over the collection tree into a target row, an insert position and a set of flags,
 * which drive the cursor and the painted indicator. handleDrag is the centre: it finds the row,
 * hooks OperationModifiers onto the drag source, refreshes the flags, asks isValidDragOp and
 * repaints. OperationModifiers hears the source's keys and mouse and feeds positions above or
 * below the tree back into handleDrag. Both sides share targetDetails and sourceDetails. Tracking
 * ends in resetDragging, which unhooks the source and then calls dragEnded.
 */
#include "CollectionDnDTarget.h"

#include "CollectionTreeItem.h"
#include "CollectionTreeItemComponent.h"

#include <SvgImageProvider.h>

namespace
{
juce::MouseCursor makeInvalidCursor()
{
    juce::Image image (juce::Image::ARGB, 20, 32, true);
    SvgImageProvider provider ("icons/Cursor_Invalid.svg");
    if (provider.drawable != nullptr)
    {
        juce::Graphics g (image);
        provider.drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return juce::MouseCursor (image, 0, 0);
}

CollectionTreeItem* itemOfRow (juce::Component* component)
{
    if (auto* row = dynamic_cast<SharedCollectionTreeComponent*> (component))
        return row->getTreeItem();
    return nullptr;
}
} // namespace

// OperationModifiers ===========================================================

CollectionDnDTarget::OperationModifiers::OperationModifiers (CollectionDnDTarget& o) : invalidCursor (makeInvalidCursor()), owner (o)
{
}

CollectionDnDTarget::OperationModifiers::~OperationModifiers()
{
    // Never stay registered with a source that outlives the tracker.
    stopTimer();
    detach();
}

// One source is hooked at a time: a new one replaces the old, and a null source leaves the current
// hook in place. handleDrag calls this repeatedly, so the early return also avoids removing and
// adding the listeners each time.
void CollectionDnDTarget::OperationModifiers::attachTo (juce::Component* source, bool includeChildren)
{
    if (source == nullptr || attached.getComponent() == source)
        return;
    detach();
    attached = source;
    source->addKeyListener (this);
    source->addMouseListener (this, includeChildren);
}

void CollectionDnDTarget::OperationModifiers::detach()
{
    // The safe pointer turns null when the source is deleted mid-drag; there is then nothing left
    // to unregister from.
    if (auto* source = attached.getComponent())
    {
        source->removeKeyListener (this);
        source->removeMouseListener (this);
    }
    attached = nullptr;
}

bool CollectionDnDTarget::OperationModifiers::keyStateChanged (bool, juce::Component*)
{
    // The callback does not say which key changed, so Escape is polled and any other change just
    // recomputes copy or move. Returning false lets the key travel on to other handlers.
    auto& details = owner.targetDetails;
    if ((details.flags & dragging) == 0)
        return false;
    if (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
    {
        details.flags |= cancelled;
        owner.setVisible (false);
    }
    else
        owner.recomputeCopy();
    return false;
}

void CollectionDnDTarget::OperationModifiers::mouseUp (const juce::MouseEvent& e)
{
    auto* tree = owner.collectionTree;
    // Handles a release above or below the tree but within its width, where the pointer is no
    // longer over the tree. Releases inside are left to JUCE's normal drop delivery, so nothing is
    // dropped twice. With a tree 300 high, y = -5 and y = 300 are handled here, y = 299 is not.
    if ((owner.targetDetails.flags & cancelled) == 0 && e.eventComponent != nullptr && tree != nullptr)
    {
        const auto p = e.getEventRelativeTo (tree).getPosition();
        if (p.x >= 0 && p.x <= tree->getWidth() && (p.y < 0 || p.y >= tree->getHeight()))
            if (auto* target = dynamic_cast<juce::DragAndDropTarget*> (tree))
                target->itemDropped (owner.sourceDetails);
    }
    // The reset must follow the drop: until then targetDetails still describes the drag that is
    // being dropped.
    resetDragging();
    owner.recomputeCopy();
}

void CollectionDnDTarget::OperationModifiers::mouseExit (const juce::MouseEvent&)
{
    resetDragging();
    owner.recomputeCopy();
}

void CollectionDnDTarget::OperationModifiers::mouseDrag (const juce::MouseEvent& e)
{
    // Makes JUCE repeat mouseDrag every 150 ms even while the pointer rests, so auto-scrolling at
    // an edge goes on. resetDragging switches this off with 0.
    juce::Desktop::getInstance().beginDragAutoRepeat (150);
    auto* tree = owner.collectionTree;
    if (e.eventComponent == nullptr || tree == nullptr)
        return;

    const auto p = e.getEventRelativeTo (tree).getPosition();
    if (p.x < 0 || p.x > tree->getWidth())
    {
        owner.targetDetails.flags &= ~validDrop;
        owner.recomputeCopy();
        owner.setVisible (false);
    }
    else if (p.y < 0)
    {
        // Pinned to the top edge, so a drag above the tree still aims at its first visible row.
        // handleDrag then measures the real pointer, whose y relative to that row is negative, and
        // picks index 0.
        owner.sourceDetails.localPosition.y = 0;
        owner.handleDrag (owner.sourceDetails);
    }
    else if (p.y >= tree->getHeight())
    {
        owner.sourceDetails.localPosition.y = tree->getHeight();
        owner.handleDrag (owner.sourceDetails);
    }
    else if ((owner.targetDetails.flags & cancelled) == 0)
        owner.setVisible (true);

    if (auto* viewport = tree->getViewport())
        viewport->autoScroll (p.x, p.y, 20, 20);
}

void CollectionDnDTarget::OperationModifiers::timerCallback()
{
    // Stopping first makes the timer a one-shot. resetDragging does not stop it, so the dragging
    // bit filters out a drag that ended in the meantime.
    stopTimer();
    if ((owner.targetDetails.flags & dragging) == 0)
        return;
    if (auto* item = itemOfRow (owner.targetDetails.targetComponent.get()))
        if (! item->isExpanded())
            item->setExpanded (true);
}

// Can run more than once in a gesture: on release, on mouse exit and whenever handleDrag finds no
// target. A later handleDrag with a target hooks the source again, so dragEnded must cope with
// repeated calls. It sees the dragging and cancelled bits already cleared.
void CollectionDnDTarget::OperationModifiers::resetDragging()
{
    juce::Desktop::getInstance().beginDragAutoRepeat (0);
    auto& details = owner.targetDetails;
    details.flags &= ~dragging;
    if (owner.sourceDetails.sourceComponent != nullptr)
    {
        // Needs the dragging bit cleared beforehand, as only then is the source given back its
        // parent's cursor.
        updateCursorState();
        detach();
    }
    details.flags &= ~cancelled;
    owner.recomputeCopy();
    owner.setVisible (false);
    owner.dragEnded (owner.sourceDetails, details);
}

void CollectionDnDTarget::OperationModifiers::updateCursorState()
{
    auto* source = owner.sourceDetails.sourceComponent.get();
    if (source == nullptr)
        return;
    const auto flags = owner.targetDetails.flags;
    if ((flags & dragging) == 0 || (flags & cancelled) != 0)
        source->setMouseCursor (juce::MouseCursor::ParentCursor);
    else if ((flags & validDrop) != 0)
        source->setMouseCursor ((flags & copy) != 0 ? juce::MouseCursor::CopyingCursor : juce::MouseCursor::NormalCursor);
    else
        source->setMouseCursor (invalidCursor);
}

// Overlay ======================================================================

CollectionDnDTarget::CollectionDnDTarget (juce::TreeView* tree)
    : collectionTree (tree), operationModifiers (std::make_unique<OperationModifiers> (*this))
{
    setInterceptsMouseClicks (false, false);
    isValidDragOp = [] (const juce::DragAndDropTarget::SourceDetails&, const TargetDetails&) { return true; };
    dragEnded = [] (const juce::DragAndDropTarget::SourceDetails&, const TargetDetails&) {};
}

CollectionDnDTarget::~CollectionDnDTarget()
{
    // The tracker goes first, while the details it reaches through owner still exist.
    operationModifiers.reset();
}

// Drags described as ResultsComponent copy unless Shift is held; others move unless the command
// key is held. Command wins over Shift: a results drag with Shift moves, with Shift and command it
// copies.
void CollectionDnDTarget::recomputeCopy()
{
    const auto mods = currentModifiers();
    const bool sounds = sourceDetails.description.toString() == "ResultsComponent";
    const bool copying = mods.isCommandDown() || (sounds && ! mods.isShiftDown());
    targetDetails.flags = copying ? (targetDetails.flags | copy) : (targetDetails.flags & ~copy);
    targetDetails.flags = targetDetails.insertIndex != -1 ? (targetDetails.flags | insert) : (targetDetails.flags & ~insert);
    operationModifiers->updateCursorState();
}

void CollectionDnDTarget::handleDrag (const juce::DragAndDropTarget::SourceDetails& details)
{
    sourceDetails = details;
    auto* tree = collectionTree;
    if (tree == nullptr)
        return;

    auto* row = getCollectionTreeItemComponentAt (tree->localPointToGlobal (details.localPosition), *tree);
    targetDetails.targetComponent = row;
    targetDetails.belowLastRow = false;
    targetDetails.aboveFirstRow = false;

    if (row != nullptr)
    {
        // Read from the live pointer, because mouseDrag may have pinned localPosition to an edge
        // of the tree.
        const int y = row->getLocalPoint (nullptr, currentMousePosition()).y;
        auto* item = row->getTreeItem();
        const int height = item != nullptr ? item->getItemHeight() : row->getHeight();
        // In a row 40 high, y up to 10 means before it, 11 to 29 onto it and 30 or more after it.
        // An expanded row has its children directly below, so its lower strip also means onto it.
        if (y < 11)
            targetDetails.insertIndex = 0;
        else if (y < height - 10)
            targetDetails.insertIndex = -1;
        else
            targetDetails.insertIndex = (item != nullptr && item->isExpanded()) ? -1 : 1;
    }
    else
    {
        const int y = details.localPosition.y;
        auto* rootItem = dynamic_cast<CollectionTreeItem*> (tree->getRootItem());
        // The limit is where the rows end or the tree ends, whichever comes first: a branch of 300
        // in a tree of 500 gives 300, a branch of 900 gives 500. Without a usable root it is 0, so
        // y = 0 already counts as below the last row.
        const int limit = juce::jmin (rootItem != nullptr ? rootItem->getBranchHeight() : 0, tree->getHeight());
        if (y >= limit)
        {
            targetDetails.belowLastRow = true;
            const int rows = tree->getNumRowsInTree();
            auto* last = rows > 0 ? dynamic_cast<CollectionTreeItem*> (tree->getItemOnRow (rows - 1)) : nullptr;
            // The drop goes after the last row's heading item, not after that row itself. Without
            // a heading there is no target and the drag is reset below.
            auto* heading = last != nullptr ? last->getHeadingItem() : nullptr;
            if (heading != nullptr)
            {
                targetDetails.targetComponent = getCollectionTreeItemComponentFor (*heading, *tree);
                targetDetails.insertIndex = 1;
            }
        }
        else if (y <= 0)
        {
            targetDetails.aboveFirstRow = true;
            if (auto* first = dynamic_cast<CollectionTreeItem*> (tree->getItemOnRow (0)))
            {
                targetDetails.targetComponent = getCollectionTreeItemComponentFor (*first, *tree);
                targetDetails.insertIndex = 0;
            }
        }
    }

    const bool hasTarget = targetDetails.targetComponent != nullptr;
    setVisible (hasTarget);

    if (auto* source = sourceDetails.sourceComponent.get(); source != nullptr && (targetDetails.flags & cancelled) == 0)
        operationModifiers->attachTo (source, sourceDetails.description.toString() != "CollectionTreeItem");

    if (hasTarget)
    {
        // The hover timer belongs to drops onto a row. It is not restarted while running, so small
        // movements do not postpone the opening.
        if (targetDetails.insertIndex != -1)
            operationModifiers->stopTimer();
        else if (! operationModifiers->isTimerRunning())
            operationModifiers->startTimer (1500);
        targetDetails.flags |= dragging;
    }
    else
        operationModifiers->resetDragging();

    // Must come before isValidDragOp, so that the callback sees the copy and insert bits for this
    // position.
    recomputeCopy();

    if (! hasTarget)
    {
        targetDetails.flags &= ~validDrop;
        return;
    }
    targetDetails.flags = isValidDragOp (sourceDetails, targetDetails) ? (targetDetails.flags | validDrop) : (targetDetails.flags & ~validDrop);
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    // setBounds leads to a repaint only when the size changes, so a new target at the same size
    // needs this one.
    repaint();
}

void CollectionDnDTarget::paint (juce::Graphics& g)
{
    auto* row = dynamic_cast<SharedCollectionTreeComponent*> (targetDetails.targetComponent.get());
    auto* item = row != nullptr ? row->getTreeItem() : nullptr;
    if (item == nullptr)
    {
        setVisible (false);
        return;
    }
    SharedCollectionTreeComponent* parentRow = nullptr;
    if (auto* parentItem = dynamic_cast<CollectionTreeItem*> (item->getParentItem()); parentItem != nullptr && collectionTree != nullptr)
        parentRow = getCollectionTreeItemComponentFor (*parentItem, *collectionTree);
    parentRowComponent = parentRow;

    if (auto* look = dynamic_cast<CollectionTreeLook*> (&getLookAndFeel()))
        look->drawCollectionDnDTarget (g, describeDrop (parentRow, targetDetails, item->getItemHeight(), item->getDepth()));
}

CollectionTreeLook::DropTarget CollectionDnDTarget::describeDrop (SharedCollectionTreeComponent* parentRow, const TargetDetails& details,
                                                                  int itemHeight, int depth) const
{
    // A missing component leaves top and width at the defaults of the drop. Widths from 0 to 4 all
    // come out as 4, while 5 stays 5.
    const auto measure = [this] (const juce::Component* component, float& top, float& width) {
        if (component == nullptr)
            return;
        top = (float) getLocalPoint (component, juce::Point<int>()).y;
        width = (float) component->getWidth();
        if (width < 5.0f)
            width = 4.0f;
    };

    CollectionTreeLook::DropTarget drop;
    drop.validDrop = (details.flags & validDrop) != 0;
    drop.insertIndex = details.insertIndex;
    drop.belowLastRow = details.belowLastRow;
    drop.aboveFirstRow = details.aboveFirstRow;
    drop.itemHeight = itemHeight;
    drop.depth = depth;

    auto* target = details.targetComponent.get();
    measure (target, drop.targetTop, drop.targetWidth);
    if (auto* row = dynamic_cast<SharedCollectionTreeComponent*> (target))
        drop.targetCornerFlags = row->getCornerFlags (false);

    if (parentRow != nullptr)
    {
        drop.hasParentRow = true;
        measure (parentRow, drop.parentTop, drop.parentWidth);
        drop.parentCornerFlags = parentRow->getCornerFlags (true);
        if (auto* parentItemRow = dynamic_cast<CollectionTreeItemComponent*> (parentRow))
            if (auto* parentItem = parentItemRow->getItem())
                drop.parentBranchHeight = (float) parentItem->getBranchHeight();
    }

    if (collectionTree != nullptr)
    {
        drop.treeHeight = (float) collectionTree->getHeight();
        if (auto* root = dynamic_cast<CollectionTreeItem*> (collectionTree->getRootItem()))
            drop.rootBranchHeight = (float) root->getBranchHeight();
        else
            drop.rootBranchHeight = drop.treeHeight;
    }
    return drop;
}

SharedCollectionTreeComponent* CollectionDnDTarget::getCollectionTreeItemComponentAt (juce::Point<int> screenPosition,
                                                                                      const juce::Component& parent)
{
    // Searches depth first by screen rectangle and returns the first row that holds the point.
    // Children are searched even when their parent does not contain it.
    const auto containsPoint = [&screenPosition] (const juce::Component& c) { return c.getScreenBounds().contains (screenPosition); };
    if (auto* row = dynamic_cast<const SharedCollectionTreeComponent*> (&parent); row != nullptr && containsPoint (parent))
        return const_cast<SharedCollectionTreeComponent*> (row);
    for (auto* child : parent.getChildren())
    {
        if (auto* row = dynamic_cast<SharedCollectionTreeComponent*> (child); row != nullptr && containsPoint (*child))
            return row;
        if (auto* found = getCollectionTreeItemComponentAt (screenPosition, *child))
            return found;
    }
    return nullptr;
}

SharedCollectionTreeComponent* CollectionDnDTarget::getCollectionTreeItemComponentFor (const CollectionTreeItem& item,
                                                                                       const juce::Component& parent)
{
    // Rows are matched by the identity of their item, and the search does not go below a row. Null
    // means that no row under parent shows the item.
    if (auto* row = dynamic_cast<const SharedCollectionTreeComponent*> (&parent))
        return row->getTreeItem() == &item ? const_cast<SharedCollectionTreeComponent*> (row) : nullptr;
    for (auto* child : parent.getChildren())
        if (auto* found = getCollectionTreeItemComponentFor (item, *child))
            return found;
    return nullptr;
}

/*
 * Connects a tree row to its collection item and turns changes of the item into calls on the
 * derived row. Value tree changes arrive as updateFromProperty and updateNumChildren, while the
 * item's broadcasters drive the expander and the selection state. In the other direction, the
 * notify methods pass expander and search changes to the item listeners. Dragging paints the
 * selected rows into one image and hands it to the enclosing drag container. The item is held
 * weakly, so methods that use it first check that it still exists.
 */
#include "SharedCollectionTreeComponent.h"

#include "CollectionDnDTarget.h"
#include "CollectionTree.h"
#include "CollectionTreeItem.h"

#include <CollectionConstants.h>

SharedCollectionTreeComponent::SharedCollectionTreeComponent (CollectionTreeItem* item)
    : nameLabel (item != nullptr ? item->getCollectionTree().getProperty (juce::Identifier (CollectionInfoFields::name)).toString() : juce::String(),
                 0x2000004),
      treeItem (item)
{
    if (item != nullptr)
    {
        setName (item->getCollectionTree().getProperty (juce::Identifier (CollectionInfoFields::name)).toString());
        ownerTree = dynamic_cast<CollectionTree*> (item->getOwnerView());
        // A value tree's listeners belong to the handle they were added through, so the listener
        // goes on the member, which lives as long as the row, and not on a temporary copy.
        state = item->getCollectionTree();
        state.addListener (this);
        itemListeners.addIfNotAlreadyThere (item);
        item->opennessBroadcaster.addChangeListener (this);
        item->selectionBroadcaster.addChangeListener (this);
    }

    expandButton.setButtonIcon ("icons/Arrow_Right.svg", true);
    expandButton.setButtonIconHeight (12, ColouredButton::All);
    expandButton.overrideToggleStateIcons ("icons/Collections_Down_Arrow_Icon.svg", "icons/Collections_Right_Arrow_Icon.svg", {});
    expandButton.setClickingTogglesState (true);
    expandButton.overrideContentColour (0x2000013, ColouredButton::All);
    expandButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SharedCollectionTreeComponent::~SharedCollectionTreeComponent()
{
    // The item can go before its row; there is then no broadcaster left to unregister from.
    if (auto* item = getTreeItem())
    {
        item->opennessBroadcaster.removeChangeListener (this);
        item->selectionBroadcaster.removeChangeListener (this);
    }
    state.removeListener (this);
    itemListeners.clear();
}

void SharedCollectionTreeComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* item = getTreeItem();
    if (item == nullptr)
        return;
    // The toggle is set without notification because the item has already changed; a notification
    // would report the same change back as if the user had clicked.
    if (source == &item->opennessBroadcaster)
        expandButton.setToggleState (item->isExpanded(), juce::dontSendNotification);
    else if (source == &item->selectionBroadcaster)
        updateSelectionState();
}

void SharedCollectionTreeComponent::notifyExpandedStateChanged()
{
    // Counting down lets a listener remove itself during its call without another one being
    // skipped.
    for (int i = itemListeners.size(); --i >= 0;)
        itemListeners.getUnchecked (i)->expandedStateChanged (expandButton.getToggleState());
}

void SharedCollectionTreeComponent::setUpIconButton (ColouredButton& button, const juce::String& iconPath, int iconHeight)
{
    button.setButtonIcon (iconPath, true);
    button.overrideContentColour (0x2000057, ColouredButton::Off);
    button.overrideContentColour (0x2000058, ColouredButton::Hover);
    button.setButtonIconHeight (iconHeight, ColouredButton::All);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

CollectionTreeItem* SharedCollectionTreeComponent::getTreeItem() const
{
    return treeItem.get();
}

void SharedCollectionTreeComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A value tree listener also hears changes anywhere below its node, so without this test
    // renaming a nested collection would update this row too.
    if (tree == state)
        updateFromProperty (property.toString());
}

void SharedCollectionTreeComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // Only direct children count: a collection added two levels down reports its own parent here
    // and is ignored.
    if (parent == state)
        updateNumChildren();
}

void SharedCollectionTreeComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == state)
        updateNumChildren();
}

bool SharedCollectionTreeComponent::mouseIsOverRow (const juce::MouseEvent&) const
{
    return isMouseOverOrDragging (true);
}

void SharedCollectionTreeComponent::mouseEnter (const juce::MouseEvent& e)
{
    // An event on the row itself settles the flag. One that comes from a child asks where the
    // pointer is instead, since leaving a button may still mean being over the row.
    hovered = e.eventComponent == this ? true : mouseIsOverRow (e);
    updateHoverState();
}

void SharedCollectionTreeComponent::mouseExit (const juce::MouseEvent& e)
{
    hovered = e.eventComponent == this ? false : mouseIsOverRow (e);
    updateHoverState();
}

void SharedCollectionTreeComponent::mouseDrag (const juce::MouseEvent& e)
{
    // No drag starts from a button, during a name edit, or while the tree is out of browsing mode.
    if (dynamic_cast<juce::Button*> (e.eventComponent) != nullptr || nameLabel.isBeingEdited()
        || (ownerTree != nullptr && ! ownerTree->browsingMode))
        return;

    if (! e.mouseWasDraggedSinceMouseDown())
    {
        updateHoverState();
        return;
    }

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    auto* overlay = ownerTree != nullptr ? ownerTree->getDropTarget() : nullptr;
    // Drag events keep coming while the button is held, so a drag that is running, or was
    // cancelled in the same gesture, must not be started again. Without an overlay only the
    // container can tell.
    if ((overlay != nullptr && overlay->isDragInProgressOrCancelled())
        || (overlay == nullptr && container != nullptr && container->isDragAndDropActive()))
    {
        updateHoverState();
        return;
    }
    auto* item = treeItem.get();
    if (container == nullptr || item == nullptr)
    {
        updateHoverState();
        return;
    }

    const auto dragDescription = item->getDragSourceDescription();
    // Has to come before the snapshots, or the row's controls would be painted into the drag
    // image.
    hideControlsForDragImage();

    juce::Array<CollectionTreeItem*> dragged;
    if (ownerTree != nullptr)
        dragged = ownerTree->getSelectedTreeItemsFor (item);
    else
        dragged.add (item);

    const int n = dragged.size();
    // Each row is shifted 10 right and 20 down from the one before. Three rows of 200 by 30 give a
    // 230 by 150 image with snapshots at (0, 0), (10, 20) and (20, 40). A row without a component
    // is skipped and does not advance k, so it leaves no gap.
    juce::Image image (juce::Image::ARGB, getWidth() + 10 * n, n * (getHeight() + 20), true);
    {
        juce::Graphics g (image);
        int k = 0;
        for (auto* draggedItem : dragged)
        {
            auto* view = draggedItem->getOwnerView();
            auto* row = view != nullptr ? CollectionDnDTarget::getCollectionTreeItemComponentFor (*draggedItem, *view) : nullptr;
            if (row == nullptr)
                continue;
            auto snapshot = row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
            g.drawImageAt (snapshot, 10 * k, 20 * k);
            ++k;
        }
    }
    // Fading the finished stack, not each snapshot, keeps covered rows from showing through opaque
    // ones above them.
    image.multiplyAllAlphas (0.6f);

    container->startDragging (dragDescription, this, juce::ScaledImage (image, 1.0), false, nullptr, &e.source);
    updateHoverState();
}

void SharedCollectionTreeComponent::resetDrag()
{
    if (treeItem.get() == nullptr || ownerTree == nullptr)
        return;
    if (auto* overlay = ownerTree->getDropTarget())
        overlay->getOperationModifiers().resetDragging();
}

// Take an open collection A at depth 2 under its heading, with children B and C, C being what
// getLastItem (false) gives for A. A gets 3, B gets 0 and C gets 12, so the three form one block.
// A closed or childless A gets 15, as does a row whose item is gone.
int SharedCollectionTreeComponent::getCornerFlags (bool wholeBranch) const
{
    auto* item = treeItem.get();
    if (item == nullptr)
        return 15;

    int top = 0;
    const int depth = item->getDepth();
    if (depth <= 2)
    {
        if (! item->isExpanded() || wholeBranch || item->getNumSubItems() == 0)
            return 15;
        top = 3;
    }

    auto* parent = dynamic_cast<CollectionTreeItem*> (item->getParentItem());
    if (parent == nullptr || parent->getDepth() <= 0)
        return top;

    auto* heading = item->getHeadingItem();
    CollectionTreeItem* topLevel = item;
    bool found = true;
    // Climbs to the ancestor directly below the heading. Running out of parents, or reaching depth
    // 2 without meeting the heading, ends the climb with found false, and the bottom corners are
    // then not decided by the block.
    while (topLevel->getParentItem() != heading)
    {
        auto* up = dynamic_cast<CollectionTreeItem*> (topLevel->getParentItem());
        if (up == nullptr || (topLevel->getDepth() < 3))
        {
            found = false;
            break;
        }
        topLevel = up;
    }

    if (found && topLevel->getLastItem (false) == item)
        return 12 | top;

    // Only rows at depth 3 or more get here with wholeBranch set, since shallower ones have
    // returned 15. The frame is rounded at the bottom only if the branch ends where the heading's
    // content ends.
    if (wholeBranch)
        return top | ((heading != nullptr && item->getLastItem (true) == heading->getLastItem (true)) ? 12 : 0);
    return top;
}

void SharedCollectionTreeComponent::notifySearchedStateChanged (bool searched)
{
    // The checked index gives null once a callback has shortened the list below i, and that turn
    // is skipped.
    for (int i = itemListeners.size(); --i >= 0;)
        if (auto* listener = itemListeners[i])
            listener->searchedStateChanged (searched);
}

#pragma once

#include <ColouredButton.h>
#include <ColouredLabel.h>
#include <SettableHelpInfoClient.h>

#include <juce_gui_basics/juce_gui_basics.h>

class CollectionTree;
class CollectionTreeItem;
class CollectionTreeItemListener;

/** The base of the collection tree's rows. It binds a row to its item and
    to the collection's value tree (changes arrive as the three update
    calls), keeps the expander in step with the item's openness, tracks
    hover, starts drags of the selected rows, and tells the look which
    corners of the row background to curve. */
class SharedCollectionTreeComponent : public juce::Component,
                                      public juce::ValueTree::Listener,
                                      public juce::ChangeListener,
                                      public SettableHelpInfoClient
{
public:
    explicit SharedCollectionTreeComponent (CollectionTreeItem* item);
    ~SharedCollectionTreeComponent() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;

    virtual juce::Component* getCustomizePopupFocus() { return this; }
    virtual void updateFromProperty (const juce::String& propertyName) = 0;
    virtual void updateNumChildren() = 0;
    virtual void updateHoverState() = 0;
    /** The item's selection changed. */
    virtual void updateSelectionState() = 0;

    /** The item's openness and selection broadcasts. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void resetDrag();

    /** Corner bits of the row background: 1 top-left, 2 top-right, 4
        bottom-left, 8 bottom-right (15 all), so that a top-level collection
        and its visible descendants draw as one block. wholeBranch asks for
        the frame around the row's whole branch. */
    virtual int getCornerFlags (bool wholeBranch) const;

    /** The row's item; null once the item is gone. */
    CollectionTreeItem* getTreeItem() const;
    CollectionTree* getOwnerTree() const noexcept { return ownerTree; }
    bool isHovered() const noexcept { return hovered; }
    /** Sets the hover flag as the mouse would. */
    void setHovered (bool isOver)
    {
        hovered = isOver;
        updateHoverState();
    }

    /** Tells every item listener of the row, last registered first, that
        the row's collection is now searched or not. */
    void notifySearchedStateChanged (bool searched);

    ColouredLabel nameLabel;
    /** Opens and closes the item; its toggle follows the item's openness.
        Set up here, placed and shown by the rows. */
    ColouredButton expandButton;

protected:
    /** Tells every item listener of the row, last registered first, that
        the expander was toggled. */
    void notifyExpandedStateChanged();
    /** An icon button of the row: its icon, the content colours when off
        and hovered, the icon height and a pointing cursor. */
    static void setUpIconButton (ColouredButton& button, const juce::String& iconPath, int iconHeight);

    juce::WeakReference<CollectionTreeItem> treeItem;
    CollectionTree* ownerTree = nullptr;
    juce::ValueTree state;
    juce::Array<CollectionTreeItemListener*> itemListeners;
    bool hovered = false;

    /** Hides what must not be part of the drag image; collection rows
        override it. */
    virtual void hideControlsForDragImage() {}

private:
    bool mouseIsOverRow (const juce::MouseEvent&) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedCollectionTreeComponent)
    JUCE_DECLARE_NON_COPYABLE (SharedCollectionTreeComponent)
};

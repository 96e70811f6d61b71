#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The drawing of the collection tree's rows and of its drop indicator, in
    the look's own terms: the collections panel measures its rows and hands
    the look these figures; the look knows nothing of the panel. The panel
    finds it by casting its component's look and feel. */
class CollectionTreeLook
{
public:
    /** One row of the tree. */
    struct Row
    {
        int width = 0, height = 0;
        /** False once the row's item has gone. */
        bool hasItem = false;
        /** Collections above the item (0 for a section); -1 for the root. */
        int depth = -1;
        bool selected = false, hovered = false, expanded = false;
        /** A collapsed row with searched children out of sight. */
        bool hiddenSearchedChildren = false;
        /** Rounded corners: 1 top-left, 2 top-right, 4 bottom-left, 8 or more bottom-right. */
        int cornerFlags = 15;
        int itemHeight = 0;
    };

    /** Where a drag would drop, in the indicator's coordinates. */
    struct DropTarget
    {
        bool validDrop = false;
        /** -1 onto the target row, otherwise between rows. */
        int insertIndex = -1;
        bool belowLastRow = false, aboveFirstRow = false;
        /** The target row's top and width (4 when narrower than 5). */
        float targetTop = 0.0f, targetWidth = 4.0f;
        int targetCornerFlags = 15;
        /** The parent row, when there is one on the screen. */
        bool hasParentRow = false;
        float parentTop = 0.0f, parentWidth = 4.0f, parentBranchHeight = 0.0f;
        int parentCornerFlags = 15;
        /** The tree's height and its root's branch height. */
        float treeHeight = 0.0f, rootBranchHeight = 0.0f;
        int itemHeight = 0, depth = 0;
    };

    virtual ~CollectionTreeLook() = default;
    virtual void drawCollectionTreeItem (juce::Graphics&, const Row&, int cornerSize) = 0;
    virtual void drawCollectionDnDTarget (juce::Graphics&, const DropTarget&) = 0;
};

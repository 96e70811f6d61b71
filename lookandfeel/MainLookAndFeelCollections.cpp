// The main look's drawing of the collection tree's rows and drop indicator.
#include "MainLookAndFeel.h"

#include "ColourIds.h"

namespace
{
/** A rounded rectangle whose corners are rounded only where the row's
    corner flags say so (1 top-left, 2 top-right, 4 bottom-left, 8 or more
    bottom-right). */
juce::Path rowShape (juce::Rectangle<float> area, float cornerSize, int flags)
{
    juce::Path path;
    // Flags of 5 round both left corners, and 15 rounds all four.
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerSize, cornerSize,
                              (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, flags >= 8);
    return path;
}

} // namespace

// Selection takes precedence over hover, and a row with neither gets no fill, so what lies behind
// it shows through.
void MainLookAndFeel::drawCollectionTreeItem (juce::Graphics& g, const Row& row, int cornerSize)
{
    if (! row.hasItem || row.depth <= 1) // no parent, or one of the top sections
        return;

    const int w = row.width, h = row.height;
    // Leaves a pixel free above the row and 3 at its right: a 200 x 24 row fills 197 x 23 from y =
    // 1. The jmin calls stop tiny rows from getting negative sizes.
    const int top = juce::jmin (h, 1);
    const juce::Rectangle<float> area (0.0f, (float) top, (float) (w - juce::jmin (w, 3)), (float) (h - top));
    const auto shape = rowShape (area, (float) cornerSize, row.cornerFlags);

    if (row.selected)
    {
        g.setColour (colourOrBlack (ColourIds::shade4));
        g.fillPath (shape);
    }
    else if (row.hovered)
    {
        g.setColour (colourOrBlack (ColourIds::shade2));
        g.fillPath (shape);
    }

    if (row.hiddenSearchedChildren)
    {
        g.setColour (colourOrBlack (ColourIds::selectedItem));
        // The 6 pixel dot is centred on itemHeight, not on the row's full height: an itemHeight of
        // 24 puts it at y 9 to 15.
        g.fillEllipse (8.0f, (float) row.itemHeight * 0.5f - 3.0f, 6.0f, 6.0f);
    }
}

// An insertIndex of -1 outlines the target row itself; other values draw an insertion line, with a
// frame round the parent's branch when the target is deep enough.
void MainLookAndFeel::drawCollectionDnDTarget (juce::Graphics& g, const DropTarget& target)
{
    const float tY = target.targetTop, tW = target.targetWidth;
    const float pY = target.parentTop, pW = target.parentWidth, pB = target.parentBranchHeight;
    const float a = (float) juce::jmax (1, target.itemHeight);
    const auto colour = colourOrBlack (target.validDrop ? ColourIds::dropTargetValid : ColourIds::dropTargetInvalid);
    const juce::PathStrokeType thick (3.0f);

    if (target.insertIndex == -1)
    {
        const auto shape = rowShape ({ 1.0f, tY + 1.0f, tW - 4.0f, a - 1.0f }, 4.0f, target.targetCornerFlags);
        g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
        g.fillPath (shape);
        g.setColour (colour);
        g.strokePath (shape, thick);
        return;
    }

    if (target.hasParentRow && target.depth >= 3)
    {
        // The jmax keeps the frame's height from going below 0 when the branch is shorter than 2.
        const auto frame = rowShape ({ 1.0f, pY + 2.0f, pW - 4.0f, juce::jmax (2.0f, pB) - 2.0f }, 4.0f, target.parentCornerFlags);
        g.setColour (colour.withAlpha ((juce::uint8) 0x03));
        g.fillPath (frame);
        g.setColour (colour);
        g.strokePath (frame, thick);
    }

    // Each level indents by 22: at depth 3 x0 is 74, the circle spans 80 to 88 and the line starts
    // at 88, where the circle ends.
    const float x0 = 22.0f * (float) target.depth + 8.0f;
    // The line lies on the target's bottom edge unless a case below moves it. The order matters:
    // the two tree-end flags are tested before insertIndex 0, which uses the target's top edge.
    float y = tY + a;
    if (target.belowLastRow)
        y = juce::jmin (target.treeHeight, target.rootBranchHeight);
    else if (target.aboveFirstRow)
        y = 1.0f;
    else if (target.insertIndex == 0)
        y = tY;

    g.setColour (colour);
    g.fillEllipse (x0 + 6.0f, y - 4.0f, 8.0f, 8.0f);
    g.drawLine (x0 + 14.0f, y, tW - 3.0f, y, 3.0f);
}

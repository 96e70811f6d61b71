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
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), cornerSize, cornerSize,
                              (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, flags >= 8);
    return path;
}

int depthOf (const CollectionTreeItem& item)
{
    if (item.getStoredDepth() >= 0)
        return item.getStoredDepth();
    if (item.getParentItem() == nullptr)
        return -1;
    int depth = 0;
    for (auto* parent = item.getParentItem(); parent != nullptr; parent = parent->getParentItem())
        if (dynamic_cast<CollectionTreeItem*> (parent) != nullptr)
            ++depth;
    return depth;
}
} // namespace

void MainLookAndFeel::drawCollectionTreeItem (juce::Graphics& g, CollectionTreeItemComponent& row, int cornerSize)
{
    auto* item = row.getItem();
    if (item == nullptr)
        return;
    if (depthOf (*item) <= 1) // no parent, or one of the top sections
        return;

    const int w = row.getWidth(), h = row.getHeight();
    const int top = juce::jmin (h, 1);
    const juce::Rectangle<float> area (0.0f, (float) top, (float) (w - juce::jmin (w, 3)), (float) (h - top));
    const auto shape = rowShape (area, (float) cornerSize, row.getCornerFlags (false));

    if (item->isSelected())
    {
        g.setColour (colourOrBlack (ColourIds::shade4));
        g.fillPath (shape);
    }
    else if (row.isHovered())
    {
        g.setColour (colourOrBlack (ColourIds::shade2));
        g.fillPath (shape);
    }

    if (item->hasHiddenSearchedChildren())
    {
        g.setColour (colourOrBlack (ColourIds::selectedItem));
        g.fillEllipse (8.0f, item->getItemHeight() * 0.5f - 3.0f, 6.0f, 6.0f);
    }
}

void MainLookAndFeel::drawCollectionDnDTarget (juce::Graphics& g, CollectionDnDTarget& indicator,
                                               SharedCollectionTreeComponent* parentRow,
                                               const CollectionDnDTarget::TargetDetails& details, int itemHeight,
                                               int depth)
{
    const auto measure = [&indicator] (juce::Component* component, float& top, float& width) {
        if (component == nullptr)
            return;
        top = (float) indicator.getLocalPoint (component, juce::Point<int>()).y;
        width = (float) component->getWidth();
        if (width < 5.0f)
            width = 4.0f;
    };

    auto* target = details.targetComponent.get();
    float tY = 0.0f, tW = 4.0f;
    measure (target, tY, tW);
    float pY = 0.0f, pW = 4.0f, pB = 0.0f;
    if (parentRow != nullptr)
    {
        measure (parentRow, pY, pW);
        if (auto* parentItemRow = dynamic_cast<CollectionTreeItemComponent*> (parentRow))
            if (auto* parentItem = parentItemRow->getItem())
                pB = (float) parentItem->getBranchHeight();
    }
    const float a = (float) juce::jmax (1, itemHeight);
    const auto colour = colourOrBlack ((details.flags & CollectionDnDTarget::validDrop) != 0 ? ColourIds::dropTargetValid
                                                                                            : ColourIds::dropTargetInvalid);
    const auto cornerFlagsOf = [] (juce::Component* component, bool wholeBranch) {
        auto* row = dynamic_cast<SharedCollectionTreeComponent*> (component);
        return row != nullptr ? row->getCornerFlags (wholeBranch) : 15;
    };
    const juce::PathStrokeType thick (3.0f);

    if (details.insertIndex == -1)
    {
        const auto shape = rowShape ({ 1.0f, tY + 1.0f, tW - 4.0f, a - 1.0f }, 4.0f, cornerFlagsOf (target, false));
        g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
        g.fillPath (shape);
        g.setColour (colour);
        g.strokePath (shape, thick);
        return;
    }

    if (parentRow != nullptr && depth >= 3)
    {
        const auto frame = rowShape ({ 1.0f, pY + 2.0f, pW - 4.0f, juce::jmax (2.0f, pB) - 2.0f }, 4.0f,
                                     parentRow->getCornerFlags (true));
        g.setColour (colour.withAlpha ((juce::uint8) 0x03));
        g.fillPath (frame);
        g.setColour (colour);
        g.strokePath (frame, thick);
    }

    const float x0 = 22.0f * (float) depth + 8.0f;
    float y = tY + a;
    if (details.belowLastRow)
    {
        float treeHeight = 0.0f, rootBranch = 0.0f;
        if (auto* tree = indicator.getCollectionTree())
        {
            treeHeight = (float) tree->getHeight();
            if (auto* root = dynamic_cast<CollectionTreeItem*> (tree->getRootItem()))
                rootBranch = (float) root->getBranchHeight();
            else
                rootBranch = treeHeight;
        }
        y = juce::jmin (treeHeight, rootBranch);
    }
    else if (details.aboveFirstRow)
        y = 1.0f;
    else if (details.insertIndex == 0)
        y = tY;

    g.setColour (colour);
    g.fillEllipse (x0 + 6.0f, y - 4.0f, 8.0f, 8.0f);
    g.drawLine (x0 + 14.0f, y, tW - 3.0f, y, 3.0f);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An item of the collection tree. What the rows' drawing reads of it: its
    stored depth (negative while unset), its selection, its own height, its
    expanded state, its branch height and whether searched collections hide
    below it. */
class CollectionTreeItem : public juce::TreeViewItem
{
public:
    CollectionTreeItem() = default;

    bool mightContainSubItems() override { return getNumSubItems() > 0; }
    int getItemHeight() const override { return itemHeight; }
    void setItemHeight (int newHeight) { itemHeight = newHeight; }

    /** The depth stored when the tree was built; negative when unset. */
    int getStoredDepth() const noexcept { return storedDepth; }
    void setStoredDepth (int depth) noexcept { storedDepth = depth; }

    /** The collection's expanded property (false when absent). */
    bool isExpanded() const noexcept { return expanded; }
    void setExpanded (bool shouldBeExpanded) noexcept { expanded = shouldBeExpanded; }

    /** Whether the collection is itself part of the search scope. */
    bool isSearched() const noexcept { return searched; }
    void setSearched (bool isInScope) noexcept { searched = isInScope; }

    /** True when the item is collapsed, not itself searched, and has searched
        descendants. */
    bool hasHiddenSearchedChildren() const
    {
        return ! isExpanded() && ! searched && hasSearchedDescendants (*this);
    }

    /** The item's pixel height (not counted for the root) plus, while
        expanded, that of all its descendants. */
    int getBranchHeight() const
    {
        int height = getParentItem() != nullptr ? getItemHeight() : 0;
        if (isExpanded() || getParentItem() == nullptr)
            for (int i = 0; i < getNumSubItems(); ++i)
                if (auto* child = dynamic_cast<const CollectionTreeItem*> (getSubItem (i)))
                    height += child->getBranchHeight();
        return height;
    }

private:
    static bool hasSearchedDescendants (const juce::TreeViewItem& item)
    {
        for (int i = 0; i < item.getNumSubItems(); ++i)
            if (auto* child = dynamic_cast<const CollectionTreeItem*> (item.getSubItem (i)))
                if (child->searched || hasSearchedDescendants (*child))
                    return true;
        return false;
    }

    int itemHeight = 28;
    int storedDepth = -1;
    bool expanded = false;
    bool searched = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CollectionTreeItem)
};

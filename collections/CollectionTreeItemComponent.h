#pragma once

#include "CollectionTreeItem.h"
#include "SharedCollectionTreeComponent.h"

/** One row of the collection tree; its look draws its background. */
class CollectionTreeItemComponent : public SharedCollectionTreeComponent
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawCollectionTreeItem (juce::Graphics&, CollectionTreeItemComponent&, int cornerSize) = 0;
    };

    explicit CollectionTreeItemComponent (CollectionTreeItem* treeItem) : item (treeItem) {}

    /** The row's item; null once the item is gone. */
    CollectionTreeItem* getItem() const { return item.get(); }

    /** Set while the mouse is over the row. */
    bool isHovered() const noexcept { return hovered; }
    void setHovered (bool isOver)
    {
        hovered = isOver;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        if (auto* look = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
            look->drawCollectionTreeItem (g, *this, 4);
    }

private:
    juce::WeakReference<CollectionTreeItem> item;
    bool hovered = false;
};

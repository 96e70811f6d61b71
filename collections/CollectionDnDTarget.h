#pragma once

#include "SharedCollectionTreeComponent.h"

/** The drop indicator laid over the collection tree while something is
    dragged over it; its look draws the target row or the insertion mark. */
class CollectionDnDTarget : public juce::Component
{
public:
    /** Where a drag would drop. */
    struct TargetDetails
    {
        int insertIndex = -1;                                  // -1: onto the target row
        juce::WeakReference<juce::Component> targetComponent;  // the row under the drag
        int flags = 0;                                         // validDrop when the drop is allowed
        bool belowLastRow = false;
        bool aboveFirstRow = false;
    };

    static constexpr int validDrop = 0x10;

    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawCollectionDnDTarget (juce::Graphics&, CollectionDnDTarget&,
                                              SharedCollectionTreeComponent* parentRow, const TargetDetails&,
                                              int itemHeight, int depth) = 0;
    };

    /** tree: the tree view the indicator lies over (not owned). */
    explicit CollectionDnDTarget (juce::TreeView* tree) : collectionTree (tree) { setInterceptsMouseClicks (false, false); }

    juce::TreeView* getCollectionTree() const noexcept { return collectionTree; }

    /** What the paint passes on: the current details, the row of the target's
        parent item (may be null), and the target item's height and depth. */
    void setTarget (const TargetDetails& newDetails, SharedCollectionTreeComponent* newParentRow, int newItemHeight,
                    int newDepth)
    {
        details = newDetails;
        parentRow = newParentRow;
        itemHeight = newItemHeight;
        depth = newDepth;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        if (auto* look = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
            look->drawCollectionDnDTarget (g, *this, parentRow.getComponent(), details, itemHeight, depth);
    }

private:
    juce::TreeView* collectionTree;
    TargetDetails details;
    juce::Component::SafePointer<SharedCollectionTreeComponent> parentRow;
    int itemHeight = 0;
    int depth = 0;
};

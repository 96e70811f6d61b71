#pragma once

#include "SharedCollectionTreeComponent.h"

#include <CollectionTreeLook.h>

#include <functional>

class CollectionTreeItem;

/** The drop indicator laid over the collection tree while something is
    dragged over it. It works out the target row and whether the drop goes
    onto it, before it or after it, asks the tree whether that is valid,
    follows the drag source's keys and mouse (copy or move, Escape, cursor,
    auto-scroll, opening a collapsed row the pointer rests on) and paints the
    indicator through the look and feel. */
class CollectionDnDTarget : public juce::Component
{
public:
    /** Where a drag would drop. */
    struct TargetDetails
    {
        int insertIndex = -1;                                 // -1 onto the row, 0 before it, 1 after it
        juce::WeakReference<juce::Component> targetComponent; // the row under the drag
        juce::int64 flags = 0;
        bool belowLastRow = false;
        bool aboveFirstRow = false;
    };

    static constexpr juce::int64 dragging = 0x1;
    static constexpr juce::int64 copy = 0x2;
    static constexpr juce::int64 insert = 0x8;
    static constexpr juce::int64 validDrop = 0x10;
    static constexpr juce::int64 cancelled = 0x40;

    /** Follows the drag source: keys, mouse, cursor and the hover timer. */
    class OperationModifiers : public juce::KeyListener, public juce::MouseListener, public juce::Timer
    {
    public:
        explicit OperationModifiers (CollectionDnDTarget& owner);
        ~OperationModifiers() override;

        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void timerCallback() override;

        void resetDragging();
        void updateCursorState();
        /** Hooks onto the source (again registering does nothing). */
        void attachTo (juce::Component* source, bool includeChildren);
        void detach();

        juce::MouseCursor invalidCursor;

    private:
        CollectionDnDTarget& owner;
        juce::Component::SafePointer<juce::Component> attached;
    };

    /** tree: the tree view the indicator lies over (not owned). */
    explicit CollectionDnDTarget (juce::TreeView* tree);
    ~CollectionDnDTarget() override;

    std::function<bool (const juce::DragAndDropTarget::SourceDetails&, const TargetDetails&)> isValidDragOp;
    std::function<void (const juce::DragAndDropTarget::SourceDetails&, const TargetDetails&)> dragEnded;

    void handleDrag (const juce::DragAndDropTarget::SourceDetails& details);

    /** Paints through the look's CollectionTreeLook, when it has one. */
    void paint (juce::Graphics& g) override;
    void resized() override { repaint(); }
    /** The indicator as the look draws it: the details' target and parent
        rows measured in this component's coordinates. */
    CollectionTreeLook::DropTarget describeDrop (SharedCollectionTreeComponent* parentRow, const TargetDetails& details,
                                                 int itemHeight, int depth) const;

    juce::TreeView* getCollectionTree() const noexcept { return collectionTree; }
    const TargetDetails& getTargetDetails() const noexcept { return targetDetails; }
    TargetDetails& getTargetDetails() noexcept { return targetDetails; }
    const juce::DragAndDropTarget::SourceDetails& getSourceDetails() const noexcept { return sourceDetails; }
    OperationModifiers& getOperationModifiers() noexcept { return *operationModifiers; }

    /** A drag with a target row is in progress, or one was cancelled with
        Escape and not reset yet. */
    bool isDragInProgressOrCancelled() const noexcept { return (targetDetails.flags & (dragging | cancelled)) != 0; }

    /** Sets the copy bit from the modifier keys and the drag kind, and the
        insert bit from the insert index. */
    void recomputeCopy();

    static SharedCollectionTreeComponent* getCollectionTreeItemComponentAt (juce::Point<int> screenPosition, const juce::Component& parent);
    static SharedCollectionTreeComponent* getCollectionTreeItemComponentFor (const CollectionTreeItem& item, const juce::Component& parent);

    /** The modifier keys the copy rule reads; a seam for tests. */
    std::function<juce::ModifierKeys()> currentModifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };
    /** The pointer position in screen coordinates; a seam for tests. */
    std::function<juce::Point<int>()> currentMousePosition = [] {
        return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    };

private:
    juce::TreeView* collectionTree;
    juce::Component* parentRowComponent = nullptr;
    std::unique_ptr<OperationModifiers> operationModifiers;
    TargetDetails targetDetails;
    juce::DragAndDropTarget::SourceDetails sourceDetails { {}, nullptr, {} };

    JUCE_DECLARE_NON_COPYABLE (CollectionDnDTarget)
};

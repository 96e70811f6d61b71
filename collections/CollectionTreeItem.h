#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CollectionTree;

/** What a row reports to its item when the user acts on it. */
class CollectionTreeItemListener
{
public:
    virtual ~CollectionTreeItemListener() = default;
    virtual void searchedStateChanged (bool searched) = 0;
    virtual void expandedStateChanged (bool expanded) = 0;
    virtual void targetedStateChanged (bool targeted) = 0;
    virtual void titleTextChanged (const juce::String& newName) = 0;
};

/** The tree-view item of one collection. It mirrors the collection's value
    tree: child changes rebuild its sub-items, property changes repaint its
    row, and its openness follows the "expanded" property. Only open items
    have sub-items.

    Rows and the panel hold weak references: every rebuild of a branch
    deletes and recreates its items. */
class CollectionTreeItem : public juce::TreeViewItem,
                           public juce::ValueTree::Listener,
                           public CollectionTreeItemListener,
                           public juce::ActionBroadcaster
{
public:
    CollectionTreeItem (const juce::ValueTree& tree, juce::UndoManager& undoManager, int depth, long long parentUniqueId);
    ~CollectionTreeItem() override;

    /** Raised while many collection trees change in one go; child changes
        are then not mirrored until the tree is refreshed. Message thread. */
    static int batchChangeDepth;
    /** The action message that makes the item's row start an inline rename. */
    static const juce::String editTitleTextMessage;

    /** Asks the item's row to start the inline rename. A row that does not
        exist yet (a new collection, whose row the tree makes on a later
        message) starts it when it is made: the request is kept until a row
        takes it. Message thread. */
    void requestRename();
    /** A rename asked for that no row has taken yet. */
    bool renamePending = false;

    juce::ChangeBroadcaster opennessBroadcaster;
    juce::ChangeBroadcaster selectionBroadcaster;

    // juce::TreeViewItem
    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override;
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics&, int, int) override {}
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;

    // CollectionTreeItemListener
    void searchedStateChanged (bool searched) override;
    void expandedStateChanged (bool expanded) override;
    void targetedStateChanged (bool targeted) override;
    void titleTextChanged (const juce::String& newName) override;

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    void refreshSubItems();
    void treeChildrenChanged (const juce::ValueTree& parent);

    void setExpanded (bool shouldBeExpanded, juce::NotificationType = juce::sendNotification);
    bool isExpanded() const;
    bool isSearched() const;
    bool isTarget() const;
    bool isHeading() const;
    bool isLocked() const;
    bool isLocal() const;
    juce::String getWatchedPath() const;
    bool isWatchedFolderCollection() const;
    bool isUserCloudCollection() const;
    bool isSystemCollection() const;
    bool canRename() const;
    bool canChangeIcon() const;
    bool canDelete() const;
    int getAccess() const;

    bool isParentOf (const CollectionTreeItem* other) const;
    CollectionTreeItem* getHeadingItem();
    CollectionTreeItem* getLastItem (bool includeCollapsed);

    juce::String getCollectionId() const;
    juce::Array<juce::String> getCollectionIds() const;
    static void collectIdsFromTree (const juce::ValueTree& tree, juce::Array<juce::String>& collectedIds);
    juce::String getCollectionName() const;

    CollectionTreeItem* getItemMatching (std::function<bool (CollectionTreeItem*)> predicate);
    CollectionTreeItem* getItemById (const juce::String& id);
    CollectionTreeItem* getItemByUniqueId (long long id);
    CollectionTreeItem* getItemByPath (const juce::String& path, const juce::File& folder);
    juce::Array<CollectionTreeItem*> getItemsWithState (std::function<bool (CollectionTreeItem*)> predicate);
    juce::Array<CollectionTreeItem*> getSubItems();

    void setSearchedStates (bool searched, juce::NotificationType = juce::sendNotification);
    static void setSearchedRecursive (juce::ValueTree tree, bool searched);
    void setTargets (const CollectionTreeItem* target);

    bool hasHiddenSearchedChildren() const;
    int getBranchHeight() const;

    void addNewChildCollection();

    /** The number of CollectionTreeItem ancestors (0 root, 1 heading, 2 a
        top-level collection), counted when none was given. */
    int getDepth() const;
    /** The depth given at construction; negative when none was. */
    int getStoredDepth() const noexcept { return depth; }
    long long getUniqueId() const noexcept { return uniqueId; }
    long long getParentUniqueId() const noexcept { return parentUniqueId; }

    juce::ValueTree& getCollectionTree() noexcept { return collectionTree; }
    const juce::ValueTree& getCollectionTree() const noexcept { return collectionTree; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** The owning view as a collection tree; null when it is another view. */
    CollectionTree* getCollectionTreeView() const;

    /** Set on the root item only: watched folders then get no height. */
    bool hideWatchedFolders = false;

private:
    juce::ValueTree collectionTree;
    juce::UndoManager& undoManager;
    int depth;
    long long uniqueId = 0;
    long long parentUniqueId = 0;

    juce::ValueTree topmostTree() const;
    bool topmostIsLoading() const;
    void repaintRow();
    juce::var property (const juce::String& name, const juce::var& fallback) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CollectionTreeItem)
    JUCE_DECLARE_NON_COPYABLE (CollectionTreeItem)
};

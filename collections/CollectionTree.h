#pragma once

#include "CollectionDnDTarget.h"
#include "CollectionTreeItem.h"

#include <collections/CollectionInfo.h>

#include <functional>
#include <string>
#include <unordered_map>

class HoltApiClient;
class SharedCollectionTreeComponent;

/** The tree view of one collection tree: keyboard navigation, multiple
    selection and the search scope it sets (the "searched" property of every
    collection), a lookup cache by id and unique id, and the drop handling.
    Apart from "searched" it changes nothing itself: every user action leaves
    through one of the callbacks, which its owner fills in. */
class CollectionTree : public juce::TreeView, public juce::DragAndDropContainer
{
public:
    explicit CollectionTree (HoltApiClient* apiClient);
    ~CollectionTree() override;

    std::function<void (const juce::String& parentId)> onCollectionAdded;
    std::function<void (juce::int64 uniqueId, juce::String newName)> onCollectionRenamed;
    std::function<void (CollectionInfo target)> onSoundsDropped;
    std::function<void (juce::int64 uniqueId, juce::int64 newParentUniqueId, int index)> onCollectionMoved;
    std::function<void (juce::int64 uniqueId, bool skipConfirmation)> onCollectionRemoved;
    std::function<CollectionInfo (juce::int64 uniqueId, juce::int64 newParentUniqueId, int index, juce::String name)> onCollectionCopied;
    std::function<void (CollectionInfo target, const juce::StringArray& files)> onFilesDropped;
    std::function<void (CollectionTreeItem*)> onRightClick;
    std::function<void (CollectionTreeItem*)> onRescanClicked;
    std::function<void (SharedCollectionTreeComponent* row, const juce::Rectangle<int>& area)> onCustomizeClicked;
    std::function<void()> onSearchChanged;
    std::function<void()> onSelectionChanged;
    std::function<void()> onTargetChanged;
    std::function<void (CollectionTreeItem*)> onCollectionClicked;
    std::function<void (CollectionTreeItem*, juce::ModifierKeys)> onCollectionSelected;

    /** Off in the import panel's picker: rows neither select nor drag, and
        collections below editor access get no rows. */
    bool browsingMode = true;
    /** Watched-folder collections get no height (the import panel's picker). */
    bool hideWatchedFolders = false;
    /** Never sent on by the tree: others send on it to ask for a new search. */
    juce::ChangeBroadcaster searchRequestBroadcaster;

    void setRootTree (CollectionInfo root);
    void initTree();

    bool keyPressed (const juce::KeyPress&) override;
    void selectBasedOnModifiers (juce::TreeViewItem* item, juce::ModifierKeys modifiers);
    void updateFromNewSelection();
    void updateSearchFromNewSelection (juce::ValueTree tree, bool parentSearched, juce::UndoManager* undo);

    void searchAll();
    void unsearchAll();
    void searchSections (const juce::StringArray& sectionNames);
    int getNumUnsearchedItems() const;

    /** The collection with this id, or an invalid tree. Only collections
        under the current root are ever returned. */
    juce::ValueTree getCollectionInfo (const juce::String& id);
    /** The collection with this unique id; 0 is the root. */
    juce::ValueTree getValueTreeByUniqueId (juce::int64 uniqueId);
    void selectAndRevealCollection (const juce::String& id);

    juce::Array<CollectionTreeItem*> getSelectedItems();
    juce::Array<CollectionTreeItem*> getSelectedTreeItems();
    juce::Array<CollectionTreeItem*> getSelectedTreeItemsFor (CollectionTreeItem* item);
    CollectionTreeItem* getCurrentTargetItem();

    // Drops
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override { fileDragMove (files, x, y); }
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override { itemDragMove (details); }
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails& details) override;

    bool isValidDragOp (const SourceDetails& source, const CollectionDnDTarget::TargetDetails& target);
    void dragEnded (const SourceDetails&, const CollectionDnDTarget::TargetDetails&) {}
    void handleDrop (const juce::StringArray& files, const SourceDetails& source);

    using ImageCallback = std::function<void (juce::Image, juce::String, int)>;
    void downloadImage (const juce::String& url, ImageCallback callback);

    CollectionInfo& getRootCollection() noexcept { return rootCollection; }
    bool isInitialised() const noexcept { return initialised; }
    /** Makes the next root count as the first (after a sign-out). */
    void clearInitialised() noexcept { initialised = false; }
    CollectionTreeItem* getRootCollectionItem() const noexcept { return ownedRootItem.get(); }
    CollectionDnDTarget* getDropTarget() const noexcept { return dndTarget.get(); }
    juce::int64 getAnchorUniqueId() const noexcept { return anchorUniqueId; }
    juce::UndoManager& getSearchUndoManager() noexcept { return undoManager; }

    /** Finds collection trees by id and unique id, for the current root
        only. It listens to that root: any removal below it, or a changed id,
        empties the cache, and a new root starts it afresh, so a hit is always
        a tree that still lies under the root shown (never a removed
        collection, nor another user's) without walking up the tree. */
    class CollectionInfoCache : private juce::ValueTree::Listener
    {
    public:
        ~CollectionInfoCache() override;
        /** The root whose trees count; entries of any other root are dropped. */
        void setRoot (const juce::ValueTree& root);
        /** Remembers a tree that lies under the root (others are ignored). */
        void addItem (const juce::String& id, const juce::ValueTree& tree);
        /** The cached tree, or null. */
        const juce::ValueTree* findById (const juce::String& id) const;
        const juce::ValueTree* findByUniqueId (juce::int64 uniqueId) const;
        void clear();

    private:
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { clear(); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
        void valueTreeRedirected (juce::ValueTree&) override { clear(); }

        juce::ValueTree root;
        std::unordered_map<juce::int64, juce::ValueTree> itemsByUniqueId;
        std::unordered_map<juce::String, juce::ValueTree> itemsById;
    };

    /** Records a change of a collection's "searched" value. */
    class SetSearchedAction : public juce::UndoableAction
    {
    public:
        SetSearchedAction (juce::ValueTree tree, bool newValue, bool oldValue);
        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 40; }

    private:
        juce::ValueTree tree;
        bool newValue, oldValue;
    };

private:
    CollectionInfo rootCollection;
    std::unique_ptr<CollectionTreeItem> ownedRootItem;
    std::unique_ptr<CollectionDnDTarget> dndTarget;
    HoltApiClient* apiClient;
    juce::UndoManager* itemUndoManager = nullptr;
    juce::UndoManager undoManager { 30000, 30 };
    juce::UndoManager fallbackItemUndoManager;
    juce::int64 anchorUniqueId = 0;
    bool initialised = false;
    CollectionInfoCache collectionInfoCache;

    std::unordered_map<juce::int64, CollectionTreeItem*> itemsInView() const;
    void updateSearchFromNewSelection (juce::ValueTree tree, bool parentSearched, juce::UndoManager* undo,
                                       const std::unordered_map<juce::int64, CollectionTreeItem*>& items);
    void setDefaultCallbacks();

    JUCE_DECLARE_WEAK_REFERENCEABLE (CollectionTree)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectionTree)
};

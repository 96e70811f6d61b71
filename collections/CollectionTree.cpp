/*
 * Shows a value tree of collections as rows and turns keys, clicks and drops into selection,
 * search scope and callbacks. setRootTree() puts the records under a hidden root item; lookups by
 * id then try a cache first and walk the records on a miss. A changed selection goes through
 * updateFromNewSelection(), which rewrites the searched flags from the selected rows and then
 * fires the search and selection callbacks. Drops are checked by isValidDragOp() and carried out
 * by handleDrop(), which leaves the actual move or copy to a callback. The anchor row of the
 * keyboard is kept as a unique id, not as a pointer, so it can be looked up again after items are
 * rebuilt.
 */
#include "CollectionTree.h"

#include <CollectionConstants.h>
#include <HoltApiClient.h>
#include <OfflineMode.h>
#include <MarlLogger.h>
#include <SearchConstants.h>

namespace
{
const juce::Identifier searchedProperty { CollectionInfoFields::searchedProperty };
const juce::Identifier idProperty { CollectionInfoFields::id };
const juce::Identifier uniqueIdProperty { CollectionInfoFields::uniqueId };
const juce::Identifier nameProperty { CollectionInfoFields::name };

// Gives rootCollection a record of its own from construction on, so that lookups made before the
// first setRootTree() have a tree to walk.
CollectionInfo newRootRecord()
{
    CollectionInfo record { juce::ValueTree (CollectionInfoFields::collectionType) };
    record.initialize();
    return record;
}
} // namespace

// Cache =======================================================================

CollectionTree::CollectionInfoCache::~CollectionInfoCache()
{
    root.removeListener (this);
}

// Setting the same root again keeps the entries. For another root the listener comes off before
// the assignment, because a ValueTree that has listeners reports a redirect when it is assigned.
// An invalid tree as the new root just empties the cache.
void CollectionTree::CollectionInfoCache::setRoot (const juce::ValueTree& newRoot)
{
    if (newRoot == root)
        return;
    root.removeListener (this);
    clear();
    root = newRoot;
    root.addListener (this);
}

void CollectionTree::CollectionInfoCache::addItem (const juce::String& id, const juce::ValueTree& tree)
{
    // Only the root and records below it are accepted: the listener hears id changes inside that
    // tree alone, so an entry from elsewhere could go stale unnoticed.
    if (! root.isValid() || ! (tree == root || tree.isAChildOf (root)))
        return;
    const auto unique = (juce::int64) tree.getProperty (uniqueIdProperty, (juce::int64) 0);
    // A unique id of 0 means "none" here, and records without one would overwrite each other under
    // that key. They are still found by their string id.
    if (unique != 0)
        itemsByUniqueId[unique] = tree;
    itemsById[id] = tree;
}

// The pointer leads into the map and is good only until the next clear(), so callers copy the tree
// out at once.
const juce::ValueTree* CollectionTree::CollectionInfoCache::findById (const juce::String& id) const
{
    const auto found = itemsById.find (id);
    return found != itemsById.end() ? &found->second : nullptr;
}

const juce::ValueTree* CollectionTree::CollectionInfoCache::findByUniqueId (juce::int64 unique) const
{
    const auto found = itemsByUniqueId.find (unique);
    return found != itemsByUniqueId.end() ? &found->second : nullptr;
}

void CollectionTree::CollectionInfoCache::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The callback does not say what the old id was, so the outdated entry cannot be picked out
    // and the whole cache goes. Later lookups fill it again.
    if (property == idProperty || property == uniqueIdProperty)
        clear();
}

void CollectionTree::CollectionInfoCache::clear()
{
    itemsByUniqueId.clear();
    itemsById.clear();
}

// Searched-state history ======================================================

CollectionTree::SetSearchedAction::SetSearchedAction (juce::ValueTree t, bool newSearched, bool oldSearched)
    : tree (std::move (t)), newValue (newSearched), oldValue (oldSearched)
{
}

bool CollectionTree::SetSearchedAction::perform()
{
    // Written without an undo manager, because this action is itself the undo step.
    tree.setProperty (searchedProperty, newValue, nullptr);
    return true;
}

bool CollectionTree::SetSearchedAction::undo()
{
    tree.setProperty (searchedProperty, oldValue, nullptr);
    return true;
}

// Tree ========================================================================

CollectionTree::CollectionTree (HoltApiClient* client)
    : juce::TreeView ("CollectionTree"), rootCollection (newRootRecord()), apiClient (client)
{
    setDefaultCallbacks();
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setIndentSize (0);

    dndTarget = std::make_unique<CollectionDnDTarget> (this);
    addChildComponent (*dndTarget);
    dndTarget->isValidDragOp = [this] (const SourceDetails& source, const CollectionDnDTarget::TargetDetails& target) {
        return isValidDragOp (source, target);
    };
    dndTarget->dragEnded = [this] (const SourceDetails& source, const CollectionDnDTarget::TargetDetails& target) {
        dragEnded (source, target);
    };

    // Must come after setDefaultCallbacks(), since initTree() replaces the empty
    // onCollectionSelected with the one that really selects.
    initTree();
}

CollectionTree::~CollectionTree()
{
    // TreeView holds a plain pointer to its root item and does not own it, so the view lets go of
    // the item before ownedRootItem deletes it.
    setRootItem (nullptr);
    collectionInfoCache.setRoot ({});
    undoManager.clearUndoHistory();
    dndTarget.reset();
    ownedRootItem.reset();
}

// Gives the callbacks empty bodies, so that the code here can call them without checking whether
// an owner has set them.
void CollectionTree::setDefaultCallbacks()
{
    onCollectionAdded = [] (const juce::String&) {};
    onCollectionRenamed = [] (juce::int64, juce::String) {};
    onSoundsDropped = [] (CollectionInfo) {};
    onCollectionMoved = [] (juce::int64, juce::int64, int) {};
    onCollectionRemoved = [] (juce::int64, bool) {};
    onCollectionCopied = [] (juce::int64, juce::int64, int, juce::String) { return CollectionInfo(); };
    onFilesDropped = [] (CollectionInfo, const juce::StringArray&) {};
    onRightClick = [] (CollectionTreeItem*) {};
    onRescanClicked = [] (CollectionTreeItem*) {};
    onCustomizeClicked = [] (SharedCollectionTreeComponent*, const juce::Rectangle<int>&) {};
    onSearchChanged = [] {};
    onSelectionChanged = [] {};
    onTargetChanged = [] {};
    onCollectionClicked = [] (CollectionTreeItem*) {};
    onCollectionSelected = [] (CollectionTreeItem*, juce::ModifierKeys) {};
}

void CollectionTree::initTree()
{
    setDefaultOpenness (false);
    setRootItemVisible (false);
    setMultiSelectEnabled (true);
    // Items are closed by default, and a closed hidden root would show no rows at all. At
    // construction there is no root yet; the first setRootTree() runs this method again with one
    // in place.
    if (auto* root = getRootItem())
        root->setOpen (true);

    onCollectionSelected = [this] (CollectionTreeItem* item, juce::ModifierKeys modifiers) {
        grabKeyboardFocus();
        selectBasedOnModifiers (item, modifiers);
    };
}

void CollectionTree::setRootTree (CollectionInfo root)
{
    itemUndoManager = nullptr; // the records handed in carry none
    // An empty previous user id does not count as a change of user.
    const bool userChanged = rootCollection.userId().isNotEmpty() && rootCollection.userId() != root.userId();

    bool rebuild = true;
    if (ownedRootItem != nullptr)
    {
        // For the same user, a tree whose root already has an id stays as it is and the record
        // handed in is not used. If that root has no id, the existing item is kept too, but is
        // attached again below.
        if (rootCollection.collectionId().isNotEmpty() && ! userChanged)
        {
            if (! initialised)
                initTree();
            initialised = true;
            return;
        }
        if (! userChanged)
            rebuild = false;
    }

    if (rebuild)
    {
        // The view releases the old item here, before the assignment to ownedRootItem deletes it.
        setRootItem (nullptr);
        // A new root: entries of the previous trees (another user's, or
        // removed ones) must never be found again.
        collectionInfoCache.setRoot ({});
        // The anchor belongs to the old rows; kept, it could match an unrelated row in the new
        // tree.
        anchorUniqueId = 0;
        ownedRootItem = std::make_unique<CollectionTreeItem> (root.getTree(),
                                                              itemUndoManager != nullptr ? *itemUndoManager : fallbackItemUndoManager, 0, 0);
        ownedRootItem->hideWatchedFolders = hideWatchedFolders;
    }

    // Taken from the item and not from the parameter, because without a rebuild the item still
    // holds the earlier records.
    const auto newRootTree = ownedRootItem->getCollectionTree();
    collectionInfoCache.setRoot (newRootTree);
    rootCollection = CollectionInfo (newRootTree);
    setRootItem (ownedRootItem.get());
    // The root is hidden: its sections show only while it is open.
    if (rebuild && initialised)
        ownedRootItem->setOpen (true);

    if (! initialised)
        initTree();
    initialised = true;
}

// Keyboard ====================================================================

bool CollectionTree::keyPressed (const juce::KeyPress& key)
{
    CollectionTreeItem* anchor = ownedRootItem != nullptr ? ownedRootItem->getItemMatching ([this] (CollectionTreeItem* item) {
        return item->getUniqueId() == anchorUniqueId;
    })
                                                          : nullptr;
    // the hidden root is not a row
    if (anchor == ownedRootItem.get() && ! isRootItemVisible())
        anchor = nullptr;
    const int anchorRow = anchor != nullptr ? anchor->getRowNumberInTree() : -1;
    const int rows = getNumRowsInTree();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // Without an anchor, up starts at the last row and down at the first. With 10 rows and no
        // anchor, up gives 9 and down gives 0; from row 9, down stays at 9. In an empty tree down
        // gives -1, which the check below turns into no item.
        int target;
        if (code == juce::KeyPress::upKey)
            target = juce::jmax (0, (anchorRow >= 0 ? anchorRow : rows) - 1);
        else
            target = juce::jmin (rows - 1, anchorRow >= 0 ? anchorRow + 1 : 0);

        if (auto* item = target >= 0 ? getItemOnRow (target) : nullptr)
        {
            selectBasedOnModifiers (item, key.getModifiers());
            if (anchor != nullptr)
                scrollToKeepItemVisible (anchor);
        }
        return true;
    }
    // Left, right and delete act on the anchor row alone, however many rows are selected. Without
    // an anchor they do nothing but still count as handled.
    if (code == juce::KeyPress::leftKey)
    {
        if (anchor != nullptr)
            anchor->setExpanded (false);
        return true;
    }
    if (code == juce::KeyPress::rightKey)
    {
        if (anchor != nullptr)
            anchor->setExpanded (true);
        return true;
    }
    if (code == juce::KeyPress::deleteKey)
    {
        // The tree only reports the wish to delete; the record and its row are left alone here.
        if (anchor != nullptr)
            onCollectionRemoved (anchor->getUniqueId(), false);
        return true;
    }
    if (code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey)
    {
        auto& bar = getViewport()->getVerticalScrollBar();
        if (code == juce::KeyPress::homeKey)
            bar.scrollToTop();
        else
            bar.scrollToBottom();
        return true;
    }
    if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        getViewport()->getVerticalScrollBar().moveScrollbarInPages (code == juce::KeyPress::pageUpKey ? -1 : 1);
        return true;
    }
    if (key.getModifiers().isCommandDown() && (code == 'A' || code == 'a'))
    {
        searchAll();
        return true;
    }
    if (key.getModifiers().isCommandDown() && (code == 'D' || code == 'd'))
    {
        unsearchAll();
        return true;
    }
    return false;
}

// Selection and search scope ==================================================

void CollectionTree::selectBasedOnModifiers (juce::TreeViewItem* treeItem, juce::ModifierKeys modifiers)
{
    auto* item = dynamic_cast<CollectionTreeItem*> (treeItem);
    if (item == nullptr)
        return;

    // Offline, only local collections and headings can be selected. The return comes before the
    // anchor is set, so a refused click does not move the keyboard position either.
    if (OfflineMode::isOffline() && ! item->isLocal() && ! item->isHeading())
        return;

    anchorUniqueId = item->getUniqueId();

    // Shift adds the rows between the present selection and the clicked row, without deselecting
    // any. With rows 3 to 5 selected, a click on 8 covers 5 to 8, and a click on 1 covers 1 to 3.
    // The smaller and larger row numbers are taken, so the order in which the selected items are
    // listed does not matter.
    if (modifiers.isShiftDown() && getNumSelectedItems() > 0)
    {
        const int first = getSelectedItem (0)->getRowNumberInTree();
        const int last = getSelectedItem (getNumSelectedItems() - 1)->getRowNumberInTree();
        const int lo = juce::jmin (first, last), hi = juce::jmax (first, last);
        const int r = item->getRowNumberInTree();
        const int from = r >= hi ? hi : juce::jmin (r, lo);
        const int to = r >= hi ? r : juce::jmax (r, lo);
        for (int row = from; row <= to; ++row)
        {
            if (auto* rowItem = getItemOnRow (row))
                rowItem->setSelected (true, false, juce::sendNotification);
            updateFromNewSelection();
        }
        return;
    }

    // Command toggles the one row and keeps the others; a plain click makes it the only selected
    // row. The flags are updated afterwards because they are read from the items' selected state.
    if (modifiers.isCommandDown())
        item->setSelected (! item->isSelected(), false, juce::sendNotification);
    else
        item->setSelected (true, true, juce::sendNotification);
    updateFromNewSelection();
}

// Maps unique ids to the items that exist at the moment, the hidden root included. It is built
// once per update and handed down the recursion, which saves a search through the items for each
// record. If two items share an id, the first one visited stays.
std::unordered_map<juce::int64, CollectionTreeItem*> CollectionTree::itemsInView() const
{
    std::unordered_map<juce::int64, CollectionTreeItem*> items;
    if (ownedRootItem == nullptr)
        return items;
    std::function<void (CollectionTreeItem*)> visit = [&] (CollectionTreeItem* item) {
        items.emplace (item->getUniqueId(), item);
        for (int i = 0; i < item->getNumSubItems(); ++i)
            if (auto* sub = dynamic_cast<CollectionTreeItem*> (item->getSubItem (i)))
                visit (sub);
    };
    visit (ownedRootItem.get());
    return items;
}

void CollectionTree::updateFromNewSelection()
{
    const int selected = getRootItem() != nullptr ? getNumSelectedItems() : 0;

    // With nothing selected the searched flags stay as they are, so searchAll(), unsearchAll() and
    // searchSections() can set them on their own afterwards.
    if (selected == 0)
        undoManager.clearUndoHistory();
    else
    {
        const auto items = itemsInView();
        // Only the first single selection after an empty history is recorded. Selecting A and then
        // adding B records the step for A alone, so undoing it brings back the flags from before
        // the selection began, not those in between.
        if (selected == 1 && ! undoManager.canUndo() && undoManager.getNumActionsInCurrentTransaction() == 0)
        {
            undoManager.beginNewTransaction();
            updateSearchFromNewSelection (rootCollection.getTree(), false, &undoManager, items);
        }
        else
            updateSearchFromNewSelection (rootCollection.getTree(), false, nullptr, items);
    }

    onSearchChanged();
    onSelectionChanged();
}

void CollectionTree::updateSearchFromNewSelection (juce::ValueTree tree, bool parentSearched, juce::UndoManager* undo)
{
    updateSearchFromNewSelection (std::move (tree), parentSearched, undo, itemsInView());
}

// A record is searched if its own item or an ancestor's is selected. With only A selected, A and
// everything below it get true, and A's siblings get false. A record that has no item in the map
// counts as not selected and depends on its ancestors.
void CollectionTree::updateSearchFromNewSelection (juce::ValueTree tree, bool parentSearched, juce::UndoManager* undo,
                                                   const std::unordered_map<juce::int64, CollectionTreeItem*>& items)
{
    const auto unique = (juce::int64) tree.getProperty (uniqueIdProperty, (juce::int64) 0);
    const auto found = items.find (unique);
    const bool value = parentSearched || (found != items.end() && found->second->isSelected());

    // A record without the flag counts as searched, so undoing writes true to it. The undo manager
    // takes ownership of the action.
    if (undo != nullptr)
        undo->perform (new SetSearchedAction (tree, value, (bool) tree.getProperty (searchedProperty, true)));
    else
        tree.setProperty (searchedProperty, value, nullptr);

    for (auto child : tree)
        updateSearchFromNewSelection (child, value, undo, items);
}

void CollectionTree::searchAll()
{
    // Once the selection is cleared, updateFromNewSelection() only drops the undo history and
    // fires the callbacks. The flags are then set through the root item.
    clearSelectedItems();
    updateFromNewSelection();
    if (ownedRootItem != nullptr)
        ownedRootItem->setSearchedStates (true);
}

void CollectionTree::unsearchAll()
{
    clearSelectedItems();
    updateFromNewSelection();
    if (ownedRootItem != nullptr)
        ownedRootItem->setSearchedStates (false);
}

void CollectionTree::searchSections (const juce::StringArray& sectionNames)
{
    clearSelectedItems();
    updateFromNewSelection();
    for (auto section : rootCollection.getTree())
    {
        // The lookup has to give a direct child of the root, or the section from the loop is used.
        // A section without a unique id shows why: looking up 0 returns the root itself, whose
        // parent is not the root tree.
        auto tree = getValueTreeByUniqueId ((juce::int64) section.getProperty (uniqueIdProperty, (juce::int64) 0));
        if (! tree.isValid() || tree.getParent() != rootCollection.getTree())
            tree = section;
        // Sections are matched by name, and those not listed are switched off together with all
        // their children.
        CollectionTreeItem::setSearchedRecursive (tree, sectionNames.contains (tree.getProperty (nameProperty).toString()));
    }
    onSearchChanged();
}

int CollectionTree::getNumUnsearchedItems() const
{
    return rootCollection.getUnsearchedCollections().size();
}

// Lookups =====================================================================

juce::ValueTree CollectionTree::getCollectionInfo (const juce::String& id)
{
    if (const auto* hit = collectionInfoCache.findById (id))
        return *hit;

    // A miss is not remembered, so a record added later is found by the next call. An unknown id
    // gives an invalid tree.
    auto found = rootCollection.getChildCollectionById (id);
    if (found.isValid())
        collectionInfoCache.addItem (id, found.getTree());
    return found.getTree();
}

juce::ValueTree CollectionTree::getValueTreeByUniqueId (juce::int64 unique)
{
    // 0 stands for the root, which the cache does not store under that number.
    if (unique == 0)
        return ownedRootItem != nullptr ? ownedRootItem->getCollectionTree() : juce::ValueTree();

    if (const auto* hit = collectionInfoCache.findByUniqueId (unique))
        return *hit;

    // Stores the record under its string id as well, so the next lookup by either id is a hit.
    auto found = rootCollection.getChildCollectionByUniqueId (unique);
    if (found.isValid())
        collectionInfoCache.addItem (found.collectionId(), found.getTree());
    return found.getTree();
}

void CollectionTree::selectAndRevealCollection (const juce::String& id)
{
    if (ownedRootItem == nullptr)
        return;
    auto tree = (id.isEmpty() || id == CollectionInfoConstants::sectionIdRoot) ? ownedRootItem->getCollectionTree()
                                                                               : getCollectionInfo (id);
    if (! tree.isValid())
        return;

    // Each parent goes in at the front, so the list runs from the outermost ancestor inwards: for
    // a collection in B, which lies in A, A comes before B. Rows are then opened from the top
    // down, and the collection's own item is looked up only when its ancestors are open.
    juce::StringArray ancestors;
    for (auto parent = tree.getParent(); parent.isValid(); parent = parent.getParent())
    {
        const auto parentId = parent.getProperty (juce::Identifier (CollectionInfoFields::id)).toString();
        if (parentId.isNotEmpty())
            ancestors.insert (0, parentId);
    }
    for (const auto& ancestorId : ancestors)
        if (auto* item = ownedRootItem->getItemById (ancestorId))
            item->setExpanded (true);

    if (auto* item = ownedRootItem->getItemById (id))
    {
        grabKeyboardFocus();
        item->setSelected (true, true, juce::sendNotification);
        updateFromNewSelection();
        scrollToKeepItemVisible (item);
    }
}

// The hidden root is left out, even if it is selected.
juce::Array<CollectionTreeItem*> CollectionTree::getSelectedItems()
{
    juce::Array<CollectionTreeItem*> items;
    for (int i = 0; i < getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<CollectionTreeItem*> (getSelectedItem (i)))
            if (item != ownedRootItem.get())
                items.add (item);
    return items;
}

juce::Array<CollectionTreeItem*> CollectionTree::getSelectedTreeItems()
{
    return getSelectedItems();
}

juce::Array<CollectionTreeItem*> CollectionTree::getSelectedTreeItemsFor (CollectionTreeItem* item)
{
    if (item == nullptr)
        return {};
    // A row outside the selection acts alone: dragging C while A and B are selected moves only C,
    // whereas dragging A takes B along.
    if (! item->isSelected() || ! isMultiSelectEnabled())
        return { item };
    return getSelectedTreeItems();
}

CollectionTreeItem* CollectionTree::getCurrentTargetItem()
{
    if (ownedRootItem == nullptr)
        return nullptr;
    return ownedRootItem->getItemMatching ([] (CollectionTreeItem* item) { return item->isTarget(); });
}

void CollectionTree::downloadImage (const juce::String& url, ImageCallback callback)
{
    // The request runs later from the message queue, and the tree may have been deleted by then.
    // In that case, or without an API client, the callback is not called.
    juce::WeakReference<CollectionTree> self (this);
    juce::MessageManager::callAsync ([self, url, callback] {
        if (self == nullptr || self->apiClient == nullptr)
            return;
        self->apiClient->getArtwork (url, [callback] (juce::Image image, juce::String path, auto status) {
            callback (image, path, (int) status);
        });
    });
}

// Drops ========================================================================

namespace
{
// The description of a drag tells its kind. The one for files is put in by the file drag methods
// below, so files pass through the same target and validity checks as rows and sounds.
const juce::String rowsDescription { "CollectionTreeItem" };
const juce::String soundsDescription { "ResultsComponent" };
const juce::String filesDescription { "ExternalFiles" };

juce::String sectionOf (CollectionTreeItem* item)
{
    auto* heading = item != nullptr ? item->getHeadingItem() : nullptr;
    return heading != nullptr ? heading->getCollectionId() : juce::String();
}

CollectionTreeItem* parentOf (CollectionTreeItem* item)
{
    return item != nullptr ? dynamic_cast<CollectionTreeItem*> (item->getParentItem()) : nullptr;
}

CollectionTreeItem* itemOfTarget (const CollectionDnDTarget::TargetDetails& target)
{
    auto* row = dynamic_cast<SharedCollectionTreeComponent*> (target.targetComponent.get());
    return row != nullptr ? row->getTreeItem() : nullptr;
}

CollectionTreeItem* itemOfSource (const juce::DragAndDropTarget::SourceDetails& source)
{
    auto* row = dynamic_cast<SharedCollectionTreeComponent*> (source.sourceComponent.get());
    return row != nullptr ? row->getTreeItem() : nullptr;
}
} // namespace

bool CollectionTree::isInterestedInFileDrag (const juce::StringArray&)
{
    // Files are accepted over the whole tree; whether a certain row may take them is decided in
    // isValidDragOp().
    return true;
}

void CollectionTree::fileDragMove (const juce::StringArray&, int x, int y)
{
    dndTarget->handleDrag (SourceDetails (filesDescription, nullptr, { x, y }));
}

void CollectionTree::fileDragExit (const juce::StringArray&)
{
    dndTarget->setVisible (false);
    dndTarget->dragEnded (dndTarget->getSourceDetails(), dndTarget->getTargetDetails());
}

void CollectionTree::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The drop comes first because handleDrop() still needs the target found by the last drag
    // move, and fileDragExit() ends the drag.
    handleDrop (files, SourceDetails (filesDescription, nullptr, { x, y }));
    fileDragExit (files);
}

bool CollectionTree::isInterestedInDragSource (const SourceDetails& details)
{
    const auto d = details.description.toString();
    return d == rowsDescription || d == soundsDescription || d == filesDescription;
}

void CollectionTree::itemDragMove (const SourceDetails& details)
{
    dndTarget->handleDrag (details);
}

void CollectionTree::itemDropped (const SourceDetails& details)
{
    handleDrop ({}, details);
}

bool CollectionTree::isValidDragOp (const SourceDetails& source, const CollectionDnDTarget::TargetDetails& target)
{
    const auto description = source.description.toString();
    if (! isInterestedInDragSource (source))
        return false;
    auto* t = itemOfTarget (target);
    if (t == nullptr)
        return false;

    const bool between = (target.flags & CollectionDnDTarget::insert) != 0;
    const bool copying = (target.flags & CollectionDnDTarget::copy) != 0;

    // Sounds and files go onto a collection, not between rows, and only onto an unlocked user
    // cloud or system collection that is not a watched folder.
    if (description != rowsDescription)
        return ! between && ! t->isWatchedFolderCollection() && ! t->isLocked() && (t->isUserCloudCollection() || t->isSystemCollection());

    auto* sourceItem = itemOfSource (source);
    const auto dragged = getSelectedTreeItemsFor (sourceItem);
    if (dragged.isEmpty())
        return false;

    // The parent that would receive the rows in an insertion between rows.
    auto* p = t->getDepth() == 2 ? t->getHeadingItem() : parentOf (t);
    const auto betweenRows = [&] (CollectionTreeItem* z) {
        if (! z->isWatchedFolderCollection() && t->isWatchedFolderCollection() && parentOf (z) != parentOf (t))
            return false;
        if (p == nullptr || p->getAccess() < 2)
            return false;
        // Headings and other rows do not mix: a heading can only be inserted at the top level, any
        // other row only below a heading.
        if (! z->isHeading() && p->getDepth() <= 0)
            return false;
        if (z->isHeading() && p->getDepth() > 0)
            return false;
        if (z->getAccess() <= 1 && sourceItem != nullptr && sourceItem->getDepth() != t->getDepth())
            return false;
        const auto zSection = sectionOf (z);
        if (zSection == CollectionInfoConstants::sectionIdCollections && ! z->isLocal() && ! z->isHeading()
            && z->getHeadingItem() != t->getHeadingItem())
            return false;
        // Of the non-local rows in the store section only headings can be inserted between rows,
        // and a heading next to itself only as a copy.
        const bool storeCloud = zSection == CollectionInfoConstants::sectionIdStore && ! z->isLocal();
        if (storeCloud && (! z->isHeading() || (z == t && ! copying)))
            return false;
        if (! storeCloud && z == t && ! copying)
            return false;
        if (z->isLocked() && copying)
            return false;
        // A collection inserted below itself would cut its branch off from the tree.
        if (z->isParentOf (t))
            return false;
        // Rows stay within their section, but rows with the same parent pass even if their
        // sections differ.
        return zSection == sectionOf (t) || parentOf (z) == parentOf (t);
    };

    // One refused row refuses the whole drag. A drop onto a row, the last case below, needs access
    // of at least 2 on that row; the row's own children can be copied onto it but not moved, since
    // they are there already.
    for (auto* z : dragged)
    {
        bool ok;
        if (z->isWatchedFolderCollection())
        {
            // Watched folders can only be inserted between rows. One directly in the system
            // section may go anywhere betweenRows() allows outside the user collections; the
            // others only change places among rows with the same parent.
            if (z->getDepth() == 2 && sectionOf (z) == CollectionInfoConstants::sectionIdSystem)
                ok = sectionOf (t) != CollectionInfoConstants::sectionIdCollections && between && betweenRows (z);
            else
                ok = between && parentOf (z) == parentOf (t) && betweenRows (z);
        }
        else if (between)
            ok = betweenRows (z);
        else
            ok = ! (t->isWatchedFolderCollection() || z == t || z->isHeading() || t->getAccess() < 2 || z->isLocked() || z->isParentOf (t)
                    || (t->isParentOf (z) && ! copying));
        if (! ok)
            return false;
    }
    return true;
}

void CollectionTree::handleDrop (const juce::StringArray& files, const SourceDetails& source)
{
    const auto target = dndTarget->getTargetDetails();
    const auto description = source.description.toString();
    auto* sourceItem = itemOfSource (source);
    auto* t = itemOfTarget (target);
    const bool known = sourceItem != nullptr || description == soundsDescription || description == filesDescription;
    // The drop is checked again here, independently of what was shown during the drag.
    if ((target.flags & CollectionDnDTarget::cancelled) != 0 || ! known || t == nullptr || ! isValidDragOp (source, target))
    {
        MarlLogger::getInstance().logWarning ("CollectionTree::handleDrop:", "Invalid drag Operation!");
        return;
    }

    if (sourceItem != nullptr && description == rowsDescription)
    {
        CollectionTreeItem* p;
        int index;
        // An insertIndex of -1 means the drop is on the row itself, and the collections are
        // appended to its children. Otherwise the value is an offset from the row's own position:
        // for row 2 of its parent, 0 inserts before it and 1 after it.
        if (target.insertIndex == -1)
        {
            p = t;
            index = t->getNumSubItems();
        }
        else
        {
            p = parentOf (t);
            if (p == nullptr)
                return;
            index = t->getIndexInParent() + target.insertIndex;
        }

        // Trees are collected instead of items because the callbacks below may change the records
        // and cause rows to be rebuilt, which would leave item pointers dangling. A ValueTree
        // keeps its record alive.
        juce::Array<juce::ValueTree> draggedTrees;
        for (auto* item : getSelectedTreeItemsFor (sourceItem))
            draggedTrees.add (item->getCollectionTree());
        const bool sourceWasSelected = sourceItem->isSelected();
        const auto parentTree = p->getCollectionTree();
        const auto parentUniqueId = (juce::int64) parentTree.getProperty (uniqueIdProperty, (juce::int64) 0);
        const bool copying = (target.flags & CollectionDnDTarget::copy) != 0;

        std::unique_ptr<juce::XmlElement> openness;
        if (! draggedTrees.isEmpty() && ownedRootItem != nullptr)
            openness = ownedRootItem->getOpennessState();

        for (auto z : draggedTrees)
        {
            // Skips records that have lost their parent in the meantime, and those that would end
            // up inside themselves.
            if (! z.getParent().isValid() || z == parentTree || parentTree.isAChildOf (z))
                continue;
            // Moving a row down within its parent shifts the rows after it up by one. With A, B,
            // C, D, dragging A and B before D starts at index 3: A goes to 2, the index returns to
            // 3, and B also goes to 2, which gives C, A, B, D.
            if (z.getParent() == parentTree && z.getParent().indexOf (z) < index)
                --index;
            const auto zUnique = (juce::int64) z.getProperty (uniqueIdProperty, (juce::int64) 0);
            if (! copying)
                onCollectionMoved (zUnique, parentUniqueId, index);
            else
                onCollectionCopied (zUnique, parentUniqueId, index, z.getProperty (nameProperty).toString());
            ++index;
        }

        if (openness != nullptr && ownedRootItem != nullptr)
            ownedRootItem->restoreOpennessState (*openness);

        // The items are looked up again by unique id, since the rows may be new ones. No
        // notification is sent, so restoring the selection does not start another search update.
        if (sourceWasSelected && ownedRootItem != nullptr)
            for (const auto& z : draggedTrees)
            {
                const auto u = (juce::int64) z.getProperty (uniqueIdProperty, (juce::int64) 0);
                if (auto* item = ownedRootItem->getItemMatching ([u] (CollectionTreeItem* i) { return i->getUniqueId() == u; }))
                    item->setSelected (true, false, juce::dontSendNotification);
            }
        return;
    }

    // Sounds and files go to the target row itself, since isValidDragOp() refuses them between
    // rows.
    if (description == soundsDescription)
        onSoundsDropped (CollectionInfo (t->getCollectionTree()));
    else if (description == filesDescription)
        onFilesDropped (CollectionInfo (t->getCollectionTree()), files);
}

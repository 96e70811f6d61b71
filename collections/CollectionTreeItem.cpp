/*
 * Presents a collection's value tree as a row in the tree view, with one item for each child
 * collection shown below it. Open, searched and targeted states live as properties in the value
 * tree, so they outlast the row items, which are deleted and built anew whenever a row closes or
 * its children change. Changes to the value tree arrive through the listener methods and end in a
 * repaint or in refreshSubItems. What the user does on a row goes out through the callbacks of the
 * owning CollectionTree. Lookups of items see just the rows built so far, while searched flags and
 * ids are handled on the value tree itself.
 */
#include "CollectionTreeItem.h"

#include "CollectionSectionComponent.h"
#include "CollectionTree.h"
#include "CollectionTreeItemComponent.h"

#include <CollectionConstants.h>
#include <OfflineMode.h>
#include <SearchConstants.h>
#include <collections/CollectionInfo.h>

#include <map>

// Shared by all items. While it is above zero, treeChildrenChanged returns at once, so child
// changes made in that time rebuild no rows and the rows need a refresh afterwards.
int CollectionTreeItem::batchChangeDepth = 0;
const juce::String CollectionTreeItem::editTitleTextMessage { "edit title text" };

namespace
{
namespace F = CollectionInfoFields;

const juce::Identifier idProperty { F::id };
const juce::Identifier uniqueIdProperty { F::uniqueId };
const juce::Identifier expandedProperty { F::expandedProperty };
const juce::Identifier searchedProperty { F::searchedProperty };
const juce::Identifier targetedProperty { F::targetedProperty };
const juce::Identifier loadingProperty { F::isLoading };

/** The open state of every item below `item`, by unique name. */
void saveOpenness (const juce::TreeViewItem& item, std::map<juce::String, bool>& states)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* sub = item.getSubItem (i);
        // The unique name is the collection's unique id as text, so a state saved here finds the
        // new item that stands for the same collection after a rebuild.
        states[sub->getUniqueName()] = sub->isOpen();
        saveOpenness (*sub, states);
    }
}

/** Gives the items below `item` whose names were saved their old state
    again; items that were not there before keep theirs. */
void restoreOpenness (juce::TreeViewItem& item, const std::map<juce::String, bool>& states)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<CollectionTreeItem*> (item.getSubItem (i));
        if (sub == nullptr)
            continue;
        const auto found = states.find (sub->getUniqueName());
        if (found != states.end() && sub->isOpen() != found->second)
            sub->setExpanded (found->second);
        // Comes after setExpanded, because opening a row builds its sub-items at once and they
        // must exist before their own states can be restored.
        restoreOpenness (*sub, states);
    }
}

bool anyDescendantSearched (const juce::ValueTree& tree)
{
    // The tree passed in is not tested itself. A child without the property counts as searched,
    // the same default as in isSearched.
    for (const auto& child : tree)
        if ((bool) child.getProperty (searchedProperty, true) || anyDescendantSearched (child))
            return true;
    return false;
}
} // namespace

// A negative depth means "not given" and makes getDepth count the parents instead. A tree without
// a unique id gets 0.
CollectionTreeItem::CollectionTreeItem (const juce::ValueTree& tree, juce::UndoManager& um, int itemDepth, long long parentId)
    : collectionTree (tree), undoManager (um), depth (itemDepth), parentUniqueId (parentId)
{
    uniqueId = (juce::int64) collectionTree.getProperty (uniqueIdProperty, (juce::int64) 0);
    collectionTree.addListener (this);
}

CollectionTreeItem::~CollectionTreeItem()
{
    // Stops listening first, so that no change to the value tree can reach an item that is being
    // taken apart.
    collectionTree.removeListener (this);
    clearSubItems();
    masterReference.clear();
}

juce::var CollectionTreeItem::property (const juce::String& name, const juce::var& fallback) const
{
    return collectionTree.getProperty (juce::Identifier (name), fallback);
}

CollectionTree* CollectionTreeItem::getCollectionTreeView() const
{
    return dynamic_cast<CollectionTree*> (getOwnerView());
}

// Without a stored depth, counts the CollectionTreeItem parents: an item with no parent is 0, the
// headings below it 1, their collections 2.
int CollectionTreeItem::getDepth() const
{
    if (depth >= 0)
        return depth;
    int counted = 0;
    for (auto* parent = getParentItem(); parent != nullptr; parent = parent->getParentItem())
        if (dynamic_cast<CollectionTreeItem*> (parent) != nullptr)
            ++counted;
    return counted;
}

// Tree-view item ==============================================================

bool CollectionTreeItem::mightContainSubItems()
{
    // Asks the value tree, not the sub-items, since a closed row has had its items cleared and
    // must still offer to open.
    return collectionTree.getNumChildren() > 0;
}

juce::String CollectionTreeItem::getUniqueName() const
{
    return juce::String (uniqueId);
}

int CollectionTreeItem::getItemHeight() const
{
    // The flag is read from the root item, so setting it there covers all rows. A height of 0
    // hides the row but keeps its item in the tree.
    if (isWatchedFolderCollection())
        if (auto* view = getOwnerView())
            if (auto* root = dynamic_cast<CollectionTreeItem*> (view->getRootItem()))
                if (root->hideWatchedFolders)
                    return 0;

    if (depth < 0 && getParentItem() == nullptr)
        return 0;
    const int d = getDepth();
    // The root takes no space, a heading at depth 1 takes 58 and deeper rows take 41.
    return d == 0 ? 0 : (d == 1 ? 58 : 41);
}

void CollectionTreeItem::itemOpennessChanged (bool isNowOpen)
{
    // The two differ when the view itself opened or closed the row; the property is then brought
    // into line. If setExpanded caused the change, the property is already written and nothing is
    // repeated.
    if (isNowOpen != isExpanded())
        setExpanded (isNowOpen);

    if (isNowOpen)
        refreshSubItems();
    else
        clearSubItems();

    opennessBroadcaster.sendChangeMessage();
}

void CollectionTreeItem::requestRename()
{
    // The message reaches just the listeners registered now, so the request is also kept as a flag
    // on the item.
    renamePending = true;
    sendActionMessage (editTitleTextMessage);
}

std::unique_ptr<juce::Component> CollectionTreeItem::createItemComponent()
{
    // The indent belongs to the whole view; with 0, rows at every depth start at the same left
    // edge.
    if (auto* view = getOwnerView())
        view->setIndentSize (0);

    if (isHeading())
        return std::make_unique<CollectionSectionComponent> (this);
    return std::make_unique<CollectionTreeItemComponent> (this);
}

void CollectionTreeItem::itemSelectionChanged (bool)
{
    selectionBroadcaster.sendChangeMessage();
    repaintRow();
}

juce::var CollectionTreeItem::getDragSourceDescription()
{
    // The text is the same for every row, so it tells a drop target the kind of source but not
    // which collections are dragged. It must not be empty, or the view would start no drag.
    return "CollectionTreeItem";
}

// Row reports =================================================================

void CollectionTreeItem::searchedStateChanged (bool searched)
{
    // While offline, a collection that is not local can't be switched on: the request becomes
    // "off" for its whole branch.
    if (! isLocal() && OfflineMode::isOffline())
        searched = false;

    // Selecting rows sets the search scope too, so the old selection is dropped before the new
    // value is written.
    if (auto* view = getOwnerView())
        view->clearSelectedItems();

    setSearchedRecursive (collectionTree, searched);

    if (auto* tree = getCollectionTreeView())
        tree->onSearchChanged();
}

void CollectionTreeItem::expandedStateChanged (bool expanded)
{
    setExpanded (expanded);
}

// The argument is ignored and the current mark is toggled: a row that is already the target passes
// null, which clears the marks, and another row passes itself. The walk starts at the root so that
// the previous target loses its mark.
void CollectionTreeItem::targetedStateChanged (bool)
{
    auto* tree = getCollectionTreeView();
    auto* root = tree != nullptr ? dynamic_cast<CollectionTreeItem*> (tree->getRootItem()) : nullptr;
    if (root != nullptr)
        root->setTargets (isTarget() ? nullptr : this);
    if (tree != nullptr)
        tree->onTargetChanged();
}

void CollectionTreeItem::titleTextChanged (const juce::String& newName)
{
    // The name is not written here. If the owner changes it in the value tree,
    // valueTreePropertyChanged repaints the row.
    if (auto* tree = getCollectionTreeView())
        tree->onCollectionRenamed (uniqueId, newName);
}

// Value-tree listener =========================================================

void CollectionTreeItem::repaintRow()
{
    // The view holds components just for rows it is showing, so others need no repaint. The null
    // test has to come first, as the later tests use the view.
    if (getOwnerView() != nullptr && areAllParentsOpen() && getOwnerView()->getItemComponent (this) != nullptr)
        repaintItem();
}

// A ValueTree also reports changes made deeper down, so a closed row is repainted when a flag
// below it changes; the result of hasHiddenSearchedChildren may then differ.
void CollectionTreeItem::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    repaintRow();
}

void CollectionTreeItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    treeChildrenChanged (parent);
}

void CollectionTreeItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    treeChildrenChanged (parent);
}

void CollectionTreeItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    treeChildrenChanged (parent);
}

// Rebuilds ====================================================================

juce::ValueTree CollectionTreeItem::topmostTree() const
{
    auto top = collectionTree;
    for (auto parent = top.getParent(); parent.isValid(); parent = parent.getParent())
        top = parent;
    return top;
}

bool CollectionTreeItem::topmostIsLoading() const
{
    // The loading flag is read from the topmost tree, so one flag there holds for every collection
    // below it.
    return (bool) topmostTree().getProperty (loadingProperty, false);
}

void CollectionTreeItem::refreshSubItems()
{
    if (! collectionTree.isValid())
        return;
    // A top item without a name builds no rows, and those it already has are left alone.
    if (getCollectionName().isEmpty() && dynamic_cast<CollectionTreeItem*> (getParentItem()) == nullptr)
        return;

    std::map<juce::String, bool> openStates;
    // The states have to be read before clearSubItems, which deletes the items that hold them.
    saveOpenness (*this, openStates);

    clearSubItems();

    auto* tree = getCollectionTreeView();
    const bool browsing = tree == nullptr || tree->browsingMode;
    const int childDepth = getDepth() + 1;

    for (int i = 0; i < collectionTree.getNumChildren(); ++i)
    {
        auto child = collectionTree.getChild (i);
        // A missing access value counts as 0. A collection left out here takes its whole branch
        // with it, since its children would be built by its own item.
        if (! browsing && (int) child.getProperty (juce::Identifier (F::access), 0) < 2)
            continue;

        CollectionInfo self (collectionTree);
        // Taken anew before the child is built, because it is handed on as the child's parent id.
        uniqueId = self.updateUniqueId (true);

        auto* item = new CollectionTreeItem (child, undoManager, childDepth, uniqueId);
        addSubItem (item);
        // A new item starts with the view's default openness, so the stored state is applied here.
        // Opening it runs its own refreshSubItems, which builds an open branch level by level.
        // This must follow addSubItem, as the nested call finds the view, and with it
        // browsingMode, through the parent.
        if (item->isOpen() != item->isExpanded())
            item->setExpanded (item->isExpanded());
    }

    restoreOpenness (*this, openStates);
}

void CollectionTreeItem::treeChildrenChanged (const juce::ValueTree& parent)
{
    // Parents hear of changes in deeper trees as well; just the item whose own children changed
    // rebuilds its rows.
    if (batchChangeDepth > 0 || parent != collectionTree)
        return;
    if (getCollectionName().isEmpty() && topmostIsLoading())
        return;

    refreshSubItems();
    treeHasChanged();

    if (topmostIsLoading())
        return;
    // Once loading is over, any change to the children opens the row, removals and moves included.
    // Watched folders keep their state.
    if (! isWatchedFolderCollection())
        setExpanded (true);
}

// State =======================================================================

void CollectionTreeItem::setExpanded (bool shouldBeExpanded, juce::NotificationType)
{
    // The property is written before setOpen, so that itemOpennessChanged finds both equal and
    // doesn't call back here. The null undo manager keeps opening and closing out of the undo
    // history.
    collectionTree.setProperty (expandedProperty, shouldBeExpanded, nullptr);
    setOpen (shouldBeExpanded);
}

bool CollectionTreeItem::isExpanded() const { return (bool) collectionTree.getProperty (expandedProperty, false); }
bool CollectionTreeItem::isSearched() const { return (bool) collectionTree.getProperty (searchedProperty, true); }
bool CollectionTreeItem::isTarget() const { return (bool) collectionTree.getProperty (targetedProperty, false); }
bool CollectionTreeItem::isHeading() const { return (bool) property (F::isHeadingProperty, false); }
// A missing value gives 0, the lowest level. Below 2 a collection is locked, renaming and changing
// the icon need 3, and deleting needs 4; with 3, for example, it can be renamed but not deleted.
int CollectionTreeItem::getAccess() const { return (int) property (F::access, 0); }
bool CollectionTreeItem::isLocked() const { return getAccess() < 2; }
bool CollectionTreeItem::isLocal() const { return property (F::sourceId, {}).toString() == Search::SourceId::Local; }
juce::String CollectionTreeItem::getWatchedPath() const { return property (F::watchedPath, {}).toString(); }
bool CollectionTreeItem::isWatchedFolderCollection() const { return isLocal() && getWatchedPath().isNotEmpty(); }

bool CollectionTreeItem::isUserCloudCollection() const
{
    auto* heading = const_cast<CollectionTreeItem*> (this)->getHeadingItem();
    return heading != nullptr && heading->getCollectionId() == CollectionInfoConstants::sectionIdCollections && isLocal();
}

bool CollectionTreeItem::isSystemCollection() const
{
    // The cast is needed just because getHeadingItem isn't const; nothing is changed. The root has
    // no heading and gives false.
    auto* heading = const_cast<CollectionTreeItem*> (this)->getHeadingItem();
    return heading != nullptr && heading->getCollectionId() == CollectionInfoConstants::sectionIdSystem && isLocal();
}

bool CollectionTreeItem::canRename() const
{
    return ! isWatchedFolderCollection() && getAccess() >= 3 && ! isHeading();
}

bool CollectionTreeItem::canChangeIcon() const
{
    return getAccess() >= 3 && ! isWatchedFolderCollection() && ! isHeading();
}

bool CollectionTreeItem::canDelete() const
{
    // A watched folder can be deleted only directly below its heading, at depth 2; one nested
    // inside another, at depth 3 or more, can't.
    if (isWatchedFolderCollection() && getDepth() != 2)
        return false;
    return getAccess() >= 4 && ! isHeading();
}

// Navigation ==================================================================

bool CollectionTreeItem::isParentOf (const CollectionTreeItem* other) const
{
    if (other == nullptr)
        return false;
    for (auto* parent = dynamic_cast<const CollectionTreeItem*> (other->getParentItem()); parent != nullptr;
         parent = dynamic_cast<const CollectionTreeItem*> (parent->getParentItem()))
        if (parent == this)
            return true;
    return false;
}

// An item at depth 1 returns itself, the root returns null.
CollectionTreeItem* CollectionTreeItem::getHeadingItem()
{
    for (auto* item = this; item != nullptr; item = dynamic_cast<CollectionTreeItem*> (item->getParentItem()))
        if (item->getDepth() == 1)
            return item;
    return nullptr;
}

// Finds the lowest row of the branch by following the last sub-item down. With children B and C,
// where C is open and holds D, the result is D; with C closed and includeCollapsed off, it is C.
// This item's own open state is not asked.
CollectionTreeItem* CollectionTreeItem::getLastItem (bool includeCollapsed)
{
    if (getNumSubItems() == 0)
        return this;
    auto* last = dynamic_cast<CollectionTreeItem*> (getSubItem (getNumSubItems() - 1));
    while (last != nullptr && last->getNumSubItems() > 0 && (includeCollapsed || last->isExpanded()))
    {
        auto* next = dynamic_cast<CollectionTreeItem*> (last->getSubItem (last->getNumSubItems() - 1));
        if (next == nullptr)
            break;
        last = next;
    }
    return last != nullptr ? last : this;
}

juce::String CollectionTreeItem::getCollectionId() const
{
    return collectionTree.getProperty (idProperty).toString();
}

juce::Array<juce::String> CollectionTreeItem::getCollectionIds() const
{
    juce::Array<juce::String> ids;
    // Read from the value tree, so collections in closed branches are included. The item's own id
    // comes first, and empty ids are skipped.
    collectIdsFromTree (collectionTree, ids);
    return ids;
}

void CollectionTreeItem::collectIdsFromTree (const juce::ValueTree& tree, juce::Array<juce::String>& collectedIds)
{
    const auto id = tree.getProperty (idProperty).toString();
    if (id.isNotEmpty())
        collectedIds.add (id);
    for (const auto& child : tree)
        collectIdsFromTree (child, collectedIds);
}

juce::String CollectionTreeItem::getCollectionName() const
{
    return property (F::name, {}).toString();
}

// Searches this item and then the built rows below it, depth first, and returns the first match.
// The predicate can run more than once on the same item, so it must have no side effects.
CollectionTreeItem* CollectionTreeItem::getItemMatching (std::function<bool (CollectionTreeItem*)> predicate)
{
    if (predicate (this))
        return this;
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<CollectionTreeItem*> (getSubItem (i)))
        {
            if (predicate (sub))
                return sub;
            if (auto* found = sub->getItemMatching (predicate))
                return found;
        }
    return nullptr;
}

CollectionTreeItem* CollectionTreeItem::getItemById (const juce::String& id)
{
    return getItemMatching ([&id] (CollectionTreeItem* item) { return item->getCollectionId() == id; });
}

CollectionTreeItem* CollectionTreeItem::getItemByUniqueId (long long id)
{
    // Starts at the view's root whichever item is asked, unlike getItemById, which looks only at
    // this item and below.
    auto* view = getOwnerView();
    auto* root = view != nullptr ? dynamic_cast<CollectionTreeItem*> (view->getRootItem()) : nullptr;
    if (root == nullptr)
        return nullptr;
    return root->getItemMatching ([id] (CollectionTreeItem* item) { return item->uniqueId == id; });
}

CollectionTreeItem* CollectionTreeItem::getItemByPath (const juce::String& path, const juce::File& folder)
{
    if (isWatchedFolderCollection() && juce::File (getWatchedPath()).getFullPathName().equalsIgnoreCase (path))
        return this;

    for (int i = getNumSubItems(); --i >= 0;)
    {
        auto* sub = dynamic_cast<CollectionTreeItem*> (getSubItem (i));
        if (sub == nullptr)
            continue;
        // Once the system section is met, its answer is final, even when it is null.
        if (sub->getCollectionId() == CollectionInfoConstants::sectionIdSystem)
            return sub->getItemByPath (path, folder);
        if (sub->isWatchedFolderCollection())
        {
            if (sub->getWatchedPath().equalsIgnoreCase (path))
                return sub;
            // Goes down only into watched folders that contain the wanted one. For /a/b, the item
            // for /a doesn't match but contains it, so the search goes on there and finds /a/b.
            if (folder.isAChildOf (juce::File (sub->getWatchedPath())))
                if (auto* found = sub->getItemByPath (path, folder))
                    return found;
        }
    }
    return nullptr;
}

juce::Array<CollectionTreeItem*> CollectionTreeItem::getItemsWithState (std::function<bool (CollectionTreeItem*)> predicate)
{
    juce::Array<CollectionTreeItem*> items;
    std::function<void (CollectionTreeItem*)> visit = [&] (CollectionTreeItem* item) {
        // The root is never collected, but its sub-items are still visited.
        if (item->getDepth() != 0 && predicate (item))
            items.add (item);
        for (int i = 0; i < item->getNumSubItems(); ++i)
            if (auto* sub = dynamic_cast<CollectionTreeItem*> (item->getSubItem (i)))
                visit (sub);
    };
    visit (this);
    return items;
}

juce::Array<CollectionTreeItem*> CollectionTreeItem::getSubItems()
{
    // The list includes this item itself, unless it is the root.
    return getItemsWithState ([] (CollectionTreeItem*) { return true; });
}

// Search and target ===========================================================

void CollectionTreeItem::setSearchedStates (bool searched, juce::NotificationType)
{
    // Unlike searchedStateChanged, this keeps the selection and makes no offline check. The
    // notification argument is ignored: the callback runs in any case.
    setSearchedRecursive (collectionTree, searched);
    if (auto* tree = getCollectionTreeView())
        tree->onSearchChanged();
}

void CollectionTreeItem::setSearchedRecursive (juce::ValueTree tree, bool searched)
{
    // Works on the value tree, so collections without a row are set as well. Nothing is recorded
    // for undo.
    tree.setProperty (searchedProperty, searched, nullptr);
    for (auto child : tree)
        setSearchedRecursive (child, searched);
}

void CollectionTreeItem::setTargets (const CollectionTreeItem* target)
{
    collectionTree.setProperty (targetedProperty, target != nullptr && target == this, nullptr);
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<CollectionTreeItem*> (getSubItem (i)))
            sub->setTargets (target);
}

bool CollectionTreeItem::hasHiddenSearchedChildren() const
{
    // True only for a closed, unsearched row with a searched collection somewhere below, whose
    // state would otherwise not be visible.
    if (isSearched() || isExpanded() || collectionTree.getNumChildren() == 0)
        return false;
    return anyDescendantSearched (collectionTree);
}

int CollectionTreeItem::getBranchHeight() const
{
    // The root adds no height and counts as open. An open heading with three closed collections
    // gives 58 + 3 * 41 = 181.
    const bool isRoot = getDepth() < 1;
    int height = 0;
    if (! isRoot)
    {
        height = getItemHeight();
        if (! isExpanded())
            return height;
    }
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* sub = dynamic_cast<const CollectionTreeItem*> (getSubItem (i)))
            height += sub->getBranchHeight();
    return height;
}

void CollectionTreeItem::addNewChildCollection()
{
    if (auto* tree = getCollectionTreeView())
        tree->onCollectionAdded (getCollectionId());
}

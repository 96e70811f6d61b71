/*
 * Runs the collections panel: it turns what the user does in the tree into catalogue changes and
 * keeps the search in step with the collections marked as searched. Callbacks from the tree, its
 * menu and the customise popup end in a few operations (add, copy, rename, move, delete) that
 * resolve ids to value trees, check access, call the database or the owner and edit the shared
 * value trees. Change messages return through changeListenerCallback, which refreshes the tree or
 * renews the search behind a 1500 ms timer. Rows come and go, so work that finishes later holds
 * weak references. The database and the owner may be null; when given, they must outlive the
 * panel.
 */
#include "CollectionsComponent.h"

#include <CollectionConstants.h>
#include <DatabaseFieldNames.h>
#include <FolderWatcher.h>
#include <HelpInfoText.h>
#include <LambdaListeners.h>
#include <MarlDatabase.h>
#include <MarlLogger.h>
#include <MarlSearchManager.h>
#include <LookAndFeelCache.h>
#include <Options.h>
#include <StatusHandler.h>
#include "CollectionTreeItemComponent.h"
#include "SharedCollectionTreeComponent.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
namespace F = CollectionInfoFields;
namespace C = CollectionInfoConstants;

// Built once for the whole file: juce::Identifier pools its string, so the many property lookups
// of a tree walk need not create one each time.
const juce::Identifier idProperty { F::id };
const juce::Identifier accessProperty { F::access };
const juce::Identifier nameProperty { F::name };
const juce::Identifier userIdProperty { F::userId };

// Decides where a deletion goes (removeCollection) and under which section a collection that could
// not be moved is shown (addNewCollection).
bool isSystemTree (const juce::ValueTree& t)
{
    return t.getProperty (userIdProperty).toString() == F::systemCollectionUserId;
}

/** A section heading ("System Collections", "My Collections", "Store") or
    the root: never deleted, whichever way the deletion is asked for. */
bool isHeadingTree (const juce::ValueTree& t)
{
    // Either sign is enough: a section whose tree lacks the heading flag is still recognised by
    // its id.
    const auto id = t.getProperty (idProperty).toString();
    return (bool) t.getProperty (juce::Identifier (F::isHeadingProperty), false) || id == C::sectionIdRoot || id == C::sectionIdSystem
           || id == C::sectionIdCollections || id == C::sectionIdStore;
}

/** The key under which a collection's tree state is stored. */
juce::String stateKey (const juce::ValueTree& t)
{
    // Source "local" with unique id 42 gives "local_42". A missing unique id counts as 0, so such
    // collections of one source share a key and therefore their stored state.
    return t.getProperty (juce::Identifier (F::sourceId)).toString() + "_"
           + juce::String ((juce::int64) t.getProperty (juce::Identifier (F::uniqueId), (juce::int64) 0));
}

// Visits a collection before its children. The loop runs over the live child list, so a visitor
// may set properties but must not add or remove children.
void walk (const juce::ValueTree& t, const std::function<void (const juce::ValueTree&)>& visit)
{
    visit (t);
    for (const auto& child : t)
        walk (child, visit);
}

/** What a search scope update needs of the tree: the collections left out
    of the search, and the searched ones by source (depth first, a
    collection before its children) with the first one's name as label. */
struct ScopeSummary
{
    // Zero means that the search needs no collection filter at all; see scopeOfCurrentSelections.
    int unsearched = 0;
    // An ordered map, so filters made from it come out in the same order for the same tree.
    // sameCollectionFilters compares by position and relies on that.
    std::map<std::string, juce::StringArray> idsBySource;
    std::map<std::string, juce::String> labelBySource;
};

void summariseScope (const juce::ValueTree& t, ScopeSummary& scope)
{
    // Static, so the recursion does not rebuild them at each node. A tree without the searched
    // property counts as searched, here as in storeStates.
    static const juce::Identifier searched { F::searchedProperty }, heading { F::isHeadingProperty }, source { F::sourceId };
    const auto id = t.getProperty (idProperty).toString();
    if ((bool) t.getProperty (searched, true))
    {
        // This branch does not test for headings: a searched heading or root adds its id to its
        // source's list as well.
        const auto src = t.getProperty (source).toString().toStdString();
        scope.idsBySource[src].add (id);
        // Only the first name is kept. As parents come before children, a source's label is its
        // first searched collection in tree order.
        if (scope.labelBySource.find (src) == scope.labelBySource.end())
            scope.labelBySource[src] = t.getProperty (nameProperty).toString();
    }
    else if (id.isNotEmpty() && ! (bool) t.getProperty (heading, false) && id != C::sectionIdRoot)
    {
        // Headings and the root do not count here. An unsearched heading above three searched
        // collections still gives 0, and the search stays unfiltered.
        ++scope.unsearched;
    }
    // Children are visited whatever the state of their parent, since an unsearched collection may
    // hold searched ones.
    for (const auto& child : t)
        summariseScope (child, scope);
}

// Sends the panel's warnings to the log; the source text names the operation that refused or
// failed.
void logWarning (const juce::String& source, const juce::String& message)
{
    MarlLogger::getInstance().logWarning (source, message);
}
} // namespace

// The result of an add or copy that failed. Callers tell it from a real record by its empty
// collectionId().
CollectionInfo CollectionsComponent::emptyRecord()
{
    CollectionInfo record { juce::ValueTree (F::collectionType) };
    record.initialize();
    return record;
}

CollectionsComponent::CollectionsComponent (CollectionsPanelOwner* panelOwner, MarlDatabase* db, MarlSearchManager* manager,
                                            HoltApiClient* client)
    : tree (client),
      sharingPage ([panelOwner] {
          // Captures the pointer passed in rather than reading the owner member, which may not be
          // set yet while members are being constructed. Id and name are asked for on each call,
          // so a change of team is picked up.
          return panelOwner != nullptr ? SharingInvitePage::Team { panelOwner->getTeamId(), panelOwner->getTeamName() } : SharingInvitePage::Team {};
      }),
      owner (panelOwner),
      database (db),
      searchManager (manager),
      apiClient (client)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    namespace H = HelpInfoText::Collections;
    helpId = H::CollectionPanelMainId;
    title = H::CollectionPanelMainTitle;
    description = H::CollectionPanelMainDescription;

    allButton.setButtonIcon ("icons/Collection_Search_Icon.svg", false);
    allButton.setButtonType ("collectionHeader");
    allButton.iconXOffset = 7;
    allButton.setTextXOffset (5);
    allButton.setButtonIconHeight (12, ColouredButton::All);
    allButton.setJustification (juce::Justification::centredLeft);
    allButton.overrideContentColour (0x2000057, ColouredButton::All);
    allButton.overrideBackgroundColour (0x2000053, ColouredButton::All);
    // The two header buttons form one pill: this one is round on the left and nearly square on the
    // right, and dropDownButton mirrors it.
    allButton.overrideCornerRadius (ColouredButton::Left, 12);
    allButton.overrideCornerRadius (ColouredButton::Right, 1);
    allButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A click must not flip the lit state: it shows whether the search is narrowed, and
    // handleSearchChanged and the menu set it.
    allButton.setClickingTogglesState (false);
    allButton.addListener (this);
    allButton.helpId = H::AllButtonId;
    allButton.title = H::AllButtonTitle;
    allButton.description = H::AllButtonDescription;
    addAndMakeVisible (allButton);

    dropDownButton.setButtonIcon ("icons/Small_Arrow_Down_Icon.svg", false);
    dropDownButton.overrideCornerRadius (ColouredButton::Left, 1);
    dropDownButton.overrideCornerRadius (ColouredButton::Right, 12);
    dropDownButton.overrideBackgroundColour (0x2000053, ColouredButton::All);
    dropDownButton.overrideContentColour (0x2000057, ColouredButton::All);
    dropDownButton.setButtonIconHeight (12, ColouredButton::All);
    dropDownButton.setJustification (juce::Justification::centredLeft);
    dropDownButton.iconXOffset = 6;
    dropDownButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    dropDownButton.addListener (this);
    dropDownButton.helpId = allButton.helpId;
    dropDownButton.title = allButton.title;
    dropDownButton.description = allButton.description;
    addAndMakeVisible (dropDownButton);

    // Fully transparent but still present: the first flag lets the strip itself take mouse clicks,
    // the second keeps them from any children it has.
    headerStrip.setAlpha (0.0f);
    headerStrip.setInterceptsMouseClicks (true, false);
    addAndMakeVisible (headerStrip);
    // Behind the buttons, which would otherwise lie under the strip and get no clicks.
    headerStrip.toBack();

    addAndMakeVisible (tree);
    addAndMakeVisible (spinner);

    // Set before any tree content arrives, because restoring the stored states calls
    // onSearchChanged directly.
    addRootCallbacks();
    tree.searchRequestBroadcaster.addChangeListener (this);

    // Must exist from here on: prepareCustomizer and setCustomizerVisibility dereference it
    // without a check.
    customizer = std::make_unique<CollectionItemCustomizer> (owner);
    presenter.fadeInTime = 0;
    presenter.fadeOutTime = 300;

    if (database != nullptr)
        database->addChangeListener (this);
    // The broadcaster is remembered, so the destructor unregisters from the very one used here
    // even if the owner later returns another.
    if (owner != nullptr)
        if ((listenedCacheBroadcaster = owner->getCollectionCacheBroadcaster()) != nullptr)
            listenedCacheBroadcaster->addChangeListener (this);

    // Added last and so in front of the tree and the spinner.
    addAndMakeVisible (notificationPopup);
}

CollectionsComponent::~CollectionsComponent()
{
    // Comes first, while the rows still exist: expansion, selection and scroll position are read
    // from them.
    storeStates();
    stopTimer();
    if (database != nullptr)
        database->removeChangeListener (this);
    if (listenedCacheBroadcaster != nullptr)
        listenedCacheBroadcaster->removeChangeListener (this);
    tree.searchRequestBroadcaster.removeChangeListener (this);
    // The sharing page has this panel as listener only between opening and closing its dialog, and
    // the flag tracks that.
    if (listeningToSharingPage)
        sharingPage.sizeBroadcaster.removeChangeListener (this);
    itemCache.clear();
    // The depth is shared by the items of all panels. A panel destroyed after two beginBatchChange
    // calls and one endBatchChange gives back the 1 it still holds, and leaves the shares of
    // others alone.
    CollectionTreeItem::batchChangeDepth -= batchDepthRaised;
}

// The lambdas hold a plain this, which works because the tree is a member and goes with the panel.
// Several pass unique ids, which are turned into collection ids through the value tree.
void CollectionsComponent::addRootCallbacks()
{
    tree.onCollectionAdded = [this] (const juce::String& parentId) {
        // Index -1 appends, as ValueTree::addChild does for a negative index. The three flags ask
        // for name editing, a refresh of the parent's rows and a new search.
        addNewCollection ("Collection", parentId, {}, -1, true, true, true);
    };
    tree.onCollectionRenamed = [this] (juce::int64 uniqueId, juce::String newName) {
        renameCollection (tree.getValueTreeByUniqueId (uniqueId).getProperty (idProperty).toString(), newName);
    };
    tree.onSoundsDropped = [this] (CollectionInfo target) { dropSounds (target); };
    tree.onCollectionMoved = [this] (juce::int64 item, juce::int64 parent, int index) { moveCollection (item, parent, index); };
    tree.onCollectionRemoved = [this] (juce::int64 uniqueId, bool skip) { removeFromTree (uniqueId, skip); };
    tree.onCollectionCopied = [this] (juce::int64 item, juce::int64 parent, int index, juce::String name) {
        // Returns the copy's record to the tree, or the empty record if an id could not be found
        // or the copy failed.
        return copyCollection (tree.getValueTreeByUniqueId (item).getProperty (idProperty).toString(),
                               tree.getValueTreeByUniqueId (parent).getProperty (idProperty).toString(), index, name);
    };
    tree.onFilesDropped = [this] (CollectionInfo target, const juce::StringArray& files) {
        if (owner != nullptr)
            owner->startScanThread (target, files);
    };
    tree.onRightClick = [this] (CollectionTreeItem* item) { showTreeMenu (item); };
    tree.onRescanClicked = [this] (CollectionTreeItem* item) { rescanCollection (item); };
    tree.onCustomizeClicked = [this] (SharedCollectionTreeComponent* row, const juce::Rectangle<int>& area) { showCustomizeMenu (row, area); };
    tree.onSearchChanged = [this] { handleSearchChanged(); };
    tree.onSelectionChanged = [this] { resized(); };
    tree.onTargetChanged = [this] {
        if (owner != nullptr)
            owner->targetChanged();
    };
}

// Layout and header ============================================================

void CollectionsComponent::lookAndFeelChanged()
{
    // The drop-down is shown in a top-level window or on the desktop, not as a child of this
    // panel, so it does not inherit the panel's look.
    searchAllDropDown.setLookAndFeel (&getLookAndFeel());
}

void CollectionsComponent::resized()
{
    // For a panel of 300 by 600, the left margin of 8 leaves a header of 292 by 40 at (8, 0) and a
    // tree of 292 by 560 at (8, 40).
    const int w = getWidth(), h = getHeight();
    auto rest = getLocalBounds();
    rest.removeFromLeft (juce::jmin (8, rest.getWidth()));
    auto header = rest.removeFromTop (juce::jmin (40, rest.getHeight()));
    headerStrip.setBounds (header);

    // Halves as a double and rounds down, which matters when the slot is smaller than the button:
    // a slot of 10 for a button of 55 gives -22.5 and so -23, where integer division would give
    // -22.
    const auto centreIn = [] (juce::Rectangle<int> slot, int bw, int bh) {
        return juce::Rectangle<int> (slot.getX() + (int) std::floor ((slot.getWidth() - bw) / 2.0),
                                     slot.getY() + (int) std::floor ((slot.getHeight() - bh) / 2.0), bw, bh);
    };
    auto strip = header;
    strip.removeFromLeft (juce::jmin (4, strip.getWidth()));
    // With the header at x 8 and the gap of 4, this button lands at (12, 8), since (40 - 24) / 2
    // is 8. The drop-down button follows at x 68, after 55 pixels and a gap of 1.
    allButton.setBounds (centreIn (strip.removeFromLeft (juce::jmin (55, strip.getWidth())), 55, 24));
    strip.removeFromLeft (juce::jmin (1, strip.getWidth()));
    dropDownButton.setBounds (centreIn (strip.removeFromLeft (juce::jmin (24, strip.getWidth())), 24, 24));

    // Centres the 48 pixel spinner in the tree's area, not in the whole panel: at 300 by 600 it
    // sits at (130, 296). refreshCollectionsTree hides it once rows exist.
    if (spinner.isVisible())
        spinner.setBounds (8 + (int) std::floor ((w - 8 - 48) / 2.0), 40 + (int) std::floor ((h - 40 - 48) / 2.0), 48, 48);
    tree.setBounds (rest);
}

void CollectionsComponent::buttonClicked (juce::Button* button)
{
    if (button == &allButton)
    {
        searchAllCollections();
        return;
    }
    if (button != &dropDownButton)
        return;

    // A second click on the arrow closes the open drop-down instead of showing it again.
    if (searchAllDropDown.isVisible())
    {
        searchAllDropDown.hide();
        return;
    }

    const int n = searchAllDropDown.sectionCheckboxes.size();
    // One line of 40 pixels per section plus 56 for the rest: three sections give a height of 176.
    const int dw = 216, dh = 40 * n + 56;
    const auto anchor = allButton.getScreenBounds();
    // Worked out in screen coordinates, so that the area can be moved to fit the display the panel
    // is on.
    auto area = juce::Rectangle<int> (anchor.getX(), anchor.getY(), dw, dh);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        area = area.constrainedWithin (display->userArea);

    // With a top-level window found, the position is converted from screen to window coordinates;
    // without one it stays in screen coordinates, which is what the desktop fallback below needs.
    auto position = area.getPosition();
    if (auto* window = PseudoModalPresenter::findTopLevelWindow())
        position = window->getLocalPoint (nullptr, position);
    searchAllDropDown.presenter.showTopLevel (&searchAllDropDown, { position.x, position.y + allButton.getHeight() + 4, dw, dh }, true);
    // Neither on the desktop nor in a parent means that the presenter had no window to put the
    // drop-down in: it then becomes a temporary window of its own, kept on top and given the
    // keyboard.
    if (! searchAllDropDown.isOnDesktop() && searchAllDropDown.getParentComponent() == nullptr)
    {
        searchAllDropDown.setAlwaysOnTop (true);
        searchAllDropDown.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
        searchAllDropDown.grabKeyboardFocus();
    }
}

// Sorts change messages by sender. The null tests on the sender and the database keep an unset
// pointer from matching a null source.
void CollectionsComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (database != nullptr && source == database)
    {
        // The database's messages keep the value trees as they are and only renew layout and
        // drawing; the rebuild is left to the cache's messages.
        refreshCollectionsTree (false);
        searchAgainWhenASearchedCollectionWent();
    }
    else if (source != nullptr && source == listenedCacheBroadcaster)
    {
        // The cache's root may be a different tree now, so it is fetched again and handed to the
        // tree component.
        refreshCollectionsTree (true);
        searchAgainWhenASearchedCollectionWent();
    }
    else if (source == &tree.searchRequestBroadcaster)
        triggerNewSearchWithCurrentSelections();
    else if (source == &sharingPage.sizeBroadcaster)
        sharingDialog.setBounds (sharingDialog.getBounds().withHeight (getSharingDialogHeight()));
}

void CollectionsComponent::searchAgainWhenASearchedCollectionWent()
{
    // A collection deleted here or by the sync leaves the search's filters:
    // they are made again from what is searched now, so its bubble and its
    // sounds go.
    if (searchManager == nullptr)
        return;
    for (const auto& filter : searchManager->query.filters)
        if (filter.type == Search::Filter::Collection)
            for (const auto& id : filter.values)
                if (! resolve (id).isValid())
                {
                    // Must return at once: the search may run immediately and replace the query,
                    // and with it the filters these loops are iterating over. One missing
                    // collection is enough to make them all again.
                    triggerNewSearchWithCurrentSelections();
                    return;
                }
}

// Tree and states ==============================================================

void CollectionsComponent::refreshCollectionsTree (bool rebuild)
{
    bool wasUninitialised = false;
    if (rebuild)
    {
        // Read before setRootTree, since the tree may count as initialised afterwards and the
        // stored states would never be restored.
        wasUninitialised = ! tree.isInitialised();
        // Cached items belong to the rows of the old root, so lookups after the rebuild start from
        // the new ones.
        itemCache.clear();

        auto root = owner != nullptr ? owner->getCollectionCacheRoot() : juce::ValueTree();
        // An invalid or empty cache gets one rebuild. If the root is still invalid after that, the
        // tree keeps what it shows.
        if ((! root.isValid() || root.getNumChildren() == 0) && owner != nullptr)
        {
            owner->rebuildCollectionCache();
            root = owner->getCollectionCacheRoot();
        }
        if (root.isValid())
            tree.setRootTree (CollectionInfo (root));

        // Section names follow the root's child ids, so the drop-down lists the sections in the
        // order of the tree.
        juce::StringArray names;
        auto& record = tree.getRootCollection();
        for (const auto& id : record.childIds())
            names.add (record.getChildCollectionById (id).name());
        searchAllDropDown.setSections (names);
    }

    // The spinner stays until the tree has at least one row. Hiding it marks the first time that
    // rows exist, and the subscription check is tied to that moment.
    if (spinner.isVisible() && tree.getRootItem() != nullptr && tree.getNumRowsInTree() > 0)
    {
        spinner.setVisible (false);
        juce::WeakReference<CollectionsComponent> self (this);
        // Posted, so the check runs after this refresh has finished, restored states included; it
        // expands and selects rows itself. The panel may be gone by then.
        juce::MessageManager::callAsync ([self] {
            if (auto* panel = self.get())
                panel->runSubscriptionWelcomeCheck();
        });
    }

    resized();
    repaint();

    // Only the first fill takes the stored states. On later rebuilds they would overwrite what the
    // user has opened, selected or excluded since.
    if (rebuild && wasUninitialised)
        restoreStates (nullptr);
}

// Returns the first item found to be the target, or null when there is none or the tree has no
// root yet.
CollectionTreeItem* CollectionsComponent::getTargetedCollection() const
{
    auto* root = dynamic_cast<CollectionTreeItem*> (tree.getRootItem());
    if (root == nullptr)
        return nullptr;
    return root->getItemMatching ([] (CollectionTreeItem* item) { return item->isTarget(); });
}

void CollectionsComponent::storeStates()
{
    storeStates (owner != nullptr ? owner->getSignedInUserId() : juce::String());
}

void CollectionsComponent::storeStates (const juce::String& user)
{
    auto* root = dynamic_cast<CollectionTreeItem*> (tree.getRootItem());
    // Without a root nothing is written, so a panel closed before its tree was filled does not
    // replace the stored states with empty lists.
    if (root == nullptr)
        return;

    // The unsearched collections are stored, not the searched ones: a collection unknown to the
    // stored list then comes up searched, which is the default.
    juce::StringArray unsearched, expanded, selected;
    // Walks the value trees rather than the rows, so the search state is stored even for a
    // collection that has no item.
    walk (tree.getRootCollection().getTree(), [&] (const juce::ValueTree& t) {
        const auto key = stateKey (t);
        if (! (bool) t.getProperty (juce::Identifier (F::searchedProperty), true))
            unsearched.add (key);
        auto* item = root->getItemById (t.getProperty (idProperty).toString());
        // The root takes part in the search state above, but has no expansion or selection to
        // keep.
        if (item != nullptr && item != root)
        {
            if (item->isExpanded())
                expanded.add (key);
            if (item->isSelected())
                selected.add (key);
        }
    });

    auto* options = Options::getInstance();
    options->writeStringArrayOption (Options::optionUnsearchedItemIds, unsearched, user, ",");
    options->writeStringArrayOption (Options::optionExpandedItemIds, expanded, user, ",");
    options->writeStringArrayOption (Options::optionSelectedItemIds, selected, user, ",");
    // Stored last and per user like the three lists; restoreStates applies it after the rows have
    // been opened again.
    options->writeIntOption (Options::optionCollectionsViewPosition, tree.getViewport()->getViewPositionY(), user);
}

void CollectionsComponent::restoreStates (CollectionTree* target)
{
    // The collections come from this panel's own tree, even when the states are applied to another
    // one; target null means the panel's tree.
    auto* ownRoot = dynamic_cast<CollectionTreeItem*> (tree.getRootItem());
    if (ownRoot == nullptr)
        return;
    auto& into = target != nullptr ? *target : tree;
    auto* targetRoot = dynamic_cast<CollectionTreeItem*> (into.getRootItem());

    const auto user = owner != nullptr ? owner->getSignedInUserId() : juce::String();
    // Sets make the three lookups per collection cheap, as the walk tests each key against each
    // list.
    const auto toSet = [&user] (const juce::Identifier& key) {
        const auto values = Options::readStringArrayOption (key, {}, user, ",");
        return std::set<juce::String> (values.begin(), values.end());
    };
    const auto expanded = toSet (Options::optionExpandedItemIds);
    const auto unsearched = toSet (Options::optionUnsearchedItemIds);
    const auto selected = toSet (Options::optionSelectedItemIds);

    // Takes the tree by value: a ValueTree is a handle to a shared node, so setting a property on
    // the copy changes the panel's tree.
    std::function<void (juce::ValueTree)> visit = [&] (juce::ValueTree t) {
        const auto key = stateKey (t);
        if (unsearched.count (key) > 0)
            t.setProperty (juce::Identifier (F::searchedProperty), false, nullptr);
        const bool expand = expanded.count (key) > 0, select = selected.count (key) > 0;
        if ((expand || select) && targetRoot != nullptr)
            if (auto* item = targetRoot->getItemMatching ([u = CollectionInfo (t).uniqueId()] (CollectionTreeItem* i) {
                    // Rows are matched by unique id, not by collection id, so the row found is the
                    // one for this very node.
                    return i->getUniqueId() == u;
                }))
            {
                // Expanding comes before the children are visited, so a child whose item appears
                // only when its parent opens can still be found.
                if (expand)
                    item->setExpanded (true);
                // The second argument leaves other rows selected, so several stored selections add
                // up. No notification is sent, which avoids reacting to each row in turn.
                if (select)
                    item->setSelected (true, false, juce::dontSendNotification);
            }
        for (int i = 0; i < t.getNumChildren(); ++i)
            visit (t.getChild (i));
    };
    visit (tree.getRootCollection().getTree());

    // One call after the whole walk, instead of one per collection. A tree passed in as target
    // must have this callback set.
    into.onSearchChanged();

    juce::Component::SafePointer<CollectionTree> safeTarget (&into);
    // Posted, so the view is scrolled after the opened rows have had a chance to be laid out;
    // before that the content may be too short for the stored position. The tree may be gone by
    // then.
    juce::MessageManager::callAsync ([safeTarget, user] {
        if (auto* t = safeTarget.getComponent())
            if (t->getViewport()->getViewedComponent() != nullptr)
                t->getViewport()->setViewPosition (0, Options::readIntOption (Options::optionCollectionsViewPosition, 0, user));
    });
}

// Search scope =================================================================

namespace
{
/** Whether both lists hold the same collection filters in the same order.
    The other kinds are not the panel's scope: the last import's filter of a
    scan's closing search, for one. */
bool sameCollectionFilters (const std::vector<Search::Filter>& a, const std::vector<Search::Filter>& b)
{
    // Collects pointers into the two lists, so nothing is copied; they are valid for the length of
    // this call.
    std::vector<const Search::Filter*> x, y;
    for (const auto& f : a)
        if (f.type == Search::Filter::Collection)
            x.push_back (&f);
    for (const auto& f : b)
        if (f.type == Search::Filter::Collection)
            y.push_back (&f);
    // With both ends given, std::equal also compares the lengths: filters for sources a and b do
    // not match a list that holds just the one for a.
    return std::equal (x.begin(), x.end(), y.begin(), y.end(), [] (const Search::Filter* f, const Search::Filter* g) {
        return f->key == g->key && f->values == g->values && f->sourceId == g->sourceId && f->label == g->label;
    });
}
} // namespace

// Works out the scope without applying it, so that it can be compared with the running search as
// well as set. Callers must have checked searchManager for null.
CollectionsComponent::SearchScope CollectionsComponent::scopeOfCurrentSelections()
{
    SearchScope result;
    // Starts from a copy of the current query, which keeps the search text and the filters of
    // other kinds.
    result.query = searchManager->query;
    auto& query = result.query;
    query.removeFiltersWithType (Search::Filter::None);
    query.removeFiltersWithType (Search::Filter::Collection);
    query.removeFiltersWithType (Search::Filter::Import);

    // One walk over the value trees: the scope of a large tree is read
    // without making a record per collection.
    ScopeSummary scope;
    summariseScope (tree.getRootCollection().getTree(), scope);

    // Nothing is left out, so no collection filter is added and each source is enabled.
    if (scope.unsearched <= 0)
    {
        result.enabled.assign ((size_t) searchManager->sources.size(), true);
    }
    else
    {
        // With some collections left out, each named source gets one filter with its searched ids:
        // two from source a and one from source b give two filters. If no collection is searched,
        // no filter is added and each source is disabled.
        juce::StringArray sources;
        for (const auto& [src, ids] : scope.idsBySource)
        {
            // A collection without a source cannot be matched to any entry of the search manager,
            // so it gets no filter.
            if (src.empty())
                continue;
            sources.add (juce::String (src));
            query.addFilter (Search::Filter (Search::Filter::Collection, metadata::collectionId.toString(), ids, juce::String (src),
                                             scope.labelBySource[src]));
        }
        // One entry per source, in the order of searchManager->sources: for sources a and b with
        // searched collections only in b, the result is false, true. Callers index both lists
        // together.
        for (auto* source : searchManager->sources)
            result.enabled.push_back (sources.contains (source->sourceId));
    }
    return result;
}

void CollectionsComponent::updateSearchFiltersForCurrentSelections()
{
    if (searchManager == nullptr)
        return;
    // The scope is worked out completely before the sources or the query are changed.
    auto scope = scopeOfCurrentSelections();
    for (int i = 0; i < searchManager->sources.size(); ++i)
        searchManager->sources[i]->enabled = scope.enabled[(size_t) i];

    // Sources and query are both in place before the owner is asked to search. Without an owner
    // they are set, but no search starts here.
    searchManager->resetSearchQuery (std::move (scope.query));
    if (owner != nullptr)
        owner->queryWithCurrentTerm();
}

bool CollectionsComponent::searchStartedSinceWithSameScope()
{
    // The hash was noted at the last change of scope. If it is still the same, no request has gone
    // out since, and the deferred search is needed.
    if (searchManager == nullptr || ! searchManager->started || searchManager->requestHash == searchAtLastChange)
        return false;
    // Worked out afresh, because the tree may have changed between the last change and this tick.
    const auto scope = scopeOfCurrentSelections();
    for (int i = 0; i < searchManager->sources.size(); ++i)
        if (searchManager->sources[i]->enabled != scope.enabled[(size_t) i])
            return false;
    return sameCollectionFilters (searchManager->query.filters, scope.query.filters);
}

// Runs the first change at once and gathers later ones. With changes at 0, 500 and 900 ms, the
// first searches at 0 and starts the timer, the other two only set searchPending, the tick at 1500
// runs one search for both, and the tick at 3000 finds nothing pending and stops.
void CollectionsComponent::triggerNewSearchWithCurrentSelections()
{
    const auto now = millisecondCounter();
    // Noted for each change, deferred ones too, so that timerCallback can tell whether a search
    // has started since the latest one.
    if (searchManager != nullptr)
        searchAtLastChange = searchManager->requestHash;
    if (isTimerRunning())
    {
        searchPending = true;
        return;
    }
    // Reached with the timer stopped but the last search possibly recent. Taking the difference in
    // 32 bits keeps it right when the counter wraps: 100 after 4294967040 gives 356.
    if ((juce::int32) (now - lastSearchTime) < 1500)
        searchPending = true;
    else
    {
        lastSearchTime = now;
        updateSearchFiltersForCurrentSelections();
    }
    startTimer (1500);
}

void CollectionsComponent::timerCallback()
{
    // A whole interval without a change ends the throttling; the next change then searches at
    // once.
    if (! searchPending)
    {
        stopTimer();
        return;
    }
    // Cleared before the search runs: a change made while it runs sets the flag again and is
    // served by the next tick instead of being lost.
    searchPending = false;
    // A search started after the last change, with the scope the panel
    // would set, already shows what the deferred one would: running it
    // again would only cancel that search and start the same one over.
    if (searchStartedSinceWithSameScope())
        return;
    lastSearchTime = millisecondCounter();
    updateSearchFiltersForCurrentSelections();
}

void CollectionsComponent::searchAllCollections()
{
    // The sections ticked in the drop-down decide what "all" means here; menu entry 2 does the
    // same.
    tree.searchSections (searchAllDropDown.getSelectedSections());
}

void CollectionsComponent::handleSearchChanged()
{
    // Lit when the search is narrowed to one collection and unlit when nothing is left out. In
    // between, with 3 of 5 searched for example, the button keeps its state. If the single
    // searched collection is the whole tree, the second test wins. No notification is sent, so
    // this does not count as a click.
    if (tree.getRootCollection().getSearchedCollections().size() == 1)
        allButton.setToggleState (true, juce::dontSendNotification);
    if (tree.getNumUnsearchedItems() == 0)
        allButton.setToggleState (false, juce::dontSendNotification);
    triggerNewSearchWithCurrentSelections();
}

// Operations ===================================================================

juce::ValueTree CollectionsComponent::resolve (const juce::String& id)
{
    // An empty id and the root's id both stand for the root. Callers that act on one particular
    // collection must therefore check the id of what they get, as removeCollection does. An
    // unknown id is meant to give an invalid tree, whose properties read as their defaults.
    if (id.isEmpty() || id == C::sectionIdRoot)
    {
        auto* root = tree.getRootCollectionItem();
        return root != nullptr ? root->getCollectionTree() : juce::ValueTree();
    }
    return tree.getCollectionInfo (id);
}

CollectionInfo CollectionsComponent::addNewCollection (const juce::String& name, const juce::String& requestedParentId, const juce::File& folder,
                                                       int index, bool editTitle, bool refreshParent, bool updateSearch)
{
    // Without a parent, the new collection goes under the system section.
    const auto parentId = requestedParentId.isEmpty() ? C::sectionIdSystem : requestedParentId;
    auto parentTree = resolve (parentId);
    // Adding needs access of at least 2 to the parent. An invalid tree reads as 0, so an unknown
    // parent is refused here too.
    if ((int) parentTree.getProperty (accessProperty, 0) < 2)
        return emptyRecord();

    CollectionInfo parent (parentTree);
    // A folder makes the new collection a watched one: its path is passed on to the database. The
    // default juce::File gives an empty path and an ordinary collection.
    auto created = database_add (name, parent, index, folder.getFullPathName().isNotEmpty() && folder != juce::File() ? folder.getFullPathName() : juce::String());
    if (created.collectionId().isEmpty())
    {
        MarlLogger::getInstance().logError ("CollectionTree::addCollection:", "Failed to add collection: " + name);
        return emptyRecord();
    }

    // A collection stored but not moved under its parent stays listed under
    // its section root in the catalogue: the tree shows it there.
    auto holder = parentTree;
    // Set by the database_add call just above: the collection was stored, but its move under the
    // parent failed.
    if (lastAddLeftUnderSection)
    {
        auto section = resolve (isSystemTree (created.getTree()) ? C::sectionIdSystem : C::sectionIdRoot);
        if (section.isValid())
            holder = section;
    }
    // Attach first, then renew the unique id, then the parent's list of child ids. copyCollection
    // and moveCollection keep the same order.
    holder.addChild (created.getTree(), index, nullptr);
    created.updateUniqueId (true);
    CollectionInfo (holder).updateChildIds();

    const auto holderId = holder.getProperty (idProperty).toString();
    // The parent's rows are renewed before the new row is looked up below; otherwise it might not
    // exist yet.
    if (refreshParent)
        if (auto* parentItem = getCollectionTreeItem (holderId.isNotEmpty() ? holderId : parentId, {}))
            parentItem->refreshSubItems();

    // A name to edit needs its row on screen: a closed parent (the section
    // of a new collection from the Collections menu) is opened.
    if (editTitle)
        if (auto* parentItem = getCollectionTreeItem (holderId.isNotEmpty() ? holderId : parentId, {}); parentItem != nullptr && ! parentItem->isOpen())
            parentItem->setOpen (true);

    // A watched folder is looked up by its path, any other collection by its id.
    if (auto* item = getCollectionTreeItem (created.collectionId(), folder))
    {
        if (editTitle)
        {
            // Scrolled into view before the rename starts, because the name editor belongs to the
            // row's component and TreeView keeps components only for rows near the visible area.
            tree.scrollToKeepItemVisible (item);
            item->requestRename();
        }
        return CollectionInfo (item->getCollectionTree());
    }

    if (updateSearch)
        triggerNewSearchWithCurrentSelections();
    // Stored even without a row (a parent inside a closed branch): callers
    // must not take it for a failure.
    return created;
}

// Finds a row through a small cache of weak references. refreshCollectionsTree empties it when the
// tree is rebuilt.
CollectionTreeItem* CollectionsComponent::getCollectionTreeItem (const juce::String& collectionId, const juce::File& folder)
{
    for (auto i = (int) itemCache.size(); --i >= 0;)
    {
        if (itemCache[(size_t) i].first != collectionId)
            continue;
        if (auto* item = itemCache[(size_t) i].second.get())
            return item;
        // The item behind this entry has been deleted. The entry goes and the row is looked up in
        // the tree again.
        itemCache.erase (itemCache.begin() + i);
        break;
    }

    auto* root = tree.getRootCollectionItem();
    if (root == nullptr)
        return nullptr;
    // A given folder decides the search, but the row found is still cached under the collection's
    // id.
    const auto path = folder.getFullPathName();
    auto* found = (path.isNotEmpty() && folder != juce::File()) ? root->getItemByPath (path, folder) : root->getItemById (collectionId);
    // A failed lookup is not cached, so a row that appears later can be found.
    if (found != nullptr)
        itemCache.emplace_back (collectionId, found);
    return found;
}

CollectionInfo CollectionsComponent::copyCollection (const juce::String& itemId, const juce::String& parentId, int index, const juce::String& newName)
{
    // A collection cannot be copied into itself. Empty ids are refused here because resolve would
    // turn them into the root.
    if (itemId.isEmpty() || parentId.isEmpty() || itemId == parentId)
    {
        logWarning ("CollectionTree::copyCollection:", "Invalid item or parent!" + itemId + " parent:" + parentId);
        return emptyRecord();
    }
    auto parentTree = resolve (parentId);
    auto itemTree = resolve (itemId);
    auto copy = database_copy (CollectionInfo (itemTree), CollectionInfo (parentTree), index, newName);
    // The tree gets the copy only after the database has made it, so a failed copy leaves the tree
    // as it was.
    if (copy.collectionId().isNotEmpty() && parentTree.isValid())
    {
        parentTree.addChild (copy.getTree(), index, nullptr);
        copy.updateUniqueId (true);
        CollectionInfo (parentTree).updateChildIds();
        // Comes after the ids are final, so listeners do not read the copy half set up.
        copy.triggerValueTreeListeners();
    }
    return copy;
}

void CollectionsComponent::renameCollection (const juce::String& collectionId, const juce::String& newName)
{
    auto collection = resolve (collectionId);
    // Tested before access, so an unchanged name ends here with a warning and never reaches the
    // database.
    if (collection.getProperty (nameProperty).toString() == newName)
    {
        logWarning ("CollectionTree::renameCollection:", "Name has not changed:" + newName);
        return;
    }
    // Renaming needs access of at least 2. An invalid tree has an empty id and stops here too.
    if (collection.getProperty (idProperty).toString().isEmpty() || (int) collection.getProperty (accessProperty, 0) < 2)
        return;
    // The tree takes the name only when the database has accepted it; on failure the old name
    // stays on screen.
    if (database != nullptr && database->renameUserCollection (CollectionInfo (collection), newName))
        collection.setProperty (nameProperty, newName, nullptr);
}

void CollectionsComponent::moveCollection (juce::int64 itemUniqueId, juce::int64 parentUniqueId, int index)
{
    // Unique ids are turned into collection ids at once, because the trees are looked up again by
    // id after the database has moved the item.
    const auto itemId = tree.getValueTreeByUniqueId (itemUniqueId).getProperty (idProperty).toString();
    const auto parentId = tree.getValueTreeByUniqueId (parentUniqueId).getProperty (idProperty).toString();
    // Also catches unique ids that are no longer in the tree, since these give empty ids.
    if (itemId == parentId || itemId.isEmpty() || parentId.isEmpty())
    {
        logWarning ("CollectionTree::moveCollection:", "Invalid item or parent! id:" + itemId + " : " + parentId);
        return;
    }
    auto item = resolve (itemId);
    auto parent = resolve (parentId);
    if (! item.isValid() || ! parent.isValid())
        return;

    // Collections of different users are kept in different places, so crossing over is a copy
    // followed by a removal. removeCollection then picks the database or the owner's queue by the
    // original's user. The system section itself is exempt.
    if (item.getProperty (userIdProperty).toString() != parent.getProperty (userIdProperty).toString() && itemId != C::sectionIdSystem)
    {
        const auto name = item.getProperty (nameProperty).toString();
        auto copy = copyCollection (itemId, parentId, index, name);
        // The original goes only once its copy is complete.
        if (copy.collectionId().isNotEmpty())
            removeCollection (itemId);
        else
            StatusHandler::getInstance()->sendStatusMessage (nullptr, StatusHandlerTypes::error,
                                                             "Error: \"" + name + "\" could not be moved (its copy could not be stored); it stays where it was...");
        return;
    }

    if (database_move (CollectionInfo (item), CollectionInfo (parent), index))
    {
        // The move may have rebuilt the tree; take the trees afresh.
        item = resolve (itemId);
        parent = resolve (parentId);
        if (! item.isValid() || ! parent.isValid())
            return;
        // Detached from the old parent first, because ValueTree::addChild expects a child without
        // a parent. This also makes a change of position under the same parent work.
        if (item.getParent().isValid())
            item.getParent().removeChild (item, nullptr);
        parent.addChild (item, index, nullptr);
        CollectionInfo (item).updateUniqueId (true);
        CollectionInfo (parent).updateChildIds();
    }
}

void CollectionsComponent::deleteCollections (juce::Array<juce::ValueTree> collections, bool skipConfirmation)
{
    // Every tree is checked: one the user may not change (and that is not a
    // shared subscription) stays.
    juce::Array<juce::ValueTree> allowed;
    // Deletable are collections with access of at least 2, and shared ones whatever their access.
    // What is skipped goes to the log and does not hold up the others.
    for (const auto& t : collections)
    {
        if (isHeadingTree (t))
            logWarning ("CollectionTree::deleteCollections:", "Skipping section heading: " + t.getProperty (idProperty).toString());
        else if ((int) t.getProperty (accessProperty, 0) >= 2 || (bool) t.getProperty (juce::Identifier (F::isSharedProperty), false))
            allowed.add (t);
        else
            logWarning ("CollectionTree::deleteCollections:", "Skipping collection without edit access: " + t.getProperty (idProperty).toString());
    }
    if (allowed.isEmpty())
        return;

    juce::WeakReference<CollectionsComponent> self (this);
    // Looks each collection up again by id when it runs, since the tree may have changed while the
    // dialog was open. One that can no longer be found is passed over.
    const auto remove = [self, allowed] {
        if (auto* panel = self.get())
            for (const auto& t : allowed)
                panel->removeCollection (t.getProperty (idProperty).toString());
    };
    if (skipConfirmation)
    {
        remove();
        return;
    }

    // One collection is named in the question; several are only counted.
    const auto message = (allowed.size() == 1 ? "Are you sure you want to delete the collection: " + allowed[0].getProperty (nameProperty).toString()
                                              : "Are you sure you want to delete these " + juce::String (allowed.size()) + " collections")
                         + "? \n(Note: Deleting a Collection does not delete the source sound files from disk.)";
    MessageDialog::Options options;
    options.title = "Delete Collection?";
    options.message = message;
    options.presentation = MessageDialog::Overlay;
    options = options.withCancelButton ("Cancel").withConfirmButton ("Delete", remove);
    deleteDialog.setupDialog (options);
    deleteDialog.showAnimated (400, 183);
}

bool CollectionsComponent::removeCollection (const juce::String& collectionId)
{
    // Refused before resolve, which would return the root for either of these.
    if (collectionId.isEmpty() || collectionId == C::sectionIdRoot)
        return false;
    auto collection = resolve (collectionId);
    // The id is compared because resolve can return a tree other than the one asked for. Headings
    // are tested again here, as callers other than deleteCollections come this way too.
    if (! collection.isValid() || collection.getProperty (idProperty).toString() != collectionId || isHeadingTree (collection))
        return false;

    // The local handle keeps the node alive after it is detached. Detaching comes first, so when
    // the database reports the change the id no longer resolves and the search drops it.
    if (collection.getParent().isValid())
        collection.getParent().removeChild (collection, nullptr);

    // System collections are deleted from the database at once; those of a user are queued with
    // the owner.
    if (isSystemTree (collection))
    {
        if (database != nullptr)
            database->deleteUserCollection (CollectionInfo (collection));
    }
    else if (owner != nullptr)
        owner->queueCollectionToBeDeleted (collection);
    // True means that the collection has left the tree, not that the database or the owner has
    // confirmed it.
    return true;
}

void CollectionsComponent::removeFromTree (juce::int64 uniqueId, bool skipConfirmation)
{
    auto collection = tree.getValueTreeByUniqueId (uniqueId);
    // A watched path marks a watched folder. These go through their own dialog and the folder
    // watcher, and are confirmed even when skipConfirmation is set.
    if (! collection.hasProperty (juce::Identifier (F::watchedPath)))
    {
        deleteCollections ({ collection }, skipConfirmation);
        return;
    }

    if (removeWatchedFolderDialog == nullptr)
        removeWatchedFolderDialog = std::make_unique<MessageDialog>();
    juce::WeakReference<CollectionsComponent> self (this);
    MessageDialog::Options options;
    options.title = "Remove Watched Folder?";
    options.message = "Are you sure you want to remove this watched folder from Harkwell? This will not delete any files from disk.";
    options.presentation = MessageDialog::BlockingOverlay;
    options = options.withConfirmButton ("Remove from Harkwell",
                                         [self, collection] {
                                             // The answer comes later, so panel and watcher are
                                             // tested again.
                                             auto* panel = self.get();
                                             if (panel == nullptr)
                                                 return;
                                             if (panel->folderWatcher != nullptr)
                                                 panel->folderWatcher->deleteCollection (CollectionInfo (collection));
                                             panel->removeWatchedFolderDialog->hideAnimated();
                                         })
                  .withCancelButton ("Cancel", [self] {
                      if (auto* panel = self.get())
                          panel->removeWatchedFolderDialog->hideAnimated();
                  });
    removeWatchedFolderDialog->setupDialog (options);
    removeWatchedFolderDialog->showAnimated (400, 183);
}

void CollectionsComponent::dropSounds (CollectionInfo target)
{
    if (owner == nullptr || database == nullptr)
        return;
    const auto sounds = owner->collectSelectedSounds (true);
    // The last argument is true for targets outside the system user, as in database_copy.
    database->addSoundsToCollection (target, sounds, target.userId() != F::systemCollectionUserId);

    // With shift held, the drop is a move. It needs exactly one selected collection, as otherwise
    // it is not clear where the sounds should leave from.
    if (! isShiftDown() || tree.getNumSelectedItems() != 1)
        return;
    auto* root = tree.getRootCollectionItem();
    auto* source = root != nullptr ? root->getItemByUniqueId (tree.getAnchorUniqueId()) : nullptr;
    // The sounds are taken out only of a collection the user may edit; from any other, a shift
    // drop just adds them to the target.
    if (source != nullptr && source->getAccess() >= 2 && ! source->isHeading())
    {
        const auto sourceId = source->getCollectionId();
        juce::StringArray moved;
        for (const auto& sound : sounds)
        {
            // Only sounds that list the source among their collections are removed from it: if two
            // of three dropped sounds belong there, two are removed.
            const auto memberships = sound.getProperty (metadata::userLib);
            if (auto* list = memberships.getArray(); list != nullptr && list->contains (sourceId))
                moved.add (sound.getProperty (metadata::uuid).toString());
        }
        // One removal, marked for sync: the source's listeners hear of it and
        // the cache uploads it.
        if (! moved.isEmpty())
            database->removeSoundsByIdFromCollection (CollectionInfo (source->getCollectionTree()), moved, true);
    }
    // Runs after a shift drop, so that a list showing the source reflects the removal; a plain
    // drop has returned above.
    owner->queryWithCurrentTerm();
}

void CollectionsComponent::watchFolder (const juce::File& folder)
{
    if (folderWatcher == nullptr)
        return;
    // While scans are running, the user is asked before another is queued.
    if (folderWatcher->scanning.load())
    {
        juce::WeakReference<CollectionsComponent> self (this);
        // Panel and watcher are tested again because the answer may come much later.
        showScanQueueConfirmation (true, [self, folder] {
            if (auto* panel = self.get(); panel != nullptr && panel->folderWatcher != nullptr)
                panel->folderWatcher->watchFolder (folder);
        });
        return;
    }
    folderWatcher->watchFolder (folder);
}

// Menu and rescans =============================================================

juce::PopupMenu CollectionsComponent::buildTreeMenu (CollectionTreeItem* item)
{
    // The entry numbers are the contract with handleTreeMenuResult, whose switch must be changed
    // together with them.
    juce::PopupMenu menu;
    if (item == nullptr)
        return menu;
    menu.addItem (1, "Search Collection Only");
    menu.addItem (2, "Search All Collections");
    menu.addItem (3, "Clear Search");
    if (item->canRename())
        menu.addItem (4, "Rename Current");

    const auto removalText = item->isWatchedFolderCollection() ? juce::String ("Remove From Harkwell") : juce::String();
    // On a selected row the entry stands for the whole selection, on any other row for that row
    // alone. With three rows selected and one of them not deletable, the entry is left out.
    if (item->isSelected())
    {
        bool all = true;
        for (auto* selected : tree.getSelectedItems())
            all = all && selected->canDelete();
        if (all)
            menu.addItem (5, removalText.isNotEmpty() ? removalText : "Delete Selection");
    }
    else if (item->canDelete())
        menu.addItem (5, removalText.isNotEmpty() ? removalText : "Delete Current");
    return menu;
}

void CollectionsComponent::showTreeMenu (CollectionTreeItem* item)
{
    if (item == nullptr)
        return;
    // The menu is asynchronous, and both row and panel may be gone when it returns.
    juce::WeakReference<CollectionTreeItem> weakItem (item);
    juce::WeakReference<CollectionsComponent> self (this);
    buildTreeMenu (item).showMenuAsync (juce::PopupMenu::Options(), [self, weakItem] (int result) {
        if (auto* panel = self.get())
            panel->handleTreeMenuResult (weakItem, result);
    });
}

void CollectionsComponent::handleTreeMenuResult (juce::WeakReference<CollectionTreeItem> weakItem, int result)
{
    auto* item = weakItem.get();
    // Zero is JUCE's result for a menu closed without a choice.
    if (item == nullptr || result == 0)
        return;
    switch (result)
    {
        case 1:
            // The second argument deselects the other rows first, so the search is narrowed to
            // this one.
            item->setSelected (true, true, juce::sendNotification);
            tree.updateFromNewSelection();
            break;
        case 2:
            tree.searchSections (searchAllDropDown.getSelectedSections());
            break;
        case 3:
            if (auto* root = tree.getRootCollectionItem())
            {
                // The selection is cleared and applied before the searched states are switched
                // off; the other way round, the new selection could set them again.
                tree.clearSelectedItems();
                tree.updateFromNewSelection();
                root->setSearchedStates (false, juce::dontSendNotification);
            }
            allButton.setToggleState (true, juce::dontSendNotification);
            break;
        case 4:
            item->requestRename();
            break;
        case 5:
        {
            // Gathers the same collections the menu text spoke of: the selection when the row is
            // part of it, otherwise the row.
            juce::Array<juce::ValueTree> trees;
            if (item->isSelected())
                for (auto* selected : tree.getSelectedTreeItems())
                    trees.add (selected->getCollectionTree());
            else
                trees.add (item->getCollectionTree());
            deleteCollections (trees, false);
            break;
        }
        default:
            break;
    }
}

void CollectionsComponent::rescanCollection (CollectionTreeItem* item)
{
    if (item == nullptr || ! item->isWatchedFolderCollection() || folderWatcher == nullptr)
        return;
    juce::WeakReference<CollectionTreeItem> weakItem (item);
    juce::WeakReference<CollectionsComponent> self (this);
    // Run at once or after the user's answer, so it tests panel, row and watcher again itself.
    const auto rescan = [self, weakItem] {
        auto* panel = self.get();
        auto* target = weakItem.get();
        if (panel == nullptr || target == nullptr || panel->folderWatcher == nullptr)
            return;
        CollectionInfo info (target->getCollectionTree());
        const auto path = target->getWatchedPath();
        // The path is checked to be absolute before a juce::File is made from it, because that
        // constructor asserts on relative paths.
        const bool present = path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
        // A folder still on disk is scanned. One that is gone is scanned at depth 2 but deleted
        // from the catalogue at any other depth: a missing folder at depth 3 loses its collection,
        // while a missing one at depth 2 keeps it and goes to the scan.
        if (present || target->getDepth() == 2)
            panel->folderWatcher->scanCollection (info, true, true, true, false);
        else
            panel->folderWatcher->deleteCollection (info);
    };
    if (folderWatcher->scanning.load())
        showScanQueueConfirmation (false, rescan);
    else
        rescan();
}

void CollectionsComponent::showScanQueueConfirmation (bool isNewFolder, std::function<void()> onContinue)
{
    if (scanQueueDialog == nullptr)
        scanQueueDialog = std::make_unique<MessageDialog>();
    // The dialog is made once and kept by the panel, so this pointer stays good for as long as the
    // panel exists.
    auto* dialog = scanQueueDialog.get();
    MessageDialog::Options options;
    options.title = "Scans In Progress";
    options.message = isNewFolder ? "Folder scans are already running. The initial scan for this new folder will be added to the end of the "
                                    "queue and will begin once the current scans complete."
                                  : "Folder scans are already running. This rescan will be added to the end of the queue and will begin "
                                    "once the current scans complete.";
    options.presentation = MessageDialog::BlockingOverlay;
    options = options.withConfirmButton ("Continue",
                                         [dialog, onContinue] {
                                             dialog->hideAnimated();
                                             onContinue();
                                         })
                  .withCancelButton ("Cancel", [dialog] { dialog->hideAnimated(); });
    scanQueueDialog->setupDialog (options);
    scanQueueDialog->showAnimated (400, 183);
}

// Catalogue steps ==============================================================

CollectionInfo CollectionsComponent::database_add (const juce::String& name, CollectionInfo parent, int index, const juce::String& watchedPath)
{
    // Reset on each call, so addNewCollection reads the outcome of this add and not that of an
    // earlier one.
    lastAddLeftUnderSection = false;
    if (database == nullptr)
        return emptyRecord();
    auto created = database->createNewUserCollection (name, parent, watchedPath);
    if (created.collectionId().isEmpty())
    {
        logWarning ("CollectionTree::database_add:", "Failed to create item: " + name);
        return emptyRecord();
    }
    // Creating and placing are two steps. If the second fails, the collection exists all the same
    // and is returned; the flag tells the caller that it is not under the parent it asked for.
    lastAddLeftUnderSection = ! database_move (created, parent, index);
    if (lastAddLeftUnderSection)
        logWarning ("CollectionTree::database_add:", "Failed to move item: " + name);
    return created;
}

// Moves the item in the catalogue only. The callers change the value trees themselves, after this
// has returned true.
bool CollectionsComponent::database_move (CollectionInfo item, CollectionInfo parent, int index)
{
    if (item.id().isEmpty() || parent.id().isEmpty() || item.id() == parent.id())
    {
        logWarning ("CollectionTree::database_move:", "Invalid item or parent! id:" + item.id() + " : " + parent.id());
        return false;
    }
    if (database != nullptr && database->moveUserCollection (item, parent, index))
    {
        // Callers must resolve their trees again after this, as moveCollection does.
        refreshCollectionsTree (false);
        return true;
    }
    logWarning ("CollectionTree::database_move:", "Failed to move item: id:" + item.id() + " : " + parent.id());
    return false;
}

CollectionInfo CollectionsComponent::database_copy (CollectionInfo item, CollectionInfo parent, int index, juce::String name)
{
    if (item.id().isEmpty() || parent.id().isEmpty() || item.id() == parent.id())
    {
        logWarning ("CollectionTree::database_copy:", "Invalid item or parent!" + item.id() + " parent:" + parent.id());
        return emptyRecord();
    }
    // A collection "Drums" copied without a new name becomes "Drums copy".
    if (name.isEmpty())
        name = item.name() + " copy";
    // Handed to the database to be filled in. An empty result from the copy call means failure,
    // and copyCollection decides by the id of the record returned here.
    auto copy = emptyRecord();
    if (database == nullptr
        || database->copyUserCollection (item, parent, copy, index, name, parent.userId() != F::systemCollectionUserId).empty())
        logWarning ("CollectionTree::database_copy:", "Failed to copy item: " + name);
    return copy;
}

// Scanning panel ===============================================================

void CollectionsComponent::markCollectionsNeedRescan (const juce::StringArray& ids, bool stale)
{
    std::set<juce::String> wanted (ids.begin(), ids.end());
    juce::WeakReference<CollectionsComponent> self (this);
    // Mutable because the walk erases ids from its own copy of the set as it finds them.
    auto job = [self, wanted, stale]() mutable {
        auto* panel = self.get();
        auto* root = panel != nullptr ? panel->tree.getRootCollectionItem() : nullptr;
        if (root == nullptr)
            return;
        std::function<void (juce::ValueTree)> visit = [&] (juce::ValueTree node) {
            if (wanted.empty())
                return;
            const auto found = wanted.find (node.getProperty (idProperty).toString());
            if (found != wanted.end())
            {
                // Set on the shared node, so the tree's rows see it. The id is then struck off,
                // and once the set is empty the walk stops: looking for two ids, it ends at the
                // second hit. Ids not in the tree are ignored.
                node.setProperty (juce::Identifier (F::needsRescanProperty), stale, nullptr);
                wanted.erase (found);
            }
            for (int i = 0; i < node.getNumChildren() && ! wanted.empty(); ++i)
                visit (node.getChild (i));
        };
        visit (root->getCollectionTree());
    };
    // Value trees and rows belong to the message thread. Called from a scan's thread, the job is
    // posted there; on the message thread it is done before this returns.
    if (juce::MessageManager::existsAndIsCurrentThread())
        job();
    else
        juce::MessageManager::callAsync (std::move (job));
}

CollectionInfo CollectionsComponent::getRootCollection()
{
    return tree.getRootCollection();
}

juce::ValueTree CollectionsComponent::getCollectionNode (const juce::String& collectionId)
{
    return resolve (collectionId);
}

void CollectionsComponent::queueCollectionToBeDeleted (juce::ValueTree node)
{
    // Passes the node on without taking it out of the tree, unlike removeCollection.
    if (owner != nullptr)
        owner->queueCollectionToBeDeleted (node);
}

void CollectionsComponent::beginBatchChange()
{
    // Counted twice: in the depth shared by all items, and in this panel's own share, which the
    // destructor gives back.
    ++CollectionTreeItem::batchChangeDepth;
    ++batchDepthRaised;
}

void CollectionsComponent::endBatchChange()
{
    // An end without a begin is ignored, so that this panel cannot lower the depth another one has
    // raised.
    if (batchDepthRaised <= 0)
        return;
    --CollectionTreeItem::batchChangeDepth;
    --batchDepthRaised;
}

// Customise popup and sharing ==================================================

void CollectionsComponent::setCustomizerVisibility (CollectionTreeItem* item)
{
    auto& c = *customizer;
    // Without an item each of these is false or 0, and only the search settings at the end stay
    // visible.
    const bool watched = item != nullptr && item->isWatchedFolderCollection();
    const bool heading = item != nullptr && item->isHeading();
    const int access = item != nullptr ? item->getAccess() : 0;
    const bool canIcon = item != nullptr && item->canChangeIcon();
    // Ordinary collections with access of at least 2 get the full settings. Watched folders have
    // their own group below, and headings have neither.
    const bool settings = item != nullptr && ! watched && access >= 2 && ! heading;

    // A watched folder may change its colour even when its icon is fixed; the icon list itself
    // depends on canIcon alone.
    c.colourIconTitle.setVisible (canIcon || watched);
    c.colourPicker.setVisible (canIcon || watched);
    for (juce::Component* x : std::initializer_list<juce::Component*> { &c.iconViewport, &c.topSeparatorShadow, &c.topSeparatorLight })
        x->setVisible (canIcon);
    for (juce::Component* x : std::initializer_list<juce::Component*> { &c.collectionSettingsTitle, &c.targetButton, &c.duplicateButton,
                                                                        &c.newCollectionButton, &c.middleSeparatorShadow, &c.middleSeparatorLight })
        x->setVisible (settings);
    c.renameButton.setVisible (settings && item->canRename());
    // Sharing asks for more than editing does: access 2 shows the settings without this button,
    // access 3 with it.
    c.sharingButton.setVisible (settings && access >= 3);
    c.exportButton.setVisible (settings || watched);
    for (juce::Component* x : std::initializer_list<juce::Component*> { &c.watchedFolderSettingsTitle, &c.showInFinderButton, &c.rescanButton })
        x->setVisible (watched);
    // A watched folder can be removed only at depth 2: one at depth 3 shows the rescan button but
    // no delete button. The user's cloud collections and unwatched system collections can be
    // deleted at any depth.
    const bool deletable = item != nullptr && ! heading
                           && (item->isUserCloudCollection() || (item->isSystemCollection() && (! watched || item->getDepth() == 2)));
    c.deleteButton.setVisible (deletable);
    for (juce::Component* x : std::initializer_list<juce::Component*> { &c.searchSettingsTitle, &c.bottomSeparatorShadow, &c.bottomSeparatorLight,
                                                                        &c.includeInSearchButton, &c.excludeFromSearchButton })
        x->setVisible (true);
}

void CollectionsComponent::showCustomizeMenu (SharedCollectionTreeComponent* row, const juce::Rectangle<int>&)
{
    // Must come before the options are filled in, since the content height read below depends on
    // which controls the item shows.
    if (! prepareCustomizer (row))
        return;
    auto& c = *customizer;
    AccessoryPopup::Options options;
    options.targetGap = 0;
    options.edgeInset = 5;
    options.indicatorStyle = AccessoryPopup::None;
    options.attachments = AccessoryPopup::AttachmentGroup::Any;
    options.backgroundColourId = 0x2000149;
    options.outlineColourId = 0x2000150;
    options.outlineThickness = 1.0f;
    options.cornerSize = 6.0f;
    options.useDesktopWindow = true;
    options.preferCentred = false;
    options.width = 260;
    options.height = c.contentHeight;
    // The popup is attached to the control the row names; a row that names none shows no popup.
    if (auto* focus = row->getCustomizePopupFocus())
        presenter.showAccessoryPopup (c, *focus, options, false);
}

bool CollectionsComponent::prepareCustomizer (SharedCollectionTreeComponent* row)
{
    if (row == nullptr)
        return false;
    // The row's item may be gone (its branch was rebuilt): nothing to customise.
    auto* item = row->getTreeItem();
    if (item == nullptr)
        return false;

    auto& c = *customizer;
    // The callbacks are bound anew for each opening, so the search buttons act on the row that was
    // clicked. Row and panel are held weakly, as the popup can still be open when either goes.
    juce::WeakReference<CollectionsComponent> self (this);
    juce::Component::SafePointer<SharedCollectionTreeComponent> safeRow (row);

    c.onIconChanged = [self] (CollectionTreeItem* i, juce::String path) {
        if (auto* panel = self.get())
            panel->changeIcon (i, path);
    };
    c.onColourChanged = [self] (CollectionTreeItem* i, juce::Colour colour) {
        if (auto* panel = self.get())
            panel->changeColour (i, colour);
    };
    c.onCollectionRenamed = [self] (const juce::String& id, juce::String name) {
        if (auto* panel = self.get())
            panel->renameCollection (id, name);
    };
    c.onCollectionCopied = [self] (const juce::String& id, const juce::String& parentId, int index, juce::String name) {
        // A collection at the top reports no parent, and its copy goes under the system section.
        if (auto* panel = self.get())
            panel->copyCollection (id, parentId.isEmpty() ? juce::String (C::sectionIdSystem) : parentId, index, name);
    };
    c.onCollectionCreated = [self] (const juce::String& parentId, int index, juce::String name) {
        if (auto* panel = self.get())
            panel->addNewCollection (name, parentId.isEmpty() ? juce::String (C::sectionIdSystem) : parentId, {}, index, true, true, true);
    };
    c.onCollectionRemoved = [self] (const juce::String& id, bool skip) {
        if (auto* panel = self.get())
            panel->removeFromCustomizer (id, skip);
    };
    c.onTargetChanged = [self] (CollectionTreeItem* i, bool makeTarget) {
        auto* panel = self.get();
        if (panel == nullptr)
            return;
        // The popup closes before the target changes.
        panel->presenter.hide();
        // Goes through the root so that the old target is cleared along with setting the new one;
        // null leaves no target.
        if (auto* root = panel->tree.getRootCollectionItem())
            root->setTargets (makeTarget ? i : nullptr);
        panel->tree.onTargetChanged();
    };
    c.onShowSharingDialog = [self] (CollectionTreeItem* i) {
        if (auto* panel = self.get())
            panel->showSharingDialog (i);
    };
    const auto searched = [safeRow] (bool state) {
        if (auto* r = safeRow.getComponent())
            r->notifySearchedStateChanged (state);
    };
    c.onIncludeInSearch = [searched] { searched (true); };
    c.onExcludeFromSearch = [searched] { searched (false); };
    c.onRescanWatchedFolder = [self] (CollectionTreeItem* i) {
        if (auto* panel = self.get())
            panel->rescanCollection (i);
    };
    c.onDismiss = [self] (CollectionTreeItem*) {
        if (auto* panel = self.get())
            panel->presenter.hide();
    };
    // The controls below are set for this item, and the popup's callbacks hand it back to the
    // panel.
    c.collectionItem = item;

    const bool watched = item->isWatchedFolderCollection();
    c.colourIconTitle.setText (watched ? "SELECT COLOR" : "SELECT COLOR AND ICON", juce::dontSendNotification);
    c.setCurrentIcon (CollectionInfo (item->getCollectionTree()).iconPath());
    // Reads the colour back from the hexadecimal ARGB text that changeColour stores.
    c.showColour (juce::Colour ((juce::uint32) CollectionInfo (item->getCollectionTree()).colour().getHexValue32()));
    c.targetButton.setToggleState (item->isTarget(), juce::dontSendNotification);
    setCustomizerVisibility (item);
    if (c.deleteButton.isVisible())
        c.deleteButton.setButtonText (watched ? "Remove from Harkwell" : "Delete");

    c.resized();
    c.setBounds (c.getX(), c.getY(), 260, 670);
    // Laid out again by hand, because setBounds calls resized only when the size changes: from the
    // second opening on it is 260 by 670 already, while the visible controls may differ.
    c.resized();
    return true;
}

void CollectionsComponent::changeIcon (CollectionTreeItem* item, const juce::String& iconPath)
{
    if (item == nullptr || ! item->canChangeIcon())
        return;
    auto name = iconPath;
    // Reduces a path to the bare icon name: "icons/sets/Drum.svg" becomes "Drum.svg" and then
    // "Drum". A name without slash or dot stays as it is.
    const int slash = name.lastIndexOfIgnoreCase ("/");
    if (slash >= 0)
        name = name.substring (slash + 1);
    const int dot = name.lastIndexOfIgnoreCase (".");
    if (dot >= 0)
        name = name.substring (0, dot);

    // The tree shows the new icon only once the catalogue holds it.
    CollectionInfo record (item->getCollectionTree().createCopy());
    // Changed on a detached copy, so neither rows nor listeners see an icon that the database may
    // still refuse.
    record.getTree().setProperty (juce::Identifier (F::icon), name, nullptr);
    if (database != nullptr && database->saveUserCollection (record, false, false))
        item->getCollectionTree().setProperty (juce::Identifier (F::icon), name, nullptr);
    else
        logWarning ("CollectionTree::changeIcon:", "Failed to store the icon of " + item->getCollectionId());
}

void CollectionsComponent::changeColour (CollectionTreeItem* item, juce::Colour colour)
{
    if (item == nullptr)
        return;
    // Watched folders may be coloured whatever their access; other collections need at least 3 and
    // must not be headings.
    if (! (item->isWatchedFolderCollection() || (item->getAccess() >= 3 && ! item->isHeading())))
        return;
    // Opaque red is stored as "ffff0000". Widening to 64 bits keeps the unsigned value as it is.
    const auto text = juce::String::toHexString ((juce::int64) colour.getARGB());
    CollectionInfo record (item->getCollectionTree().createCopy());
    record.setColour (text);
    // The tree shows the new colour only once the catalogue holds it.
    if (database != nullptr && database->saveUserCollection (record, false, false))
        CollectionInfo (item->getCollectionTree()).setColour (text);
    else
        logWarning ("CollectionTree::changeColour:", "Failed to store the colour of " + item->getCollectionId());
}

void CollectionsComponent::removeFromCustomizer (const juce::String& collectionId, bool skipConfirmation)
{
    auto collection = resolve (collectionId);
    if (! collection.isValid())
        return;
    // Ordinary collections honour skipConfirmation. Watched folders go the same way as from the
    // tree, with a question of their own.
    if (! collection.hasProperty (juce::Identifier (F::watchedPath)))
    {
        deleteCollections ({ collection }, skipConfirmation);
        return;
    }
    removeFromTree (CollectionInfo (collection).uniqueId(), false);
}

int CollectionsComponent::getSharingDialogHeight() const
{
    return sharingPage.getWantedDialogHeight();
}

void CollectionsComponent::showSharingDialog (CollectionTreeItem* item)
{
    if (item == nullptr)
        return;
    // Registered once, even if the dialog is opened again before it was closed.
    if (! listeningToSharingPage)
    {
        sharingPage.sizeBroadcaster.addChangeListener (this);
        listeningToSharingPage = true;
    }
    // The page works on a deep copy, so its edits do not reach the tree directly.
    sharingPage.collection = CollectionInfo (item->getCollectionTree().createCopy());
    CollectionInfo empty { juce::ValueTree (F::collectionType) };
    empty.initialize();
    // New permissions for each opening, starting from an empty record, so nothing of the
    // collection shared before is left when updatePermissions runs.
    sharingPage.permissions = std::make_unique<Permissions> (apiClient, empty);
    sharingPage.updatePermissions();

    juce::WeakReference<CollectionsComponent> self (this);
    MessageDialog::Options options;
    options.title = "Sharing '" + item->getCollectionName() + "'";
    options.customContent = &sharingPage;
    options.presentation = MessageDialog::Overlay;
    options.closeCallback = [self] {
        // The flag keeps this and the destructor from both removing the listener.
        if (auto* panel = self.get(); panel != nullptr && panel->listeningToSharingPage)
        {
            panel->sharingPage.sizeBroadcaster.removeChangeListener (panel);
            panel->listeningToSharingPage = false;
        }
    };
    sharingDialog.setupDialog (options);
    if (owner != nullptr)
        if (auto* looks = owner->getLookAndFeelCache())
            sharingDialog.setLookAndFeel (looks->findLookAndFeel (LookAndFeelCache::sharing));
    // The height at opening. When the page grows or shrinks later, its broadcaster makes
    // changeListenerCallback adjust the dialog.
    sharingDialog.showAnimated (400, getSharingDialogHeight());
}

// Subscription welcome =========================================================

bool CollectionsComponent::isSubscriptionActive (juce::int64 expirationTime, juce::int64 now)
{
    // Counts in seconds and compares with the start of the current UTC day, with two days of
    // grace. For now = 1000000 the day starts at 950400: an expiry of 777601 is still active,
    // while 777600 is not, as 777600 + 172800 only equals it. An expiry of zero or less is never
    // active.
    const auto startOfDay = now - (now % 86400);
    return expirationTime > 0 && expirationTime + 172800 > startOfDay;
}

void CollectionsComponent::runSubscriptionWelcomeCheck()
{
    if (owner == nullptr)
        return;
    const auto subscription = owner->getSubscription();
    // Nothing is shown without an active subscription, when the option says to skip it, or when
    // the user belongs to a team.
    if (! isSubscriptionActive (subscription.expirationTime, currentTime()) || Options::skipSubscriptionWelcomeDialog()
        || owner->getTeamId().isNotEmpty())
        return;
    // The listener is set up before the dialog opens, so a message the dialog causes is not
    // missed.
    launchSubscriptionWelcomeExperience();
    owner->showSubscriptionWelcomeDialog();
}

void CollectionsComponent::launchSubscriptionWelcomeExperience()
{
    if (owner == nullptr)
        return;
    const auto sku = owner->getSubscription().sku;
    auto* broadcaster = owner->getWelcomeBroadcaster();
    if (sku.isEmpty() || broadcaster == nullptr)
        return;
    // The old listener goes before the new one is made, so repeated calls do not show the callout
    // twice.
    welcomeListener.reset();
    juce::WeakReference<CollectionsComponent> self (this);
    // The sku is captured by value, as the owner's subscription may have changed when the message
    // comes.
    welcomeListener = LambdaListeners::createChangeListener (*broadcaster, std::function<void()> ([self, sku] {
        if (auto* panel = self.get())
            panel->showSubscriptionWelcome (sku);
    }));
}

void CollectionsComponent::showSubscriptionWelcome (const juce::String& sku)
{
    auto* root = dynamic_cast<CollectionTreeItem*> (tree.getRootItem());
    if (root == nullptr)
        return;
    auto* section = root->getItemById (C::sectionIdCollections);
    if (section == nullptr)
        return;
    // Expanded before the search inside it, so that the subscription's collection has a row to
    // find.
    section->setExpanded (true);
    // The sku serves as the collection's id here. If the collection has not arrived in the tree
    // yet, nothing more happens.
    auto* item = section->getItemById (sku);
    if (item == nullptr)
        return;
    tree.grabKeyboardFocus();
    tree.clearSelectedItems();
    item->setSelected (true, true, juce::sendNotification);
    tree.updateFromNewSelection();
    // Comes before the component is asked for, because TreeView makes components only for rows
    // near the visible area. If there is still none, the row is selected but no callout appears.
    tree.scrollToKeepItemVisible (item);
    if (auto* row = dynamic_cast<CollectionTreeItemComponent*> (CollectionDnDTarget::getCollectionTreeItemComponentFor (*item, tree)))
        row->showSubscriptionWelcomeCallout();
}

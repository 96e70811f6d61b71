#pragma once

#include "CollectionItemCustomizer.h"
#include "CollectionTree.h"
#include "CollectionsPanelOwner.h"
#include "SearchAllDropDown.h"
#include "sharing/SharingInvitePage.h"

#include <ColouredButton.h>
#include <MessageDialog.h>
#include <NotificationPopup.h>
#include <ScanCollectionsPanel.h>
#include <SearchQuery.h>
#include <SettableHelpInfoClient.h>
#include <Spinner.h>

class FolderWatcher;
class HoltApiClient;
class MarlDatabase;
class MarlSearchManager;

/** The collections panel: the collection tree under the "ALL" header, the
    section checklist, the operations that change collections (the catalogue
    first, then the in-memory trees), the search scope turned into search
    filters, and the per-user tree state. It is also the collections panel
    the folder watcher and the scanners work through. */
class CollectionsComponent : public juce::Component,
                             public juce::ChangeListener,
                             public juce::Button::Listener,
                             public SettableHelpInfoClient,
                             public juce::Timer,
                             public ScanCollectionsPanel
{
public:
    CollectionsComponent (CollectionsPanelOwner* owner, MarlDatabase* database, MarlSearchManager* searchManager, HoltApiClient* apiClient);
    ~CollectionsComponent() override;

    void lookAndFeelChanged() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Tree and states
    void refreshCollectionsTree (bool rebuild) override;
    void storeStates();
    /** Stores the tree's state as that of the given user (empty: no user). */
    void storeStates (const juce::String& userId);
    void restoreStates (CollectionTree* target);
    CollectionTreeItem* getTargetedCollection() const;

    // Search scope
    void updateSearchFiltersForCurrentSelections();
    void triggerNewSearchWithCurrentSelections() override;
    void searchAllCollections();

    // Operations
    CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId, const juce::File& folder, int index,
                                     bool editTitle, bool refreshParent, bool updateSearch) override;
    CollectionTreeItem* getCollectionTreeItem (const juce::String& collectionId, const juce::File& folder);
    CollectionInfo copyCollection (const juce::String& itemId, const juce::String& parentId, int index, const juce::String& newName);
    void renameCollection (const juce::String& collectionId, const juce::String& newName);
    void moveCollection (juce::int64 itemUniqueId, juce::int64 parentUniqueId, int index);
    void deleteCollections (juce::Array<juce::ValueTree> collections, bool skipConfirmation);
    bool removeCollection (const juce::String& collectionId) override;
    void removeFromTree (juce::int64 uniqueId, bool skipConfirmation);
    void dropSounds (CollectionInfo target);
    void watchFolder (const juce::File& folder);

    // Menu and rescans
    /** The right-click menu of a row. */
    juce::PopupMenu buildTreeMenu (CollectionTreeItem* item);
    /** Acts on a menu choice; nothing once the item is gone. */
    void handleTreeMenuResult (juce::WeakReference<CollectionTreeItem> item, int result);
    void showTreeMenu (CollectionTreeItem* item);
    void rescanCollection (CollectionTreeItem* item);
    void showScanQueueConfirmation (bool isNewFolder, std::function<void()> onContinue);
    std::unique_ptr<MessageDialog> scanQueueDialog;

    // Catalogue steps
    CollectionInfo database_add (const juce::String& name, CollectionInfo parent, int index, const juce::String& watchedPath);
    bool database_move (CollectionInfo item, CollectionInfo parent, int index);
    CollectionInfo database_copy (CollectionInfo item, CollectionInfo parent, int index, juce::String name);

    // Customise popup and sharing
    /** Prepares the customise popup for a row's collection and shows it next
        to the row; a row whose item is gone opens nothing. */
    void showCustomizeMenu (SharedCollectionTreeComponent* row, const juce::Rectangle<int>& bounds);
    /** Binds the popup's callbacks to the row's collection and sets its
        sections, icon, colour and size; false (nothing changed) when the
        row's item is gone. */
    bool prepareCustomizer (SharedCollectionTreeComponent* row);
    /** Applies the visibility rules of the popup's sections to an item. */
    void setCustomizerVisibility (CollectionTreeItem* item);
    void changeIcon (CollectionTreeItem* item, const juce::String& iconPath);
    void changeColour (CollectionTreeItem* item, juce::Colour colour);
    /** Removal from the popup: a watched folder is always confirmed. */
    void removeFromCustomizer (const juce::String& collectionId, bool skipConfirmation);
    void showSharingDialog (CollectionTreeItem* item);
    /** The sharing dialog's height for the page's current rows (388 to 572). */
    int getSharingDialogHeight() const;

    // Subscription welcome
    /** Whether the owner's user has a subscription that counts as active at
        the time given (seconds since 1970): two days of grace counted from
        the start of the current day. */
    static bool isSubscriptionActive (juce::int64 expirationTime, juce::int64 now);
    /** The check run once, after the tree first has rows. */
    void runSubscriptionWelcomeCheck();
    void launchSubscriptionWelcomeExperience();
    /** Opens "My Collections", selects the subscription's collection and
        shows its row's welcome callout. */
    void showSubscriptionWelcome (const juce::String& sku);
    /** Seconds since 1970; a seam for tests. */
    std::function<juce::int64()> currentTime = [] { return juce::Time::currentTimeMillis() / 1000; };

    // Scanning panel
    void markCollectionsNeedRescan (const juce::StringArray& ids, bool stale) override;
    CollectionInfo getRootCollection() override;
    juce::ValueTree getCollectionNode (const juce::String& collectionId) override;
    void queueCollectionToBeDeleted (juce::ValueTree node) override;
    void beginBatchChange() override;
    void endBatchChange() override;
    void setFolderWatcher (FolderWatcher* watcher) override { folderWatcher = watcher; }

    /** The millisecond counter the search debounce reads; a seam for tests. */
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };
    /** Whether the Shift key is held, for dropped sounds; a seam for tests. */
    std::function<bool()> isShiftDown = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown(); };

    bool searchPending = false;
    juce::uint32 lastSearchTime = 0;
    /** The search manager's request at the last change the debounce noted. */
    juce::String searchAtLastChange;

    CollectionTree tree;
    Spinner spinner;
    ColouredButton allButton { "ALL" };
    ColouredButton dropDownButton;
    SearchAllDropDown searchAllDropDown;
    MessageDialog deleteDialog;
    juce::Component headerStrip;
    NotificationPopup notificationPopup;
    std::unique_ptr<CollectionItemCustomizer> customizer;
    PseudoModalPresenter presenter;
    MessageDialog sharingDialog;
    SharingInvitePage sharingPage;
    std::unique_ptr<juce::ChangeListener> welcomeListener;
    FolderWatcher* folderWatcher = nullptr;
    std::unique_ptr<MessageDialog> removeWatchedFolderDialog;

    /** Items found by id, newest last; an entry whose item is gone is
        dropped when met. */
    std::vector<std::pair<juce::String, juce::WeakReference<CollectionTreeItem>>> itemCache;

private:
    /** The query with the filters of the panel's selection (on top of the
        search manager's query) and each source's enabled flag, in order. */
    struct SearchScope
    {
        Search::Query query;
        std::vector<bool> enabled;
    };
    SearchScope scopeOfCurrentSelections();
    /** Whether a search started after the last change the debounce noted
        and has the scope of the current selections: the source flags and
        the collection filters (a scan's closing search adds the last
        import's filter, which is no part of that scope). */
    bool searchStartedSinceWithSameScope();

    CollectionsPanelOwner* owner;
    MarlDatabase* database;
    MarlSearchManager* searchManager;
    HoltApiClient* apiClient;
    bool listeningToSharingPage = false;
    juce::ChangeBroadcaster* listenedCacheBroadcaster = nullptr;
    int batchDepthRaised = 0;
    /** The last database_add stored its collection but could not move it
        under the parent. */
    bool lastAddLeftUnderSection = false;

    void addRootCallbacks();
    void handleSearchChanged();
    /** triggerNewSearchWithCurrentSelections when a collection filter of the
        current query names a collection that is no longer in the tree. */
    void searchAgainWhenASearchedCollectionWent();
    juce::ValueTree resolve (const juce::String& id);
    static CollectionInfo emptyRecord();

    JUCE_DECLARE_WEAK_REFERENCEABLE (CollectionsComponent)
    JUCE_DECLARE_NON_COPYABLE (CollectionsComponent)
};

#pragma once

#include "CollectionSyncHandler.h"

#include <CollectionCacheSaver.h>
#include <UserCollectionsResponseInfo.h>
#include <collections/CollectionInfo.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class HoltApiClient;

/** The signed-in user's collection tree in memory, kept in step with the
    cloud. Three parts: the user part below the root ("mongoRootCollection"),
    the system part ("syc", collections of this machine that never sync) and
    the deleted part (collections waiting for their removal in the cloud).
    Local edits of the user part become sync work; a sync pass every 30
    seconds reconciles the tree with the cloud's list and runs one
    CollectionSyncHandler per collection. Message thread only.

    Readers go through getCachedRootCollection() and re-read it on each change
    message of the cache. */
class CollectionCache : public juce::ChangeBroadcaster,
                        public juce::Timer,
                        public juce::ValueTree::Listener,
                        public juce::ChangeListener
{
public:
    CollectionCache (CollectionCacheSaver* saver, HoltApiClient* apiClient);
    ~CollectionCache() override;

    static constexpr int syncPeriodMs = 30000;

    /** The user part, built from the catalogue when it is empty. */
    juce::ValueTree getCachedRootCollection();
    juce::ValueTree getSystemCollections() const { return systemCollections; }
    juce::ValueTree getDeletedCollections() const { return deletedCollections; }

    void rebuildCachedUserCollections();
    void rebuildCachedSystemCollections();
    void rebuildDeletedCollections();
    void rebuildRootCollection();

    /** The user's collection documents keyed by the decimal text of their
        unique id (first wins), plus the root under "mongoRootCollection". */
    std::map<std::string, CollectionInfo> getUserCollectionsFromCache();
    /** The nodes below and including root by unique id, breadth first: the
        first node of a unique id wins, and a node whose unique id repeats the
        one taken just before it is skipped with its children. The trees
        themselves, not records: wrapping a node in a record writes to it. */
    static std::map<juce::int64, juce::ValueTree> convertCollectionInfoToUidMap (const juce::ValueTree& root);

    /** Moves the collection and everything below it to the deleted part,
        each marked Deleted and saved, and asks for a sync pass. When the
        catalogue refuses a mark, nothing is deleted: the marks stored are
        taken back, the collection stays (or goes back) where it was and the
        user is told; returns false then. */
    bool queueCollectionToBeDeleted (juce::ValueTree collection);

    /** Told what the sync changed that the user did not ask for here: a
        collection removed because the cloud no longer lists it, an edit
        replaced by a newer one from another machine, a deletion that could
        not be stored. Message thread. */
    struct NoticeListener
    {
        virtual ~NoticeListener() = default;
        virtual void syncNotice (const juce::String& text) = 0;
    };
    void addNoticeListener (NoticeListener* listener) { noticeListeners.add (listener); }
    void removeNoticeListener (NoticeListener* listener) { noticeListeners.remove (listener); }
    /** Logs the text as a warning and hands it to the notice listeners. */
    void notifyUser (const juce::String& text);

    /** A handler removed the collection here and in the service: list replies
        asked for before then may still list it and must not bring it back. */
    void collectionRemoved (const juce::String& collectionId);

    /** Stops the timer and the handlers and empties the three parts (sign-out). */
    void clearCachedCollections();

    // Sync scheduling
    void timerCallback() override;
    void syncCollections();
    void pauseSyncing (bool pause);
    void stopSyncHandler (const juce::String& collectionId);
    void stopAllSyncHandlers();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Edits of the user part
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void valueTreeHierarchyChanged (juce::ValueTree& tree);

    /** While one lives, changes of the tree are the cache's own (or its
        handlers') and are not taken for local edits. */
    struct ScopedOwnEdit
    {
        explicit ScopedOwnEdit (CollectionCache* c) : cache (c)
        {
            if (cache != nullptr)
                ++cache->ownEdits;
        }
        ~ScopedOwnEdit()
        {
            if (cache != nullptr)
                --cache->ownEdits;
        }
        CollectionCache* cache;
    };

    bool isSyncPaused() const { return syncPaused; }
    bool isAwaitingFirstLoad() const { return awaitingFirstLoad; }
    bool isCollectionsRequestPending() const { return listRequestsOut > 0; }
    bool isHierarchyPostPending() const { return hierarchyPostOut; }
    const std::map<juce::String, std::shared_ptr<CollectionSyncHandler>>& getSyncHandlers() const { return syncHandlers; }
    const std::map<juce::String, std::shared_ptr<CollectionSyncHandler>>& getStoppingSyncHandlers() const { return stoppingSyncHandlers; }

    UserCollectionsResponseInfo lastCollectionsResponse;

    /** Reconciles one list reply with the local tree and starts the handlers
        (the reply handler of syncCollections; public for the benchmark). */
    void handleCollectionsReply (UserCollectionsResponseInfo info, int serial);

private:
    void checkHierarchy (const juce::ValueTree& cloud, const juce::ValueTree& chosen);
    void startHandler (const CollectionInfo& local, const CollectionInfo& cloud);
    void postHierarchy();
    bool isSystemAttached() const;
    /** Whether a stopped handler of the collection still waits for a reply:
        its request may still change the cloud, so no new run starts yet. */
    bool isParked (const juce::String& collectionId) const;
    void release (std::shared_ptr<CollectionSyncHandler> handler);
    /** Stores again the states of a refused deletion whose taking back the
        catalogue refused too. */
    void writeOwedRestores();

    juce::ValueTree rootCollection { juce::Identifier ("collections") };
    juce::ValueTree systemCollections { juce::Identifier ("collections") };
    juce::ValueTree deletedCollections { juce::Identifier ("collections") };
    CollectionCacheSaver* saver = nullptr;
    HoltApiClient* apiClient = nullptr;
    juce::String lastRemovedChildId;
    juce::ValueTree lastRemovedParent;
    int lastRemovedIndex = -1;
    // Collections whose deletion was refused and taken back here, but whose
    // old state the catalogue has not taken yet (still stored "Deleted").
    std::vector<juce::ValueTree> owedRestores;
    juce::ListenerList<NoticeListener> noticeListeners;
    bool awaitingFirstLoad = true;
    int listRequestsOut = 0;
    bool syncPaused = false;
    int ownEdits = 0;
    // A list reply shows the cloud's tree as it was when it was asked for:
    // it may move local collections to the cloud's places only once the
    // service has confirmed the local tree posted after the last local move,
    // and only when it was asked for after that confirmation.
    int listSerial = 0;
    int localMoves = 0;
    int confirmedMoves = 0;
    int trustedFromSerial = 0;
    int replySerial = 0;
    bool passAfterParked = false;
    // A reply that would remove every synced collection at once waits for a
    // reply asked for from this serial on (0: none awaited).
    int removalsConfirmedFrom = 0;
    // A reply that shows a collection at an older version than its record
    // holds is older than this machine's own latest change to it: such a
    // collection waits for a list asked for from this serial on (0: none
    // asked for).
    int staleRecheckFrom = 0;
    // Collections removed by this machine, each with the serial of the last
    // list request asked for before its removal was confirmed: a reply up to
    // that serial may have been made before the removal.
    std::map<juce::String, int> removedAsOfSerial;
    // One tree post at a time, so that the service never takes an older tree
    // after a newer one; a post asked for meanwhile goes out after it.
    bool hierarchyPostOut = false;
    bool hierarchyPostWanted = false;
    std::map<juce::String, std::shared_ptr<CollectionSyncHandler>> syncHandlers;
    std::map<juce::String, std::shared_ptr<CollectionSyncHandler>> stoppingSyncHandlers;
    std::shared_ptr<CollectionCache*> life;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CollectionCache)
    JUCE_DECLARE_NON_COPYABLE (CollectionCache)
};

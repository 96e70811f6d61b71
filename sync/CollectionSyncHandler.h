#pragma once

#include <CollectionCacheSaver.h>
#include <ResponseStatus.h>
#include <collections/CollectionInfo.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>

class CollectionCache;
class HoltApiClient;
class MarlSound;
class ShareInfo;

/** Brings one collection into step with the web service: a queue of sync
    steps made from the local and the cloud record, run front to back, each
    written into the local record's "syncState" and saved before it runs.
    Message thread only; requests run on the client's pool and come back on
    the message thread.

    Once stopped, a handler changes nothing any more: replies still on their
    way are absorbed (no merge, save, next page or batch), and the handler
    sends its change message when its last outstanding request has ended, so
    that its owner can let it go. */
class CollectionSyncHandler : public juce::ChangeBroadcaster
{
public:
    using SyncState = CollectionInfoFields::SyncState;

    enum RunState
    {
        Running = 0,
        Done = 1,
        GaveUp = 2,
        Stopping = 3
    };

    CollectionSyncHandler (CollectionCache* cache, CollectionCacheSaver* saver, HoltApiClient* apiClient, const CollectionInfo& local,
                           const CollectionInfo& cloud, const CollectionInfo& root);
    ~CollectionSyncHandler() override;

    /** The steps the two records call for. */
    juce::Array<SyncState> createSyncStrategyForCollection();
    /** Whether the two records are already in step: the local one is Synced
        at the version of a cloud record that has an id, so a run would do
        nothing but finish. */
    static bool isInStep (const CollectionInfo& local, const CollectionInfo& cloud);

    /** Runs the next step; does nothing unless running. */
    void handleNextStrategyAction();
    /** Asks for one page of the collection's membership history. */
    void handleDownloadMetadata();
    /** The failure path of a step: retried while the budget lasts. */
    void handleSyncFailed (SyncState step);
    /** Withdraws the outstanding requests and stops the run for good. */
    void stop();

    /** Writes the cloud-side fields of `from` into `into` (the id only when
        `into` has none); every listener but `excludedListener` hears it. */
    static CollectionInfo mergeCollections (CollectionInfo from, CollectionInfo into, bool withVersion,
                                            juce::ValueTree::Listener* excludedListener);
    /** Depth-first, node first: the first node whose 64-bit property equals
        value (a missing property never matches). */
    static juce::ValueTree searchTree (juce::ValueTree tree, const juce::Identifier& property, long long value);
    /** The same over the property's text. */
    static juce::ValueTree searchTree (juce::ValueTree tree, const juce::Identifier& property, const juce::String& text);
    /** The name of a sync state in the failure log ("" out of range). */
    static juce::String stateName (int state);

    /** The details (name, description, links, colour) edited here that the
        cloud is not yet known to hold, kept with the record. */
    static juce::StringArray pendingEditsOf (const CollectionInfo& c);
    /** The version the upload carrying them made; 0 while not sent. */
    static juce::int64 pendingEditsSentAt (const CollectionInfo& c);
    /** Writes both into the record (its tree; the caller saves it). */
    static void setPendingEdits (CollectionInfo c, const juce::StringArray& edits, juce::int64 sentAt);
    /** Whether an edit of this property is one a merge with the cloud's
        record can replace. */
    static bool isMergedDetail (const juce::String& property);

    /** The identity the owner keys this handler by: the local record's id,
        else the cloud record's. */
    juce::String collectionKey() const;
    /** Requests of this handler whose reply has not come back yet. */
    int getNumOutstandingRequests() const { return (int) outstanding.size(); }

    juce::Array<juce::ThreadPoolJob*> runningJobs;
    CollectionCacheSaver* saver = nullptr;
    HoltApiClient* apiClient = nullptr;
    CollectionInfo localCollection;
    CollectionInfo cloudCollection;
    CollectionInfo rootCollection;
    juce::Array<SyncState> strategy;
    juce::ValueTree::Listener* cacheListener = nullptr;
    RunState runState = Running;
    juce::String continuationToken;
    int retriesLeft = 5;
    juce::String uuid;
    /** The key its owner registered it under. */
    juce::String registeredKey;

private:
    void handleDeleted();
    void handlePermissionChanged();
    void handleUploadLocalInfo();
    void handleUploadMetadata();
    void uploadNextBatch();
    void attachNewFromCloud();
    void moveLiveChildrenOut (juce::ValueTree formerParent);
    bool applyVersionConflict (const CollectionInfo& returned);
    /** The reply of a request that answers with the collection's record
        (details, sharing): merged and stored, then the next step. */
    void recordReplyArrived (int request, SyncState step, const CollectionInfo& returned, const ShareInfo* sharing,
                             HOLT::APIClient::ResponseStatus status);
    void absorbOwnVersion (juce::int64 returnedVersion);
    bool save (CollectionInfo record);
    /** Tells the user when the cloud's record is about to replace local
        edits that have not reached the cloud. */
    void reportReplacedEdits();
    void finish();
    void giveUp();
    void reportCompletion();

    /** Wraps a reply: returns false when the reply is to be absorbed (the
        handler stopped), after reporting when it was the last one. */
    bool replyArrived (int request);
    int beginRequest();
    void trackJob (int request, juce::ThreadPoolJob* job);

    CollectionCache* cache = nullptr;
    std::shared_ptr<CollectionSyncHandler*> life;
    std::map<int, juce::ThreadPoolJob*> outstanding;
    int nextRequest = 0;
    /** The history page request whose reply the run waits for (0: none). */
    int pageRequest = 0;
    bool reported = false;
    /** The cloud no longer lists the collection and this user did not
        delete it: its removal is told to the user. */
    bool goneFromCloud = false;
    /** This run sent the collection's details: the cloud records it meets
        from then on carry this machine's edits. */
    bool sentEditsThisRun = false;

    JUCE_DECLARE_NON_COPYABLE (CollectionSyncHandler)
};

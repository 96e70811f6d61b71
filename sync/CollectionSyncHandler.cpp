/*
 * Brings one collection into step between the local store and the cloud by working through a queue
 * of steps chosen from both records' states and versions. One loop takes the steps in turn: local
 * steps run straight on, while a step that sends a request leaves the loop, and its reply callback
 * enters it again. Steps share the two records, the queue, the run state, the retry budget and the
 * table of requests still out. Failures go to one place, which queues the step again or gives up.
 * Callbacks hold a weak reference, so a reply that comes after the handler is gone does nothing.
 * However a run ends, its completion is reported at most once.
 */
#include "CollectionSyncHandler.h"

#include "CollectionCache.h"
#include "Permissions.h"

#include <HoltApiClient.h>
#include <MarlLogger.h>
#include <collections/HistoryInfo.h>
#include <sound/MarlSound.h>

namespace F = CollectionInfoFields;

namespace
{
const juce::String localSource { "localDatabaseSource" };
const juce::String collectionsSource { "col" };
const juce::String failureSource { "CollectionSyncHandler::handleSyncFailed" };
constexpr int historyPageSize = 500;

// Used on the cloud record as the test for "the cloud lists this collection": an empty record
// fails it, and so does one without a collection id.
bool hasId (const CollectionInfo& c)
{
    return c.isValid() && c.collectionId().isNotEmpty();
}

/** The handler behind a reply's weak reference; null once it is gone. */
CollectionSyncHandler* alive (const std::weak_ptr<CollectionSyncHandler*>& weak)
{
    // Null comes about in two ways: the shared pointer has expired, or the destructor has already
    // cleared the handler pointer inside it while a lock was still held.
    auto l = weak.lock();
    return l != nullptr ? *l : nullptr;
}

/** Depth-first, node before its children. */
template <typename Match>
juce::ValueTree firstMatch (const juce::ValueTree& tree, const Match& matches)
{
    // An invalid tree is the "not found" answer, so the matcher must not accept an invalid tree as
    // a hit.
    if (matches (tree))
        return tree;
    for (const auto& child : tree)
        if (auto found = firstMatch (child, matches); found.isValid())
            return found;
    return {};
}

// Writes without an undo manager. With a listener given, that one listener is not told of the
// change while the others are, so a cache that asked for the merge does not react to it as if it
// were a user's edit.
void setExcluding (juce::ValueTree& tree, const juce::String& key, const juce::var& value, juce::ValueTree::Listener* excluded)
{
    if (excluded != nullptr)
        tree.setPropertyExcludingListener (excluded, juce::Identifier (key), value, nullptr);
    else
        tree.setProperty (juce::Identifier (key), value, nullptr);
}
} // namespace

// The owner is kept twice, as the cache to call and as the listener that merges leave out. The
// plan is made here from the records as they stand, but no step runs yet.
CollectionSyncHandler::CollectionSyncHandler (CollectionCache* owner, CollectionCacheSaver* s, HoltApiClient* client, const CollectionInfo& local,
                                              const CollectionInfo& cloud, const CollectionInfo& root)
    : saver (s),
      apiClient (client),
      localCollection (local),
      cloudCollection (cloud),
      rootCollection (root),
      cacheListener (owner),
      uuid (juce::Uuid().toString()),
      cache (owner),
      life (std::make_shared<CollectionSyncHandler*> (this))
{
    // Tells a collection that vanished from the cloud from one deleted here. It has to be read
    // now, because the run later writes its own steps into the sync state, "Deleted" among them.
    // handleDeleted uses it to decide whether the user is told.
    goneFromCloud = ! hasId (cloud) && local.getSyncState() != F::Deleted;
    strategy = createSyncStrategyForCollection();
}

// Stopping first withdraws requests that are still queued. Clearing the life pointer afterwards
// turns late replies, and the completion call that stop() may have posted, into no-ops.
CollectionSyncHandler::~CollectionSyncHandler()
{
    if (runState == Running)
        stop();
    *life = nullptr;
}

// The local id wins, the cloud id stands in for a record that has none yet, and the result is
// empty when neither has one.
juce::String CollectionSyncHandler::collectionKey() const
{
    if (localCollection.isValid() && localCollection.id().isNotEmpty())
        return localCollection.id();
    if (cloudCollection.isValid() && cloudCollection.id().isNotEmpty())
        return cloudCollection.id();
    return {};
}

namespace
{
const juce::Identifier pendingEditsKey { F::pendingEdits };
const juce::Identifier pendingEditsVersionKey { F::pendingEditsVersion };
} // namespace

// A missing property, or one that is not an array, gives an empty list.
juce::StringArray CollectionSyncHandler::pendingEditsOf (const CollectionInfo& c)
{
    juce::StringArray edits;
    if (const auto* list = c.getTree().getProperty (pendingEditsKey).getArray())
        for (const auto& property : *list)
            edits.add (property.toString());
    return edits;
}

// Zero means that the edits have not been sent by a finished run; any higher number is the version
// at which the run that sent them ended.
juce::int64 CollectionSyncHandler::pendingEditsSentAt (const CollectionInfo& c)
{
    return (juce::int64) c.getTree().getProperty (pendingEditsVersionKey, (juce::int64) 0);
}

// The record comes in by value, but its tree is a shared ValueTree, so the caller's record changes
// too. Nothing is stored here; the caller has to save.
void CollectionSyncHandler::setPendingEdits (CollectionInfo c, const juce::StringArray& edits, juce::int64 sentAt)
{
    auto tree = c.getTree();
    // Clearing a record that never had edits leaves it untouched instead of adding an empty list
    // to it.
    if (! tree.isValid() || (edits.isEmpty() && ! tree.hasProperty (pendingEditsKey)))
        return;
    juce::Array<juce::var> list;
    for (const auto& property : edits)
        list.add (property);
    tree.setProperty (pendingEditsKey, list, nullptr);
    // An empty list goes with version 0, so that edits made later are not mistaken for ones
    // already sent.
    tree.setProperty (pendingEditsVersionKey, edits.isEmpty() ? (juce::int64) 0 : sentAt, nullptr);
}

// These are the text details that mergeCollections overwrites. The two lists must agree: a detail
// merged there but missing here would be replaced without the user being told.
bool CollectionSyncHandler::isMergedDetail (const juce::String& property)
{
    static const juce::StringArray merged { F::name, F::description, F::url, F::imageUrl, F::iconUrl, F::iconColour };
    return merged.contains (property);
}

juce::String CollectionSyncHandler::stateName (int state)
{
    static const char* const names[] = { "Deleted", "NewFromCloud", "NeedsToSync", "HierarchyChanged", "PermissionChanged", "SaveCloudInfo",
                                         "UploadLocalInfo", "DownloadFromApi", "UploadToApi", "BumpVersion", "Synced", "Failed" };
    // States count from 1 while the array counts from 0: state 1 gives "Deleted", state 12 gives
    // "Failed", and 0 or 13 gives an empty string. The order of the names must follow the numbers
    // of the states.
    return state >= 1 && state <= 12 ? juce::String (names[state - 1]) : juce::String();
}

//==============================================================================
juce::Array<CollectionSyncHandler::SyncState> CollectionSyncHandler::createSyncStrategyForCollection()
{
    // Example with a local-source collection and admin and writer rights: local version 3 against
    // cloud 5 gives NeedsToSync, SaveCloudInfo, DownloadFromApi, UploadToApi, BumpVersion. With
    // both at 5 and a state other than Synced, the middle becomes UploadLocalInfo,
    // PermissionChanged, UploadToApi.
    auto& local = localCollection;
    auto& cloud = cloudCollection;
    const int state = local.getSyncState();
    const bool localSourced = local.sourceId() == localSource;
    const bool collectionsSourced = local.sourceId() == collectionsSource;

    if (isInStep (local, cloud))
        return { F::Synced };

    // Only a collection that has had a cloud version is gone when the cloud
    // stops listing it; one that never reached the cloud (its first upload
    // failed, was stopped or was still out) is uploaded instead, when the
    // user can make it there. One the user cannot make in the cloud (another
    // user's, or not local) is gone too, in any state, 0 included: there is
    // nothing to take its details from, and a merge with the empty record
    // would first wipe its name.
    if (state == F::Deleted)
        return { F::Deleted };
    const bool canCreateInCloud = localSourced && local.access() >= F::admin;
    if (! hasId (cloud) && ((state != 0 && local.version() > 0) || ! canCreateInCloud))
        return { F::Deleted };

    juce::Array<SyncState> steps;
    // A new collection is first placed in the tree. A source that is neither of the two known ones
    // gets its details but no members. A local record without an id takes everything from the
    // cloud. Any other new one goes on with the ordinary plan below, after being placed.
    if (state == F::NewFromCloud)
    {
        steps.add (F::NewFromCloud);
        if (! localSourced && ! collectionsSourced)
            return { F::NewFromCloud, F::SaveCloudInfo, F::BumpVersion };
        if (! hasId (local) && hasId (cloud))
            return { F::NewFromCloud, F::SaveCloudInfo, F::DownloadFromApi, F::BumpVersion };
    }

    steps.add (F::NeedsToSync);
    // The version decides which side's details win, so a plan holds either SaveCloudInfo or
    // UploadLocalInfo, not both. Members are different: they can be downloaded and uploaded in the
    // same run.
    if (local.version() < cloud.version())
    {
        steps.add (F::SaveCloudInfo);
        if (localSourced)
            steps.add (F::DownloadFromApi);
    }
    else if (localSourced && local.access() >= F::admin)
    {
        steps.add (F::UploadLocalInfo);
        steps.add (F::PermissionChanged);
    }
    // Comes after the download, so that the service's newer members are in the store before this
    // machine's unsent ones go out.
    if (local.access() >= F::writer && localSourced)
        steps.add (F::UploadToApi);
    steps.add (F::BumpVersion);
    return steps;
}

// Equal versions alone are not enough: a local edit leaves the version as it is and shows only in
// the sync state.
bool CollectionSyncHandler::isInStep (const CollectionInfo& local, const CollectionInfo& cloud)
{
    return local.getSyncState() == F::Synced && hasId (cloud) && local.version() == cloud.version();
}

//==============================================================================
bool CollectionSyncHandler::save (CollectionInfo record)
{
    // Without a saver the write counts as refused, which callers treat as a failed step.
    return saver != nullptr && saver->updateCollection (record);
}

// Entered at the start of a run and again from reply callbacks. "continue" marks a step that is
// complete, "return" one that waits for a reply or ends the run. Once the run state is no longer
// Running, the loop does nothing.
void CollectionSyncHandler::handleNextStrategyAction()
{
    while (runState == Running)
    {
        if (strategy.isEmpty())
        {
            strategy.add (F::Synced);
            return;
        }

        // The step is written into the record before it runs. If the program ends halfway, the
        // stored state is for example UploadToApi, which is not Synced, so the next run makes a
        // full plan again.
        const auto step = strategy.removeAndReturn (0);
        {
            const CollectionCache::ScopedOwnEdit edit (cache);
            localCollection.setSyncState (step);
        }
        // A store that refuses the write fails the step; the state it shows
        // would otherwise not be the stored one.
        if (step != F::Synced && ! save (localCollection))
            return handleSyncFailed (step);

        switch (step)
        {
            case F::Deleted:
                return handleDeleted();
            case F::NewFromCloud:
                attachNewFromCloud();
                continue;
            case F::NeedsToSync:
            case F::HierarchyChanged:
                // Both the download token and the stored upload cursor go back to the start, since
                // a position left by an earlier run could skip members.
                continuationToken = {};
                if (saver != nullptr)
                    saver->clearSyncCursorForCollection (localCollection.id());
                continue;
            case F::PermissionChanged:
                return handlePermissionChanged();
            case F::SaveCloudInfo:
            {
                // Has to come before the merge, because it compares the local values with the
                // cloud's and the merge overwrites them.
                reportReplacedEdits();
                const CollectionCache::ScopedOwnEdit edit (cache);
                // The version is left alone here. With local 3 and cloud 5, a run that breaks off
                // during the download still shows 3, so the next one downloads again instead of
                // taking the collection for complete.
                mergeCollections (cloudCollection, localCollection, false, cacheListener);
                if (! save (localCollection))
                    return handleSyncFailed (step);
                continue;
            }
            case F::UploadLocalInfo:
                return handleUploadLocalInfo();
            case F::DownloadFromApi:
                return handleDownloadMetadata();
            case F::UploadToApi:
                return handleUploadMetadata();
            case F::BumpVersion:
            {
                reportReplacedEdits();
                const CollectionCache::ScopedOwnEdit edit (cache);
                const auto before = localCollection.version();
                mergeCollections (cloudCollection, localCollection, true, cacheListener);
                // Version and Synced state go into the same write. The Synced step queued below
                // then needs no save of its own and just finishes the run.
                localCollection.setSyncState (F::Synced);
                if (! save (localCollection))
                {
                    // The version goes up only together with the stored state.
                    localCollection.setVersion (before);
                    return handleSyncFailed (step);
                }
                strategy.add (F::Synced);
                continue;
            }
            case F::Synced:
                return finish();
            case F::Failed:
                return handleSyncFailed (F::Failed);
            default:
                return;
        }
    }
}

// Also ends a completed deletion. The state is then Deleted, so the block below is skipped and the
// removed record is not written back to the store.
void CollectionSyncHandler::finish()
{
    runState = Done;
    // Edits this run sent stay with the record, marked with the version the
    // run ended at, until a list shows the cloud at that version (they hold)
    // or at a later one (another machine's change may have replaced them,
    // which is then told). Edits the run did not send (it took the cloud's
    // newer record, which said which ones lost) are not waiting any more.
    const auto edited = pendingEditsOf (localCollection);
    if (localCollection.isValid() && localCollection.getSyncState() == F::Synced && ! edited.isEmpty()
        && (sentEditsThisRun || pendingEditsSentAt (localCollection) == 0))
    {
        {
            const CollectionCache::ScopedOwnEdit edit (cache);
            // Example: a run sends a new name and ends at version 8, so the name stays listed with
            // 8. A cloud still at 8 leaves it alone, and a cloud at 9 has its name compared with
            // the local one.
            setPendingEdits (localCollection, sentEditsThisRun ? edited : juce::StringArray(), localCollection.version());
        }
        save (localCollection);
    }
    reportCompletion();
}

// Called before both merges of cloud details. Edits sent in this run are left out, since the
// cloud's record was then made from them.
void CollectionSyncHandler::reportReplacedEdits()
{
    if (cache == nullptr || ! hasId (cloudCollection) || ! localCollection.isValid() || sentEditsThisRun)
        return;
    const auto edited = pendingEditsOf (localCollection);
    if (edited.isEmpty())
        return;
    // Sent by an earlier run: replaced only by a version after the one that
    // run made.
    const auto sentAt = pendingEditsSentAt (localCollection);
    if (sentAt > 0 && cloudCollection.version() <= sentAt)
        return;
    // An edit of a property the merge writes that differs from the cloud's
    // value is about to be replaced.
    juce::StringArray lost;
    // Values are compared as text, so a property missing on one side equals an empty one on the
    // other.
    for (const auto& property : edited)
        if (isMergedDetail (property)
            && localCollection.getTree().getProperty (juce::Identifier (property)).toString()
                   != cloudCollection.getTree().getProperty (juce::Identifier (property)).toString())
            lost.add (property);
    // Unsent edits that agree with the cloud keep their marks for now, and finish() clears them.
    // Edits sent earlier go on to be cleared here without a message, as the newer version still
    // holds the same values.
    if (lost.isEmpty() && sentAt == 0)
        return;
    {
        // Stored with the merge's save that follows.
        const CollectionCache::ScopedOwnEdit edit (cache);
        // Clearing the marks also keeps the second call, at BumpVersion, from telling the user
        // about the same conflict again.
        setPendingEdits (localCollection, {}, 0);
    }
    if (lost.isEmpty())
        return;
    MarlLogger::getInstance().logWarning ("CollectionSyncHandler::reportReplacedEdits:",
                                          localCollection.id() + ": " + lost.joinIntoString (", ") + " replaced by the cloud's version "
                                              + juce::String (cloudCollection.version()));
    // The message needs both names, the user's and the cloud's, which is possible only while the
    // merge has not yet run.
    cache->notifyUser ("Conflict: your changes to \"" + localCollection.name() + "\" were replaced by a newer version from another machine (now \""
                       + cloudCollection.name() + "\")...");
}

// Several paths can end a run, such as a last reply, a stop or giving up, and the flag lets just
// the first one through. Listeners are called before this returns, so callers finish their own
// work first.
void CollectionSyncHandler::reportCompletion()
{
    if (reported)
        return;
    reported = true;
    sendSynchronousChangeMessage();
}

//==============================================================================
int CollectionSyncHandler::beginRequest()
{
    // The request is entered before it is sent and without a job, because the client may answer
    // inside the very call that sends it. trackJob adds the job afterwards.
    const int request = ++nextRequest;
    outstanding[request] = nullptr;
    return request;
}

void CollectionSyncHandler::trackJob (int request, juce::ThreadPoolJob* job)
{
    // A request refused before it left has already answered.
    auto found = outstanding.find (request);
    if (found == outstanding.end() || job == nullptr)
        return;
    found->second = job;
    runningJobs.add (job);
}

// Returns true when the caller may act on the reply: the request was still listed and the run is
// not stopping. During a stop each reply is just ticked off. With two requests out, the first
// returns false, and the second returns false too but reports completion before that.
bool CollectionSyncHandler::replyArrived (int request)
{
    auto found = outstanding.find (request);
    const bool known = found != outstanding.end();
    if (known)
    {
        runningJobs.removeAllInstancesOf (found->second);
        outstanding.erase (found);
    }
    if (runState != Stopping)
        return known;
    if (outstanding.empty())
        reportCompletion();
    return false;
}

// Ends the run without waiting. Requests still in the queue are withdrawn and forgotten, while
// those already running stay listed, and the last of their replies reports completion through
// replyArrived.
void CollectionSyncHandler::stop()
{
    if (apiClient != nullptr)
    {
        auto& pool = apiClient->requestPool;
        for (auto it = outstanding.begin(); it != outstanding.end();)
        {
            auto* job = dynamic_cast<TimerDeleteThreadJobBase*> (it->second);
            if (job != nullptr && pool.getThreadPool().contains (job))
            {
                // Has to be read before the withdrawal: afterwards a job that was removed can no
                // longer be told from one that was running.
                const bool queued = ! pool.getThreadPool().isJobRunning (job);
                pool.withdrawJob (job);
                // A job that had not started is gone and will never answer.
                if (queued && ! pool.getThreadPool().contains (job))
                {
                    runningJobs.removeAllInstancesOf (it->second);
                    it = outstanding.erase (it);
                    continue;
                }
            }
            ++it;
        }
    }
    const bool wasStopping = runState == Stopping;
    runState = Stopping;
    // Together with the changed run state this keeps a late reply from starting another step.
    strategy.clear();
    if (! wasStopping && outstanding.empty())
    {
        // Nothing will answer: report from the message loop, so that the
        // owner is not called back from inside its own stop request.
        std::weak_ptr<CollectionSyncHandler*> weak = life;
        juce::MessageManager::callAsync ([weak] {
            if (auto* self = alive (weak); self != nullptr && self->outstanding.empty())
                self->reportCompletion();
        });
    }
}

//==============================================================================
void CollectionSyncHandler::handleSyncFailed (SyncState step)
{
    // A failure during a stop is not a fault of the step: it is neither retried nor stored as
    // Failed.
    if (runState == Stopping)
    {
        if (outstanding.empty())
            reportCompletion();
        return;
    }
    if (runState == Done || runState == GaveUp)
        return;

    MarlLogger::getInstance().logError (failureSource, "Syncing failed: " + stateName (step));

    // The budget counts attempts, not repeats. Starting from 3, the first and second failures
    // queue the step again, leaving 2 and then 1, and the third gives up. Version conflicts in
    // uploadNextBatch draw on the same number.
    if (retriesLeft-- > 1)
    {
        // Goes to the front, so that the steps after it still find its work done. Later steps stay
        // queued in their order.
        strategy.insert (0, step);
        return handleNextStrategyAction();
    }
    giveUp();
}

// Stores Failed, which counts as not in step, so a later run plans the whole sync again. A local
// record without an id is only logged, not saved.
void CollectionSyncHandler::giveUp()
{
    if (hasId (localCollection))
    {
        const CollectionCache::ScopedOwnEdit edit (cache);
        // A deletion that can't be completed keeps its deleted mark, so that
        // the next run tries again instead of bringing it back.
        const bool deleting = localCollection.getSyncState() == F::Deleted;
        localCollection.setSyncState (deleting ? F::Deleted : F::Failed);
        save (localCollection);
    }
    else
    {
        MarlLogger::getInstance().logWarning (failureSource, "Sync Failed: likely due to invalid collection in history...");
    }
    strategy.clear();
    runState = GaveUp;
    reportCompletion();
}

//==============================================================================
void CollectionSyncHandler::attachNewFromCloud()
{
    // Puts the collection under the local counterpart of its cloud parent, found by unique id, and
    // under the root when there is no such place. The parent is saved in every case, even when
    // nothing had to move.
    const CollectionCache::ScopedOwnEdit edit (cache);
    auto rootTree = rootCollection.getTree();
    auto localTree = localCollection.getTree();
    const CollectionInfo cloudParent (cloudCollection.getTree().getParent());
    const auto parentUid = cloudParent.isValid() ? cloudParent.uniqueId() : 0;

    auto target = searchTree (rootTree, juce::Identifier (F::uniqueId), (long long) parentUid);
    // Besides a parent that was not found, this catches the collection itself and anything below
    // it: attaching it there would make the tree a loop.
    if (! target.isValid() || target == localTree || (localTree.isAChildOf (rootTree) && target.isAChildOf (localTree)))
    {
        if (localTree.getParent() != rootTree)
        {
            if (localTree.getParent().isValid())
                localTree.getParent().removeChild (localTree, nullptr);
            rootTree.appendChild (localTree, nullptr);
            localCollection.updateUniqueId (true);
            rootCollection.updateChildIds();
        }
        // The root's stored child list is what the next start builds the tree
        // from: a collection missing there comes back as new and is
        // downloaded again.
        save (rootCollection);
        return;
    }

    CollectionInfo parent (target);
    // Already in the right place, both in the tree and in the parent's id list. Moving it again
    // would only change its order among the siblings.
    if (parent.childUniqueIds().contains (localCollection.uniqueId()) && localTree.getParent() == target)
    {
        save (parent);
        return;
    }
    // A ValueTree node has one parent at a time, and JUCE asserts when a node is appended while it
    // still hangs under another.
    if (localTree.getParent().isValid())
        localTree.getParent().removeChild (localTree, nullptr);
    target.appendChild (localTree, nullptr);
    // The child's own id is renewed before the parent gathers its children's ids; the other way
    // round the parent could store an outdated one.
    localCollection.updateUniqueId (true);
    parent.updateChildIds();
    save (parent);
}

void CollectionSyncHandler::moveLiveChildrenOut (juce::ValueTree formerParent)
{
    // Children that are not being deleted themselves stay alive: they move
    // up to the deleted collection's parent, or to the root.
    auto tree = localCollection.getTree();
    auto rootTree = rootCollection.getTree();
    // The former parent counts only if it has a collection id and lies below the root. The deleted
    // part is not below the root, so children of a collection waiting there go to the root.
    auto target = formerParent.isValid() && CollectionInfo (formerParent).collectionId().isNotEmpty() && formerParent.isAChildOf (rootTree)
                      ? formerParent
                      : rootTree;
    if (formerParent == rootTree)
        target = rootTree;

    bool moved = false;
    // Runs backwards because children are removed on the way, which would shift the indices still
    // to come. The moved children therefore arrive in reverse: A, B, C are appended as C, B, A.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (CollectionInfo (child).getSyncState() == F::Deleted)
            continue;
        tree.removeChild (child, nullptr);
        target.appendChild (child, nullptr);
        CollectionInfo moving (child);
        moving.updateUniqueId (true);
        moved = true;
    }
    if (! moved)
        return;
    CollectionInfo parent (target);
    parent.updateChildIds();
    save (parent);
    for (const auto& child : target)
        save (CollectionInfo (child));
}

void CollectionSyncHandler::handleDeleted()
{
    auto tree = localCollection.getTree();
    // Noted now, because the node is taken out of its parent below and the children still need to
    // know where to go.
    auto formerParent = tree.getParent();
    // A collection waiting in the deleted part stays there until the cloud
    // has confirmed its removal: out of every tree, a list reply that still
    // names it (the request failed, or was stopped before it left) would
    // make it anew from the cloud and store it over its "Deleted" mark.
    const auto deletedPart = cache != nullptr ? cache->getDeletedCollections() : juce::ValueTree();
    const bool waitsInDeletedPart = deletedPart.isValid() && formerParent == deletedPart;
    if (! waitsInDeletedPart)
    {
        const CollectionCache::ScopedOwnEdit edit (cache);
        if (formerParent.isValid())
            formerParent.removeChild (tree, nullptr);
    }

    // The work after the cloud's consent. The store comes first: if it refuses, children and cache
    // stay as they are and the step is tried again. The lambda holds a bare "this", so the reply
    // callback must check that the handler is alive before calling it.
    auto removed = [this, formerParent]() mutable {
        if (saver == nullptr || ! saver->removeCollection (localCollection))
            return handleSyncFailed (F::Deleted);
        {
            const CollectionCache::ScopedOwnEdit edit (cache);
            auto collectionTree = localCollection.getTree();
            if (collectionTree.getParent().isValid())
                collectionTree.getParent().removeChild (collectionTree, nullptr);
            moveLiveChildrenOut (formerParent);
        }
        if (cache != nullptr)
        {
            cache->collectionRemoved (localCollection.id());
            // Not removed by this user here: say so.
            if (goneFromCloud)
                cache->notifyUser ("Removed: \"" + localCollection.name()
                                   + "\" is no longer in your account (deleted or unshared elsewhere)...");
        }
        finish();
    };

    // With no cloud record there is nothing to ask for, so the local removal follows at once.
    if (! hasId (cloudCollection))
        return removed();

    const int request = beginRequest();
    std::weak_ptr<CollectionSyncHandler*> weak = life;
    auto onReply = [weak, request, removed] (HoltApiClient::ResponseStatus status) mutable {
        auto* self = alive (weak);
        if (self == nullptr)
            return;
        if (! self->replyArrived (request))
            return;
        if (status != HOLT::APIClient::Success)
            return self->handleSyncFailed (F::Deleted);
        removed();
    };

    juce::ThreadPoolJob* job = nullptr;
    // A shared collection that belongs to someone else is only unsubscribed from. Deleting is kept
    // for the user's own and for unshared ones.
    if (! cloudCollection.isShared() || cloudCollection.access() == F::owner)
        job = apiClient->deleteCollection (localCollection, onReply);
    else
        job = apiClient->unsubscribeFromCollection (localCollection, onReply);
    trackJob (request, job);
}

//==============================================================================
void CollectionSyncHandler::absorbOwnVersion (juce::int64 returnedVersion)
{
    // A stopped run's request that the service applied on top of the version
    // this run knew moved the cloud by exactly one: that version is our own
    // doing. The local record takes the number (nothing else, nothing is
    // saved), so that the next run uploads the edit that stopped this one
    // instead of taking the cloud's older values for newer ones.
    if (runState != Stopping || returnedVersion != cloudCollection.version() + 1 || ! localCollection.isValid()
        || localCollection.version() > returnedVersion)
        return;
    cloudCollection.setVersion (returnedVersion);
    const CollectionCache::ScopedOwnEdit edit (cache);
    localCollection.setVersion (returnedVersion);
}

// Takes the returned record as the new cloud state and looks for a gap. From 7, a returned 8 is
// this machine's own write and gives false. A 9 holds a foreign change: the rest of the plan is
// replaced and started, and true tells the caller to do nothing more.
bool CollectionSyncHandler::applyVersionConflict (const CollectionInfo& returned)
{
    const auto before = cloudCollection.version();
    cloudCollection = returned;
    if (returned.version() > before + 1)
    {
        strategy = createSyncStrategyForCollection();
        handleNextStrategyAction();
        return true;
    }
    return false;
}

void CollectionSyncHandler::recordReplyArrived (int request, SyncState step, const CollectionInfo& returned, const ShareInfo* sharing,
                                                HOLT::APIClient::ResponseStatus status)
{
    // Must come before replyArrived, which may report the stopped run as complete: the owner
    // should find the version already taken over by then.
    if (status == HOLT::APIClient::Success)
        absorbOwnVersion (returned.version());
    if (! replyArrived (request))
        return;
    // A reply without the collection's record has nothing to merge.
    if (status != HOLT::APIClient::Success || ! hasId (returned))
        return handleSyncFailed (step);
    // From here on reportReplacedEdits keeps quiet for this run, and finish() keeps the edits with
    // the version reached.
    if (step == F::UploadLocalInfo)
        sentEditsThisRun = true;
    // The service took this machine's details over a version it had not
    // seen: another machine's change to them is gone. Say so.
    if (step == F::UploadLocalInfo && returned.version() > cloudCollection.version() + 1 && cache != nullptr)
    {
        MarlLogger::getInstance().logWarning ("CollectionSyncHandler::recordReplyArrived:",
                                              localCollection.id() + ": details sent over version " + juce::String (returned.version() - 1)
                                                  + ", this machine had seen " + juce::String (cloudCollection.version()));
        cache->notifyUser ("Conflict: \"" + localCollection.name() + "\" was changed on another machine too; your changes replaced those...");
    }
    if (applyVersionConflict (returned))
        return;
    {
        const CollectionCache::ScopedOwnEdit edit (cache);
        // The returned version is not taken into the local record here; it waits in
        // cloudCollection until BumpVersion.
        mergeCollections (returned, localCollection, false, cacheListener);
        if (sharing != nullptr)
            Permissions::updateCollectionInfo (localCollection, *sharing, cacheListener);
    }
    if (! save (localCollection))
        return handleSyncFailed (step);
    handleNextStrategyAction();
}

void CollectionSyncHandler::handlePermissionChanged()
{
    ShareInfo share;
    share.setCollectionId (localCollection.id());
    share.setOverwrite (false);
    // Readers, writers and admins are filled in separately for users and for teams, six lists in
    // all.
    for (auto type : { ShareInfoFields::user, ShareInfoFields::team })
    {
        share.setReaders (localCollection.getPermissions (F::reader, type), type);
        share.setWriters (localCollection.getPermissions (F::writer, type), type);
        share.setAdmins (localCollection.getPermissions (F::admin, type), type);
    }
    share.setTeamAccess ((F::AccessPermission) localCollection.getTeamAccess());

    const int request = beginRequest();
    std::weak_ptr<CollectionSyncHandler*> weak = life;
    auto* job = apiClient->setCollectionPermissions (share, [weak, request] (CollectionInfo returned, ShareInfo sharing, HoltApiClient::ResponseStatus status) {
        if (auto* self = alive (weak))
            self->recordReplyArrived (request, F::PermissionChanged, returned, &sharing, status);
    });
    trackJob (request, job);
}

void CollectionSyncHandler::handleUploadLocalInfo()
{
    const int request = beginRequest();
    std::weak_ptr<CollectionSyncHandler*> weak = life;
    auto* job = apiClient->manageCollection (localCollection, [weak, request] (CollectionInfo returned, HoltApiClient::ResponseStatus status) {
        if (auto* self = alive (weak))
            self->recordReplyArrived (request, F::UploadLocalInfo, returned, nullptr, status);
    });
    trackJob (request, job);
}

void CollectionSyncHandler::handleDownloadMetadata()
{
    if (apiClient == nullptr)
        return handleSyncFailed (F::DownloadFromApi);

    // The next page is asked for before this one is stored, so that the
    // service prepares it while the catalogue writes. Only the reply of the
    // page asked for last counts: a page asked for ahead of a store write
    // that failed is dropped, and the failed page is asked for again.
    const int request = beginRequest();
    pageRequest = request;
    // A copy, because the member moves on to the next page's token while this page may still have
    // to be asked for again.
    const auto askedWith = continuationToken;
    std::weak_ptr<CollectionSyncHandler*> weak = life;
    auto* job = apiClient->getCollectionHistory (
        localCollection, historyPageSize, continuationToken,
        [weak, request, askedWith] (CollectionInfo returned, juce::Array<MarlSound> sounds, juce::StringArray removed, juce::String token,
                                    HoltApiClient::ResponseStatus status) {
            auto* self = alive (weak);
            if (self == nullptr)
                return;
            // The reply is ticked off first, so that a page dropped as outdated does not stay
            // listed as outstanding and hold up a later stop.
            if (! self->replyArrived (request) || request != self->pageRequest)
                return;
            if (status != HOLT::APIClient::Success || ! hasId (returned))
                return self->handleSyncFailed (F::DownloadFromApi);

            // Later steps use this record, so BumpVersion takes the version that came with the
            // last page accepted.
            self->cloudCollection = returned;
            // An empty page ends the download even if it carries a token, so a service that keeps
            // sending tokens can't hold the run in a loop.
            const bool more = (! sounds.isEmpty() || ! removed.isEmpty()) && token.isNotEmpty();
            self->continuationToken = more ? token : juce::String();
            if (more)
                self->handleDownloadMetadata();

            // Empty lists skip the store and count as stored. Removals are not tried when storing
            // the sounds has failed.
            const bool stored = (sounds.isEmpty() || self->saver->updateCollectionMembers (self->localCollection, sounds, true))
                                && (removed.isEmpty() || self->saver->removeCollectionMembers (self->localCollection, removed));
            if (! stored)
            {
                self->pageRequest = 0;
                // Say this page was asked for with token A and brought token B, which is already
                // out. Going back to A makes the retry fetch the failed page and not the one after
                // it.
                self->continuationToken = askedWith;
                return self->handleSyncFailed (F::DownloadFromApi);
            }
            // Earlier pages stop here: the reply to the page asked for above carries the download
            // on.
            if (! more)
                self->handleNextStrategyAction();
        });
    trackJob (request, job);
}

void CollectionSyncHandler::handleUploadMetadata()
{
    uploadNextBatch();
}

// Sends one batch of unsynced sounds; its reply marks them and calls this again until the last
// batch is through. The reader must call back before it returns, as the callback writes to a local
// variable of this method.
void CollectionSyncHandler::uploadNextBatch()
{
    if (runState != Running)
        return;
    const auto collectionId = localCollection.id();
    bool called = false;
    const bool read = saver != nullptr && saver->getNextBatchOfSoundsToSync (collectionId, [this, &called] (juce::Array<MarlSound> batch, bool lastBatch) {
        called = true;
        // Nothing left to send is a success, so the plan goes on.
        if (batch.isEmpty())
            return handleNextStrategyAction();

        juce::Array<HistoryInfo> members;
        for (const auto& sound : batch)
            members.add (HistoryInfo::forSound (localCollection, sound));

        const int request = beginRequest();
        std::weak_ptr<CollectionSyncHandler*> weak = life;
        auto* job = apiClient->modifyCollectionMembers (localCollection, members, [weak, request, batch, lastBatch] (juce::int64 version, HoltApiClient::ResponseStatus status) {
            auto* self = alive (weak);
            if (self == nullptr)
                return;
            if (status == HOLT::APIClient::Success)
                self->absorbOwnVersion (version);
            if (! self->replyArrived (request))
                return;
            const auto id = self->localCollection.id();
            if (status != HOLT::APIClient::Success)
            {
                // The failed batch has not been marked as synced, so reading from the start finds
                // it again on the retry.
                self->saver->clearSyncCursorForCollection (id);
                return self->handleSyncFailed (F::UploadToApi);
            }
            if (version > self->cloudCollection.version() + 1)
            {
                // Someone else changed the collection meanwhile: start over
                // from the stored state, downloading first. Each conflict
                // counts against the budget, so that this can't go on for ever.
                self->saver->clearSyncCursorForCollection (id);
                if (self->retriesLeft-- <= 1)
                    return self->giveUp();
                {
                    const CollectionCache::ScopedOwnEdit edit (self->cache);
                    // Any state but Synced would do for a new plan, but this one is also stored,
                    // so a run that breaks off here starts with a full sync next time.
                    self->localCollection.setSyncState (F::NeedsToSync);
                }
                self->save (self->localCollection);
                self->continuationToken = {};
                self->runState = Running;
                self->strategy = self->createSyncStrategyForCollection();
                // The version returned was not put into cloudCollection, so both records may still
                // show the same number and the new plan would only upload. The download is
                // therefore put in by hand, right after NeedsToSync has reset its token.
                if (! self->strategy.contains (F::DownloadFromApi) && self->localCollection.sourceId() == localSource)
                    self->strategy.insert (self->strategy.indexOf (F::NeedsToSync) + 1, F::DownloadFromApi);
                return self->handleNextStrategyAction();
            }
            // Both records follow each accepted batch: two batches take them from 7 to 8 and then
            // to 9. If they stayed at 7, the second reply would look like a foreign change.
            self->cloudCollection.setVersion (version);
            {
                const CollectionCache::ScopedOwnEdit edit (self->cache);
                self->localCollection.setVersion (version);
            }
            if (! self->save (self->localCollection))
                return self->handleSyncFailed (F::UploadToApi);
            // Marked only once the service has taken the batch and the new version is stored;
            // before that, a failure must leave the sounds waiting to be sent.
            self->saver->updateMetadataSyncState (batch, self->localCollection, CollectionInfoFields::synced, true);
            if (lastBatch)
                return self->handleNextStrategyAction();
            self->uploadNextBatch();
        });
        trackJob (request, job);
    });
    // A failed read, or a reader that did not call back, would otherwise leave the run waiting for
    // a reply that nobody sends.
    if (! read || ! called)
        handleSyncFailed (F::UploadToApi);
}

//==============================================================================
CollectionInfo CollectionSyncHandler::mergeCollections (CollectionInfo from, CollectionInfo into, bool withVersion,
                                                        juce::ValueTree::Listener* excludedListener)
{
    // Writes into the tree of the target record itself, so the caller's record changes. Fields the
    // source lacks become empty, false or 0 instead of keeping their old value.
    auto tree = into.getTree();
    if (! tree.isValid())
        return into;
    const auto& f = from.getTree();
    auto get = [&f] (const juce::String& key, const juce::var& fallback = {}) { return f.getProperty (juce::Identifier (key), fallback); };

    setExcluding (tree, F::name, get (F::name, juce::String()).toString(), excludedListener);
    setExcluding (tree, F::description, get (F::description, juce::String()).toString(), excludedListener);
    // The ids are filled in only for a record that has none. An existing local id stays, as the
    // store and the requests refer to the collection by it.
    if (into.id().isEmpty())
    {
        setExcluding (tree, F::id, from.id(), excludedListener);
        setExcluding (tree, F::collectionId, from.id(), excludedListener);
        setExcluding (tree, F::uniqueId, from.uniqueId(), excludedListener);
    }
    setExcluding (tree, F::isHeadingProperty, (bool) get (F::isHeadingProperty, false), excludedListener);
    setExcluding (tree, F::isSharedProperty, (bool) get (F::isSharedProperty, false), excludedListener);
    // Local stays local, and a cloud record with the source "col" makes its copy local too. In
    // other cases the cloud's source is taken over.
    const auto source = (into.sourceId() == localSource || from.sourceId() == collectionsSource) ? localSource : from.sourceId();
    setExcluding (tree, F::sourceId, source, excludedListener);
    setExcluding (tree, F::access, (int) get (F::access, 0), excludedListener);
    for (const auto* key : { &F::url, &F::imageUrl, &F::iconUrl, &F::iconColour })
        setExcluding (tree, *key, get (*key, juce::String()).toString(), excludedListener);
    if (withVersion)
        setExcluding (tree, F::versionProperty, (juce::int64) get (F::versionProperty, 0), excludedListener);
    return CollectionInfo (tree);
}

juce::ValueTree CollectionSyncHandler::searchTree (juce::ValueTree tree, const juce::Identifier& property, long long value)
{
    // Minus one stands for "no id" and finds nothing, even if a node carries that number.
    if (! tree.isValid() || value == -1)
        return {};
    return firstMatch (tree, [&] (const juce::ValueTree& t) {
        // The check for the property matters when 0 is searched for: a missing property would also
        // read as 0 and match the wrong node.
        return t.hasProperty (property) && (long long) (juce::int64) t.getProperty (property) == value;
    });
}

juce::ValueTree CollectionSyncHandler::searchTree (juce::ValueTree tree, const juce::Identifier& property, const juce::String& text)
{
    if (! tree.isValid())
        return {};
    // Without the check for the property, a search for empty text would match nodes that do not
    // have it at all.
    return firstMatch (tree, [&] (const juce::ValueTree& t) { return t.hasProperty (property) && t.getProperty (property).toString() == text; });
}

#include "CollectionCache.h"

#include <ApiConstants.h>
#include <HoltApiClient.h>
#include <MarlAuth.h>
#include <MarlLogger.h>
#include <OfflineMode.h>
#include <collections/InfoParser.h>

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

namespace F = CollectionInfoFields;
namespace Constants = CollectionInfoConstants;

namespace
{
const juce::String localSource { "localDatabaseSource" };
const juce::Identifier idKey { "id" };
const juce::Identifier uniqueIdKey { "uniqueId" };
const juce::Identifier syncStateKey { "syncState" };
const juce::Identifier userIdKey { "userId" };
const juce::Identifier sourceKey { "source" };
const juce::Identifier userLibIdKey { F::collectionId };
const juce::Identifier versionKey { F::versionProperty };
const juce::Identifier pendingEditsVersionKey { F::pendingEditsVersion };

juce::String key (juce::int64 uniqueId)
{
    return juce::String (uniqueId);
}

bool hasId (const juce::ValueTree& t)
{
    return t.isValid() && t.getProperty (idKey).toString().isNotEmpty();
}

int syncStateOf (const juce::ValueTree& t)
{
    return (int) t.getProperty (syncStateKey, 0);
}

juce::int64 versionOf (const juce::ValueTree& t)
{
    return (juce::int64) t.getProperty (versionKey, 0);
}

/** The id path CollectionInfo::nodeString gives the node. */
juce::String pathOf (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.getParent().isValid())
        return {};
    juce::String result, lastId;
    for (auto node = tree; node.isValid(); node = node.getParent())
    {
        lastId = node.getProperty (idKey).toString();
        if (lastId.isEmpty())
            break;
        result << lastId << "|";
    }
    if (result.isNotEmpty() && lastId != Constants::sectionIdRoot)
        result << Constants::sectionIdRoot << "|";
    return result;
}

/** What making a CollectionInfo of a list reply's record writes into it: its
    id also as "userLibId" and, when the reply gives it no unique id, the hash
    of its id path. */
void adoptReplyRecord (juce::ValueTree& t)
{
    const auto id = t.getProperty (idKey).toString();
    if (id.isEmpty())
        return;
    t.setProperty (userLibIdKey, id, nullptr);
    t.setProperty (idKey, id, nullptr);
    if ((juce::int64) t.getProperty (uniqueIdKey, 0) != 0)
        return;
    const auto h = CollectionInfo::hashNodeString (pathOf (t));
    if (h != 0 && t.getParent().isValid())
        t.setProperty (uniqueIdKey, h, nullptr);
}

void resetPart (juce::ValueTree& part, const juce::String& name, const juce::String& id, const juce::String& userId)
{
    part.removeAllProperties (nullptr);
    part.removeAllChildren (nullptr);
    CollectionInfo record (part);
    record.initialize();
    record.setName (name);
    record.setCollectionId (id);
    record.setUserId (userId);
    part.setProperty (juce::Identifier (F::isLoading), true, nullptr);
}
} // namespace

CollectionCache::CollectionCache (CollectionCacheSaver* s, HoltApiClient* client)
    : saver (s), apiClient (client), life (std::make_shared<CollectionCache*> (this))
{
}

CollectionCache::~CollectionCache()
{
    masterReference.clear();
    stopTimer();
    *life = nullptr;
    rootCollection.removeListener (this);
    stoppingSyncHandlers.clear();
    syncHandlers.clear();
}

//==============================================================================
juce::ValueTree CollectionCache::getCachedRootCollection()
{
    if (! rootCollection.isValid() || rootCollection.getNumChildren() == 0)
    {
        const ScopedOwnEdit edit (this);
        rebuildCachedUserCollections();
        rebuildCachedSystemCollections();
        rebuildDeletedCollections();
        rebuildRootCollection();
        rootCollection.removeListener (this);
        rootCollection.addListener (this);
    }
    return rootCollection;
}

std::map<std::string, CollectionInfo> CollectionCache::getUserCollectionsFromCache()
{
    std::map<std::string, CollectionInfo> result;
    if (saver == nullptr)
        return result;
    for (const auto& record : saver->getUserCollections())
        result.emplace (key (record.uniqueId()).toStdString(), record);

    if (! result.empty())
    {
        auto r = saver->getRootUserCollection();
        if (r.collectionId().isEmpty() && saver->createRootCollections())
            r = saver->getRootUserCollection();
        result[Constants::sectionIdRoot.toStdString()] = r;
    }
    return result;
}

void CollectionCache::rebuildCachedUserCollections()
{
    const ScopedOwnEdit edit (this);
    resetPart (rootCollection, Constants::sectionNameRoot, Constants::sectionIdRoot, MarlAuth::currentUserId());
    auto all = getUserCollectionsFromCache();

    std::unordered_map<std::string, juce::ValueTree> nodes;
    nodes["0"] = rootCollection;
    std::vector<std::string> queue { "0" };
    std::string last;

    for (size_t i = 0; i < queue.size(); ++i)
    {
        const auto current = queue[i];
        if (current == last)
            continue;
        last = current;
        auto found = all.find (current);
        if (found == all.end())
            continue;
        auto& p = found->second;
        if (p.childIds().isEmpty())
            continue;

        juce::Array<CollectionInfo> candidates;
        for (auto c : p.childUniqueIds())
        {
            bool dropped = false;
            for (auto n = p.getTree(); n.isValid() && hasId (n);)
            {
                if (CollectionInfo (n).uniqueId() == c)
                {
                    MarlLogger::getInstance().logError ("Detected infinite loop, child is being added to itself as a descendant. childId: " + key (c), {});
                    dropped = true;
                    break;
                }
                auto m = n.getParent();
                if (m.isValid() && CollectionInfo (m).uniqueId() == p.uniqueId())
                {
                    MarlLogger::getInstance().logError ("Detected infinite loop, node found itself as an ancestor. parentId: " + p.id(), {});
                    break;
                }
                n = m;
            }
            if (dropped)
                continue;
            if (auto entry = all.find (key (c).toStdString()); entry != all.end())
                candidates.add (entry->second);
        }

        auto parentNode = nodes.count (current) != 0 ? nodes[current] : rootCollection;
        std::vector<std::string> newKeys;
        for (auto x : candidates)
        {
            newKeys.push_back (key (x.uniqueId()).toStdString());
            if (x.getSyncState() == F::Deleted)
            {
                if (! x.getTree().getParent().isValid())
                {
                    deletedCollections.appendChild (x.getTree(), nullptr);
                    x.updateUniqueId (true);
                    CollectionInfo (deletedCollections).updateChildIds();
                }
                continue;
            }
            const int state = x.getSyncState();
            if (state > F::NeedsToSync && state != F::Synced)
                x.setSyncState (F::NeedsToSync);
            if (x.getTree().getParent().isValid())
                continue;
            parentNode.appendChild (x.getTree(), nullptr);
            x.updateUniqueId (true);
            nodes[key (x.uniqueId()).toStdString()] = x.getTree();
        }
        CollectionInfo (parentNode).updateChildIds();
        queue.insert (queue.end(), newKeys.begin(), newKeys.end());
    }
    rootCollection.setProperty (juce::Identifier (F::isLoading), false, nullptr);
}

void CollectionCache::rebuildCachedSystemCollections()
{
    const ScopedOwnEdit edit (this);
    resetPart (systemCollections, Constants::sectionNameSystem, Constants::sectionIdSystem, F::systemCollectionUserId);

    std::map<std::string, CollectionInfo> all;
    if (saver != nullptr)
        for (const auto& record : saver->getSystemCollections())
            all.emplace (key (record.uniqueId()).toStdString(), record);

    const auto start = key (CollectionInfo (rootCollection).getNodeIdForChildInParent (Constants::sectionIdSystem)).toStdString();
    std::unordered_map<std::string, juce::ValueTree> nodes;
    nodes[start] = systemCollections;
    std::vector<std::string> queue { start };
    std::string last;

    for (size_t i = 0; i < queue.size() && i < 100000; ++i)
    {
        const auto current = queue[i];
        if (current == last)
            continue;
        last = current;
        auto found = all.find (current);
        if (found == all.end())
            continue;
        auto& p = found->second;
        if (p.id() == Constants::sectionIdSystem)
        {
            systemCollections.copyPropertiesFrom (p.getTree(), nullptr);
            systemCollections.setProperty (juce::Identifier (F::isLoading), true, nullptr);
        }
        auto parentNode = nodes.count (current) != 0 ? nodes[current] : systemCollections;
        for (auto c : p.childUniqueIds())
        {
            const auto childKey = key (c).toStdString();
            queue.push_back (childKey);
            auto entry = all.find (childKey);
            if (entry == all.end())
                continue;
            auto x = entry->second;
            // A child that is its own ancestor would loop the tree.
            if (x.getTree() == parentNode || parentNode.isAChildOf (x.getTree()))
                continue;
            if (x.getSyncState() == F::Deleted)
            {
                if (x.getTree().getParent().isValid())
                    x.getTree().getParent().removeChild (x.getTree(), nullptr);
                deletedCollections.appendChild (x.getTree(), nullptr);
                x.updateUniqueId (true);
                CollectionInfo (deletedCollections).updateChildIds();
                continue;
            }
            if (x.getTree().getParent().isValid())
                x.getTree().getParent().removeChild (x.getTree(), nullptr);
            parentNode.appendChild (x.getTree(), nullptr);
            x.updateUniqueId (true);
            nodes[key (x.uniqueId()).toStdString()] = x.getTree();
        }
        CollectionInfo (parentNode).updateChildIds();
    }
    systemCollections.setProperty (juce::Identifier (F::isLoading), false, nullptr);
}

void CollectionCache::rebuildDeletedCollections()
{
    const ScopedOwnEdit edit (this);
    for (auto& [k, record] : getUserCollectionsFromCache())
    {
        if (record.getSyncState() != F::Deleted)
            continue;
        // Already there from an earlier load: one node per id.
        if (CollectionSyncHandler::searchTree (deletedCollections, idKey, record.id()).isValid())
            continue;
        auto tree = record.getTree();
        if (tree.getParent().isValid())
            tree.getParent().removeChild (tree, nullptr);
        deletedCollections.appendChild (tree, nullptr);
        CollectionInfo (tree).updateUniqueId (true);
        CollectionInfo (deletedCollections).updateChildIds();
    }
}

bool CollectionCache::isSystemAttached() const
{
    return systemCollections.isAChildOf (rootCollection);
}

void CollectionCache::rebuildRootCollection()
{
    if (! OfflineMode::isOffline() || isSystemAttached())
        return;
    const ScopedOwnEdit edit (this);
    rootCollection.appendChild (systemCollections, nullptr);
    CollectionInfo system (systemCollections);
    system.updateUniqueId (true);
    CollectionInfo (rootCollection).updateChildIds();
    system.setCollectionId (Constants::sectionIdSystem);
}

std::map<juce::int64, juce::ValueTree> CollectionCache::convertCollectionInfoToUidMap (const juce::ValueTree& root)
{
    std::map<juce::int64, juce::ValueTree> result;
    std::deque<juce::ValueTree> queue { root };
    juce::int64 previous = 0;
    bool first = true;
    while (! queue.empty())
    {
        auto node = queue.front();
        queue.pop_front();
        if (! node.isValid())
            continue;
        const auto uid = (juce::int64) node.getProperty (uniqueIdKey, 0);
        const bool skip = ! first && uid != 0 && uid == previous;
        previous = uid;
        first = false;
        if (skip)
            continue;
        if (uid != 0)
            result.try_emplace (uid, node);
        for (const auto& child : node)
            queue.push_back (child);
    }
    return result;
}

//==============================================================================
bool CollectionCache::queueCollectionToBeDeleted (juce::ValueTree collection)
{
    // Where it was: a caller may have taken it out of its parent just before.
    auto formerParent = collection.getParent();
    int formerIndex = formerParent.indexOf (collection);
    if (! formerParent.isValid() && collection.getProperty (idKey).toString() == lastRemovedChildId && lastRemovedParent.isValid())
    {
        formerParent = lastRemovedParent;
        formerIndex = lastRemovedIndex;
    }

    // Every mark is stored before anything moves: a deletion whose mark the
    // catalogue does not hold would come back at the next start.
    std::vector<std::pair<juce::ValueTree, int>> marked;
    juce::ValueTree refused;
    std::deque<juce::ValueTree> queue { collection };
    while (! queue.empty() && ! refused.isValid())
    {
        auto n = queue.front();
        queue.pop_front();
        for (const auto& child : n)
            queue.push_back (child);
        if (! hasId (n))
            continue;
        stopSyncHandler (n.getProperty (idKey).toString());
        CollectionInfo record (n);
        marked.emplace_back (n, record.getSyncState());
        {
            const ScopedOwnEdit edit (this);
            record.setSyncState (F::Deleted);
        }
        if (saver != nullptr && ! saver->updateCollection (record))
            refused = n;
    }

    if (refused.isValid())
    {
        for (auto& [node, state] : marked)
        {
            CollectionInfo record (node);
            {
                const ScopedOwnEdit edit (this);
                record.setSyncState (state);
            }
            // A restore the catalogue refuses too would leave the mark
            // stored, and the next start would delete what the user is told
            // stays: it is written again at every pass until it holds.
            if (node != refused && ! saver->updateCollection (record))
            {
                MarlLogger::getInstance().logError ("CollectionCache::queueCollectionToBeDeleted:",
                                                    "the catalogue refused to take back the deleted mark of " + node.getProperty (idKey).toString()
                                                        + "; written again at the next sync");
                owedRestores.push_back (node);
            }
        }
        if (! collection.getParent().isValid() && formerParent.isValid())
        {
            const ScopedOwnEdit edit (this);
            formerParent.addChild (collection, formerIndex, nullptr);
        }
        MarlLogger::getInstance().logError ("CollectionCache::queueCollectionToBeDeleted:",
                                            "the catalogue refused the deleted mark of " + refused.getProperty (idKey).toString() + "; nothing deleted");
        notifyUser ("Error: \"" + collection.getProperty ("name").toString() + "\" could not be deleted (the catalogue refused it)...");
        syncCollections();
        return false;
    }

    {
        const ScopedOwnEdit edit (this);
        for (auto& [node, state] : marked)
        {
            auto n = node;
            if (n.getParent().isValid())
                n.getParent().removeChild (n, nullptr);
            deletedCollections.appendChild (n, nullptr);
            CollectionInfo (n).updateUniqueId (true);
        }
        CollectionInfo (deletedCollections).updateChildIds();
    }
    // The tree's readers (the import panel's picker) hear of it now, also
    // offline, where no list reply follows.
    sendChangeMessage();
    syncCollections();
    return true;
}

void CollectionCache::notifyUser (const juce::String& text)
{
    MarlLogger::getInstance().logWarning ("CollectionCache::notifyUser:", text);
    noticeListeners.call ([&text] (NoticeListener& l) { l.syncNotice (text); });
}

void CollectionCache::collectionRemoved (const juce::String& collectionId)
{
    if (collectionId.isNotEmpty())
        removedAsOfSerial[collectionId] = listSerial;
}

void CollectionCache::writeOwedRestores()
{
    for (auto it = owedRestores.begin(); it != owedRestores.end();)
    {
        CollectionInfo record (*it);
        // Deleted since (for good this time): its mark is the one to keep.
        if (record.getSyncState() == F::Deleted || saver->updateCollection (record))
            it = owedRestores.erase (it);
        else
            ++it;
    }
}

void CollectionCache::clearCachedCollections()
{
    owedRestores.clear();
    removedAsOfSerial.clear();
    removalsConfirmedFrom = 0;
    lastRemovedParent = {};
    stopTimer();
    stopAllSyncHandlers();
    rootCollection.removeListener (this);
    rootCollection = juce::ValueTree (juce::Identifier (F::collectionType));
    systemCollections = juce::ValueTree (juce::Identifier (F::collectionType));
    deletedCollections = juce::ValueTree (juce::Identifier (F::collectionType));
}

//==============================================================================
void CollectionCache::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (ownEdits > 0)
        return;
    const auto id = t.getProperty (idKey).toString();
    if (id == Constants::sectionIdRoot || id == Constants::sectionIdSystem || t.getProperty (userIdKey).toString() == F::systemCollectionUserId
        || t.getProperty (sourceKey).toString() != localSource)
        return;

    static const juce::StringArray ignored { "syncState", "version", "searched", "targeted", "expanded", "children",
                                             "readers", "writers", "admins", "teamReaders", "teamWriters", "teamAdmins",
                                             "teamAccess", "childUniqueIds", "uniqueId", "isLoading", F::pendingEdits,
                                             F::pendingEditsVersion };
    if (ignored.contains (property.toString()))
        return;

    const int state = syncStateOf (t);
    if (state == F::HierarchyChanged)
        return;
    CollectionInfo record (t);
    // An edit of the details is kept with the record until the cloud is
    // known to hold it, so that its loss to another machine's change can be
    // told, also after a restart.
    bool store = false;
    if (CollectionSyncHandler::isMergedDetail (property.toString()))
    {
        auto edits = CollectionSyncHandler::pendingEditsOf (record);
        edits.addIfNotAlreadyThere (property.toString());
        const ScopedOwnEdit edit (this);
        CollectionSyncHandler::setPendingEdits (record, edits, 0);
        store = true;
    }
    if (state > F::NeedsToSync)
    {
        const ScopedOwnEdit edit (this);
        record.setSyncState (F::NeedsToSync);
        store = true;
    }
    if (store && saver != nullptr)
        saver->updateCollection (record);
    stopSyncHandler (id);
    syncCollections();
}

void CollectionCache::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (ownEdits == 0 && child.getProperty (idKey).toString() == lastRemovedChildId && lastRemovedChildId.isNotEmpty())
        valueTreeHierarchyChanged (child);
    lastRemovedChildId = {};
}

void CollectionCache::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    lastRemovedChildId = child.getProperty (idKey).toString();
    lastRemovedParent = parent;
    lastRemovedIndex = index;
}

void CollectionCache::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (ownEdits == 0)
        valueTreeHierarchyChanged (parent);
}

void CollectionCache::valueTreeParentChanged (juce::ValueTree& t)
{
    if (ownEdits == 0)
        valueTreeHierarchyChanged (t);
}

void CollectionCache::valueTreeHierarchyChanged (juce::ValueTree& t)
{
    // Moves made while a list request is out are marked too: the reply pairs
    // collections by id, so a marked move is never undone by a late reply.
    if (awaitingFirstLoad || ownEdits > 0)
        return;
    MarlLogger::getInstance().logDebug ("CollectionCache::valueTreeHierarchyChanged: " + t.getProperty ("name").toString(), {});
    if (syncStateOf (t) == 0 || ! hasId (t))
        return;
    ++localMoves;
    stopSyncHandler (t.getProperty (idKey).toString());
    CollectionInfo record (t);
    {
        const ScopedOwnEdit edit (this);
        record.setSyncState (F::HierarchyChanged);
    }
    if (saver != nullptr)
        saver->updateCollection (record);
    syncCollections();
}

//==============================================================================
void CollectionCache::timerCallback()
{
    syncCollections();
}

void CollectionCache::syncCollections()
{
    if (saver == nullptr || ! saver->isReady() || syncPaused)
        return;
    writeOwedRestores();
    if (OfflineMode::isOffline())
    {
        MarlLogger::getInstance().logDebug ("!!==== Syncing Paused (Offline) ====", {});
        if (awaitingFirstLoad)
        {
            awaitingFirstLoad = false;
            sendChangeMessage();
        }
        return;
    }
    if (apiClient == nullptr)
        return;

    ++listRequestsOut;
    const auto requestedFor = MarlAuth::currentUserId();
    const int serial = ++listSerial;
    std::weak_ptr<CollectionCache*> weak = life;
    apiClient->getUserCollections ([weak, requestedFor, serial] (UserCollectionsResponseInfo info, HoltApiClient::ResponseStatus status) {
        auto l = weak.lock();
        if (l == nullptr || *l == nullptr)
            return;
        auto* self = *l;
        // Every reply ends its request, also one that is dropped: a failed
        // one, one for the user signed in before (not this user's list) or
        // one that arrives while syncing is paused.
        --self->listRequestsOut;
        if (status != HOLT::APIClient::Success || requestedFor != MarlAuth::currentUserId() || self->syncPaused)
            return;
        self->handleCollectionsReply (info, serial);
    });
}

void CollectionCache::handleCollectionsReply (UserCollectionsResponseInfo info, int serial)
{
    replySerial = serial;
    lastCollectionsResponse = info;
    auto root = getCachedRootCollection();

    // Read straight from the trees with ready-made identifiers: a
    // CollectionInfo looks every property name up in JUCE's string pool, and
    // over a whole reply that cost more than the rest of the pass. Records are
    // made only for collections that get work.
    auto local = convertCollectionInfoToUidMap (root);
    for (auto& [uid, tree] : convertCollectionInfoToUidMap (deletedCollections))
        local[uid] = tree;

    // Collections the cloud has had (a version above 0) and that a reply
    // without them would remove here.
    const auto removable = [] (const juce::ValueTree& t) {
        const auto id = t.getProperty (idKey).toString();
        const int state = syncStateOf (t);
        return id.isNotEmpty() && id != Constants::sectionIdRoot && id != Constants::sectionIdSystem
               && t.getProperty (userIdKey).toString() != F::systemCollectionUserId && state != 0 && state != F::Deleted && versionOf (t) > 0;
    };
    int removableCount = 0;
    for (const auto& [uid, tree] : local)
        removableCount += removable (tree) ? 1 : 0;

    std::vector<juce::ValueTree> cloud;
    cloud.reserve ((size_t) info.collections.getNumChildren());
    for (const auto& child : info.collections)
        cloud.push_back (child);

    const auto userId = MarlAuth::currentUserId();
    bool behindLocal = false;
    const bool mayWaitForNewer = staleRecheckFrom == 0 || serial < staleRecheckFrom;
    if (! mayWaitForNewer)
        staleRecheckFrom = 0;
    for (size_t i = 0; i < cloud.size(); ++i)
    {
        auto cTree = cloud[i];
        for (const auto& child : cTree)
            cloud.push_back (child);
        adoptReplyRecord (cTree);
        const auto cId = cTree.getProperty (idKey).toString();
        const auto cUid = (juce::int64) cTree.getProperty (uniqueIdKey, 0);
        // Removed here after this reply was asked for: the reply may predate
        // the removal. A reply asked for later stands (shared again, say),
        // also when it overtakes an older one.
        if (auto removed = removedAsOfSerial.find (cId); removed != removedAsOfSerial.end() && serial <= removed->second)
            continue;
        if (cTree.getProperty (sourceKey).toString() == "col")
            cTree.setProperty (sourceKey, localSource, nullptr);

        juce::ValueTree chosen;
        if (cId == Constants::sectionIdSystem)
        {
            const ScopedOwnEdit edit (this);
            CollectionSyncHandler::mergeCollections (CollectionInfo (cTree), CollectionInfo (systemCollections), true, this);
            systemCollections.setProperty (juce::Identifier (F::isHeadingProperty), true, nullptr);
            systemCollections.setProperty (userIdKey, F::systemCollectionUserId, nullptr);
            auto parent = systemCollections.getParent();
            if (hasId (parent))
            {
                CollectionInfo (systemCollections).setCollectionId (Constants::sectionIdSystem);
                if (parent.getProperty (idKey).toString() == Constants::sectionIdRoot)
                {
                    CollectionInfo (parent).updateChildIds();
                    saver->updateCollection (CollectionInfo (parent));
                }
                saver->updateCollection (CollectionInfo (systemCollections));
            }
            chosen = systemCollections;
        }
        else if (auto found = local.find (cUid); found != local.end() && found->second.getProperty (idKey).toString() == cId)
        {
            chosen = found->second;
        }
        else if (auto byId = CollectionSyncHandler::searchTree (root, idKey, cId); cId.isNotEmpty() && byId.isValid() && byId != root)
        {
            // Moved here since the cloud last heard: the same collection
            // under another path, never a second node with its id.
            chosen = byId;
        }
        else if (auto deleted = CollectionSyncHandler::searchTree (deletedCollections, idKey, cId); cId.isNotEmpty() && deleted.isValid())
        {
            chosen = deleted;
        }
        else
        {
            CollectionInfo fresh;
            fresh.initialize();
            auto made = CollectionSyncHandler::mergeCollections (CollectionInfo (cTree), fresh, false, this);
            made.setVersion (0);
            made.setUserId (userId);
            made.setSyncState (F::NewFromCloud);
            chosen = made.getTree();
        }
        local.erase (cUid);
        local.erase ((juce::int64) chosen.getProperty (uniqueIdKey, 0));

        if (chosen.getProperty (idKey).toString() == Constants::sectionIdSystem)
        {
            if (! isSystemAttached())
            {
                const ScopedOwnEdit edit (this);
                rootCollection.appendChild (systemCollections, nullptr);
                CollectionInfo (systemCollections).updateUniqueId (true);
                CollectionInfo (rootCollection).updateChildIds();
            }
            continue;
        }

        // The record holds only versions the cloud has had, the latest one
        // this machine made among them: a reply showing an older one was read
        // before that change was applied (replies also overtake each other).
        // Nothing of it is taken; the collection waits for a list asked for
        // now, instead of a run that would send its details again over the
        // older version and tell of another machine's change that was this
        // machine's own. A list asked for after that one stands as it is.
        if (cId.isNotEmpty() && versionOf (chosen) > versionOf (cTree) && mayWaitForNewer)
        {
            behindLocal = true;
            continue;
        }

        // Edits this machine sent hold once a list shows the cloud at the
        // version their upload made.
        if (const auto sentAt = (juce::int64) chosen.getProperty (pendingEditsVersionKey, (juce::int64) 0);
            cId.isNotEmpty() && sentAt > 0 && versionOf (cTree) == sentAt)
        {
            CollectionInfo held (chosen);
            {
                const ScopedOwnEdit edit (this);
                CollectionSyncHandler::setPendingEdits (held, {}, 0);
            }
            saver->updateCollection (held);
        }

        checkHierarchy (cTree, chosen);
        // A collection already in step (Synced at the version of a cloud
        // record with an id) gets no handler: its run would only finish. On
        // a steady pass that is every collection.
        if (syncStateOf (chosen) == F::Synced && cId.isNotEmpty() && versionOf (chosen) == versionOf (cTree))
            continue;
        if (isParked (cId))
            passAfterParked = true;
        else if (syncHandlers.count (cId) == 0)
            startHandler (CollectionInfo (chosen), CollectionInfo (cTree));
    }

    // A reply that looks partial is asked for again before anything goes: one
    // that would remove more than half of the collections the cloud has had,
    // or every such child of some collection or section (a reply without its
    // nested levels). A reply that comes back empty, cut short or flattened
    // by mistake must not take the user's collections with their unsent
    // changes. Only a reply asked for after this one can confirm it.
    std::vector<juce::ValueTree> vanishing;
    for (const auto& [uid, tree] : local)
        if (removable (tree))
            vanishing.push_back (tree);
    // Left in local is what no cloud record claimed.
    const auto goes = [&local] (const juce::ValueTree& t) {
        auto found = local.find ((juce::int64) t.getProperty (uniqueIdKey, 0));
        return found != local.end() && found->second == t;
    };
    const auto everyChildGoes = [&] {
        std::set<juce::int64> parentsSeen;
        for (const auto& t : vanishing)
        {
            const auto parent = t.getParent();
            if (! parent.isValid() || parent == deletedCollections
                || ! parentsSeen.insert ((juce::int64) parent.getProperty (uniqueIdKey, 0)).second)
                continue;
            bool all = true;
            for (const auto& sibling : parent)
                all = all && (! removable (sibling) || goes (sibling));
            if (all)
                return true;
        }
        return false;
    };
    const bool looksPartial = ! vanishing.empty() && ((int) vanishing.size() * 2 > removableCount || everyChildGoes());
    const bool confirmed = looksPartial && removalsConfirmedFrom > 0 && serial >= removalsConfirmedFrom;
    const bool holdRemovals = looksPartial && ! confirmed;
    bool askAgain = false;
    if (holdRemovals)
    {
        MarlLogger::getInstance().logWarning ("CollectionCache::handleCollectionsReply:",
                                              "the collection list leaves out " + juce::String ((int) vanishing.size()) + " of "
                                                  + juce::String (removableCount)
                                                  + " synced collections (more than half, or every child of one); nothing is removed until a second list confirms it");
        if (removalsConfirmedFrom == 0)
        {
            removalsConfirmedFrom = listSerial + 1;
            askAgain = true;
        }
    }
    else if (removalsConfirmedFrom > 0 && serial >= removalsConfirmedFrom)
    {
        removalsConfirmedFrom = 0;
    }

    for (auto& [uid, tree] : local)
    {
        const auto id = tree.getProperty (idKey).toString();
        if (id.isEmpty() || id == Constants::sectionIdRoot || id == Constants::sectionIdSystem
            || tree.getProperty (userIdKey).toString() == F::systemCollectionUserId)
            continue;
        if (holdRemovals && removable (tree))
            continue;
        if (isParked (id))
        {
            passAfterParked = true;
            continue;
        }
        if (syncHandlers.count (id) == 0)
        {
            CollectionInfo none;
            none.initialize();
            startHandler (CollectionInfo (tree), none);
        }
    }

    postHierarchy();
    awaitingFirstLoad = false;
    sendChangeMessage();
    if (behindLocal && staleRecheckFrom == 0)
    {
        staleRecheckFrom = listSerial + 1;
        askAgain = true;
    }
    if (askAgain)
        syncCollections();
}

void CollectionCache::checkHierarchy (const juce::ValueTree& c, const juce::ValueTree& chosen)
{
    if (confirmedMoves < localMoves || replySerial < trustedFromSerial)
        return;
    auto cParent = c.getParent();
    const int state = syncStateOf (chosen);
    if (! hasId (c) || ! hasId (cParent) || state == 0 || state == F::Deleted || state == F::HierarchyChanged
        || chosen.getProperty (userIdKey).toString() == F::systemCollectionUserId)
        return;

    const auto cp = (juce::int64) cParent.getProperty (uniqueIdKey, 0);
    auto chosenParent = chosen.getParent();
    const auto lp = chosenParent.isValid() ? (juce::int64) chosenParent.getProperty (uniqueIdKey, 0) : 0;
    if (cp == lp || ! hasId (chosenParent))
        return;

    const ScopedOwnEdit edit (this);
    auto t = CollectionSyncHandler::searchTree (rootCollection, uniqueIdKey, (long long) cp);
    if (t.isValid() && hasId (t) && t != chosen && ! t.isAChildOf (chosen))
    {
        CollectionInfo moving (chosen);
        chosenParent.removeChild (chosen, nullptr);
        t.appendChild (chosen, nullptr);
        moving.updateUniqueId (true);
        CollectionInfo target (t);
        target.updateChildIds();
        CollectionInfo (chosenParent).updateChildIds();
        saver->updateCollection (target);
        saver->updateCollection (CollectionInfo (chosenParent));
        saver->updateCollection (moving);
    }
    // The cloud's parent is not here yet: it arrives as its own record of the
    // reply (its handler places it), and the next pass moves this one under
    // it. No placeholder is made: it would be a second node with the
    // parent's id.
}

bool CollectionCache::isParked (const juce::String& collectionId) const
{
    for (const auto& [uuid, handler] : stoppingSyncHandlers)
        if (handler->collectionKey() == collectionId && handler->getNumOutstandingRequests() > 0)
            return true;
    return false;
}

void CollectionCache::startHandler (const CollectionInfo& local, const CollectionInfo& cloud)
{
    auto handler = std::make_shared<CollectionSyncHandler> (this, saver, apiClient, local, cloud, CollectionInfo (rootCollection));
    handler->addChangeListener (this);
    const auto id = cloud.id().isNotEmpty() ? cloud.id() : local.id();
    handler->registeredKey = id;
    syncHandlers[id] = handler;
    if (local.userId() != F::systemCollectionUserId)
    {
        handler->runState = CollectionSyncHandler::Running;
        handler->handleNextStrategyAction();
    }
}

void CollectionCache::postHierarchy()
{
    if (apiClient == nullptr)
        return;
    if (hierarchyPostOut)
    {
        hierarchyPostWanted = true;
        return;
    }
    hierarchyPostOut = true;
    hierarchyPostWanted = false;
    const int moves = localMoves;
    std::weak_ptr<CollectionCache*> weak = life;
    apiClient->updateCollectionHierarchy (CollectionInfo (rootCollection), [weak, moves] (HoltApiClient::ResponseStatus status) {
        auto l = weak.lock();
        auto* self = l != nullptr ? *l : nullptr;
        if (status == HOLT::APIClient::Success)
        {
            MarlLogger::getInstance().logDebug (">> SYNC: CollectionSyncHandler::handleHierarchyChanged: successfully posted tree", {});
            if (self != nullptr && moves > self->confirmedMoves)
            {
                self->confirmedMoves = moves;
                self->trustedFromSerial = self->listSerial + 1;
            }
        }
        else
        {
            MarlLogger::getInstance().logError (">> SYNC: CollectionSyncHandler::handleHierarchyChanged: hierarchy change failed", {});
        }
        if (self == nullptr)
            return;
        self->hierarchyPostOut = false;
        if (self->hierarchyPostWanted)
            self->postHierarchy();
    });
}

//==============================================================================
void CollectionCache::pauseSyncing (bool pause)
{
    MarlLogger::getInstance().logVerbose ("CollcetionCache::pauseSyncing:", juce::String (pause ? "Pausing" : "Resuming") + " Collection Synchronization");
    syncPaused = pause;
    if (pause)
    {
        stopTimer();
        stopAllSyncHandlers();
    }
    else if (! isTimerRunning())
    {
        startTimer (syncPeriodMs);
        syncCollections();
    }
}

void CollectionCache::stopSyncHandler (const juce::String& collectionId)
{
    auto found = syncHandlers.find (collectionId);
    if (found == syncHandlers.end())
        return;
    auto handler = found->second;
    syncHandlers.erase (found);
    stoppingSyncHandlers[handler->uuid] = handler;
    handler->stop();
}

void CollectionCache::stopAllSyncHandlers()
{
    // Parked like a single stop, so that the next pass makes fresh handlers.
    while (! syncHandlers.empty())
        stopSyncHandler (syncHandlers.begin()->first);
}

void CollectionCache::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* handler = dynamic_cast<CollectionSyncHandler*> (source);
    if (handler == nullptr)
        return;

    std::shared_ptr<CollectionSyncHandler> removed;
    // Registered under the cloud record's id, else the local one's; the walk
    // is for a handler whose records changed ids meanwhile.
    auto registered = syncHandlers.find (handler->registeredKey);
    if (registered == syncHandlers.end() || registered->second.get() != handler)
        registered = std::find_if (syncHandlers.begin(), syncHandlers.end(), [handler] (const auto& entry) { return entry.second.get() == handler; });
    if (registered != syncHandlers.end())
    {
        removed = registered->second;
        syncHandlers.erase (registered);
    }
    if (auto it = stoppingSyncHandlers.find (handler->uuid); it != stoppingSyncHandlers.end() && it->second.get() == handler)
    {
        removed = it->second;
        stoppingSyncHandlers.erase (it);
    }
    if (removed != nullptr)
        release (removed);

    // A collection left out of a pass while its stopped run still had a
    // request out gets its run now. The list request goes out at once, so
    // that no moment passes in which nothing is out and nothing runs while
    // a pass is still owed.
    if (passAfterParked && stoppingSyncHandlers.empty())
    {
        passAfterParked = false;
        syncCollections();
    }
}

void CollectionCache::release (std::shared_ptr<CollectionSyncHandler> handler)
{
    // The handler is still inside its own change message: let it go later.
    juce::MessageManager::callAsync ([handler] {});
}

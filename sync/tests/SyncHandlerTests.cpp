#include "SyncTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include "CollectionStates.h"
#include "Permissions.h"

#include <DatabaseFieldNames.h>
#include <StatusListener.h>
#include <sound/MarlSound.h>

#include <stdexcept>

using harkwell::test::heldReply;
using harkwell::test::Machine;
using harkwell::test::requested;
namespace F = CollectionInfoFields;

namespace
{
CollectionInfo record (const juce::String& id, int state, juce::int64 version, const juce::String& source, int access)
{
    CollectionInfo c;
    c.initialize();
    if (id.isNotEmpty())
        c.setCollectionId (id);
    c.setSyncState (state);
    c.setVersion (version);
    c.setSourceId (source);
    c.setAccess (access);
    return c;
}

juce::String names (const juce::Array<F::SyncState>& steps)
{
    juce::StringArray out;
    for (auto s : steps)
        out.add (CollectionSyncHandler::stateName (s));
    return out.joinIntoString (",");
}

} // namespace

// The steps each pair of records calls for.
TEST (SyncStrategy, StepsFollowTheRecords)
{
    juce::MessageManager::getInstance();
    const juce::String local ("localDatabaseSource"), col ("col"), other ("holt-cloud");
    struct Case
    {
        CollectionInfo localRecord, cloudRecord;
        const char* expected;
    };
    const Case cases[] = {
        { record ("x", 11, 4, local, 4), record ("x", 0, 4, col, 4), "Synced" },
        { record ("x", 1, 4, local, 4), record ("x", 0, 4, col, 4), "Deleted" },
        // Gone from the cloud after having had a cloud version.
        { record ("x", 3, 2, local, 4), record ("", 0, 0, "", 0), "Deleted" },
        { record ("x", 11, 0, local, 4), record ("", 0, 0, "", 0), "NeedsToSync,UploadLocalInfo,PermissionChanged,UploadToApi,BumpVersion" },
        // Never reached the cloud: uploaded, never deleted.
        { record ("x", 3, 0, local, 4), record ("", 0, 0, "", 0), "NeedsToSync,UploadLocalInfo,PermissionChanged,UploadToApi,BumpVersion" },
        { record ("x", 12, 0, local, 4), record ("", 0, 0, "", 0), "NeedsToSync,UploadLocalInfo,PermissionChanged,UploadToApi,BumpVersion" },
        { record ("x", 0, 0, local, 4), record ("", 0, 0, "", 0), "NeedsToSync,UploadLocalInfo,PermissionChanged,UploadToApi,BumpVersion" },
        // Never reached the cloud and can't be made there by this user: gone.
        { record ("x", 12, 0, local, 2), record ("", 0, 0, "", 0), "Deleted" },
        { record ("x", 3, 0, local, 1), record ("", 0, 0, "", 0), "Deleted" },
        { record ("x", 3, 0, other, 4), record ("", 0, 0, "", 0), "Deleted" },
        // The same in state 0: never merged with the empty record first.
        { record ("x", 0, 0, local, 2), record ("", 0, 0, "", 0), "Deleted" },
        { record ("x", 0, 0, local, 1), record ("", 0, 0, "", 0), "Deleted" },
        { record ("x", 0, 0, other, 4), record ("", 0, 0, "", 0), "Deleted" },
        { record ("x", 2, 0, other, 1), record ("x", 0, 3, other, 1), "NewFromCloud,SaveCloudInfo,BumpVersion" },
        { record ("", 2, 0, col, 1), record ("x", 0, 3, col, 1), "NewFromCloud,SaveCloudInfo,DownloadFromApi,BumpVersion" },
        { record ("x", 2, 0, local, 2), record ("x", 0, 3, col, 2), "NewFromCloud,NeedsToSync,SaveCloudInfo,DownloadFromApi,UploadToApi,BumpVersion" },
        { record ("x", 3, 5, local, 3), record ("x", 0, 5, col, 3), "NeedsToSync,UploadLocalInfo,PermissionChanged,UploadToApi,BumpVersion" },
        { record ("x", 3, 5, local, 2), record ("x", 0, 5, col, 2), "NeedsToSync,UploadToApi,BumpVersion" },
        { record ("x", 3, 5, local, 1), record ("x", 0, 5, col, 1), "NeedsToSync,BumpVersion" },
        { record ("x", 3, 4, local, 2), record ("x", 0, 5, col, 2), "NeedsToSync,SaveCloudInfo,DownloadFromApi,UploadToApi,BumpVersion" },
    };
    for (const auto& c : cases)
    {
        CollectionSyncHandler handler (nullptr, nullptr, nullptr, c.localRecord, c.cloudRecord, CollectionInfo());
        EXPECT_EQ (names (handler.strategy), juce::String (c.expected))
            << "local state " << c.localRecord.getSyncState() << " version " << c.localRecord.version();
    }
}

TEST (SyncStrategy, MergeAndSearch)
{
    auto into = record ("keep", 3, 1, "localDatabaseSource", 4);
    into.setName ("old");
    auto from = record ("other", 0, 9, "col", 2);
    from.setName ("new");
    CollectionSyncHandler::mergeCollections (from, into, false, nullptr);
    EXPECT_EQ (into.id(), "keep") << "an existing id is never overwritten";
    EXPECT_EQ (into.name(), "new");
    EXPECT_EQ (into.version(), 1);
    EXPECT_EQ (into.getSyncState(), 3);
    CollectionSyncHandler::mergeCollections (from, into, true, nullptr);
    EXPECT_EQ (into.version(), 9);

    auto fresh = record ("", 0, 0, "holt-cloud", 0);
    CollectionSyncHandler::mergeCollections (from, fresh, false, nullptr);
    EXPECT_EQ (fresh.id(), "other");
    EXPECT_EQ (fresh.sourceId(), "localDatabaseSource") << "a \"col\" record is local";

    juce::ValueTree tree ("collections"), child ("collections");
    tree.appendChild (child, nullptr);
    child.setProperty ("uniqueId", (juce::int64) 7, nullptr);
    EXPECT_FALSE (CollectionSyncHandler::searchTree (tree, "uniqueId", -1LL).isValid());
    EXPECT_EQ (CollectionSyncHandler::searchTree (tree, "uniqueId", 7LL), child);
}

// Initials of the sharing rows.
TEST (SyncPermissions, Initials)
{
    const std::pair<const char*, const char*> cases[] = { { "sky", "SS" }, { "blue sky", "BS" }, { "blue sky ", "B" }, { "", "" }, { "\xc3\xa9mile zola", "\xc3\x89Z" } };
    for (const auto& [name, expected] : cases)
    {
        PermissionsMemberInfo::MemberInfo row ({}, juce::String::fromUTF8 (name), ShareInfoFields::user, F::none, F::none, {}, {}, false);
        EXPECT_EQ (row.initials, juce::String::fromUTF8 (expected)) << name;
    }
}

// The status line follows the recorded states.
TEST (SyncStatus, TextsFollowTheStates)
{
    juce::MessageManager::getInstance();
    struct Recorder : StatusListener
    {
        CurrentStatus prioritizeStatus (CurrentStatus status) override
        {
            seen.add (juce::String ((int) status.type) + " " + status.text);
            return status;
        }
        void handleStatus (StatusBroadcaster*, StatusHandlerTypes::StatusType, juce::String) override {}
        juce::StringArray seen;
    } recorder;
    auto* states = CollectionStates::getInstance();
    states->addStatusListener (&recorder, false);
    states->states.clear();
    states->lastStatusType = StatusHandlerTypes::ready;

    juce::ValueTree root ("collections"), a ("collections"), b ("collections");
    root.setProperty ("id", "mongoRootCollection", nullptr);
    a.setProperty ("id", "a", nullptr);
    b.setProperty ("id", "b", nullptr);
    root.appendChild (a, nullptr);
    root.appendChild (b, nullptr);
    root.addListener (states);

    a.setProperty ("syncState", 3, nullptr);
    b.setProperty ("syncState", 11, nullptr);
    a.setProperty ("syncState", 11, nullptr);
    b.sendPropertyChangeMessage ("syncState"); // recorded again at 11
    a.setProperty ("name", "ignored", nullptr);
    root.setProperty ("syncState", 3, nullptr);
    a.setProperty ("syncState", 12, nullptr);
    b.setProperty ("syncState", 3, nullptr);
    // A collection that leaves the tree is no longer waited for.
    root.removeChild (a, nullptr);
    root.removeChild (b, nullptr);
    EXPECT_EQ (recorder.seen.joinIntoString ("|"), (juce::StringArray { "1 Syncing: 1 collections...", "1 Syncing: 1 collections...", "0 Finished: Finished Syncing...",
                                                                        "2 Idle: Nothing to sync...", "-1 Error: Sync Error...", "-1 Error: Sync Error...",
                                                                        "1 Syncing: 1 collections...", "0 Finished: Finished Syncing..." })
                                                       .joinIntoString ("|"));
    EXPECT_FALSE (states->isSyncInProgress());
    root.removeListener (states);
    states->removeStatusListener (&recorder);
}

// A collection made here reaches the cloud, and the other machine gets it.
TEST_F (SyncTest, FirstUploadAndSecondMachine)
{
    auto made = a->addCollection ("c-new", "Impacts");
    ASSERT_TRUE (a->settle());
    const auto cloud = harkwell::test::cloudCollection ("c-new");
    ASSERT_TRUE (cloud.isObject()) << "uploaded";
    EXPECT_EQ (cloud["name"].toString(), "Impacts");
    EXPECT_EQ (made.getSyncState(), (int) F::Synced);
    EXPECT_GT (made.version(), 0);
    EXPECT_EQ (a->stored ("c-new").version(), made.version());

    auto& other = second();
    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (other.settle());
    ASSERT_EQ (other.count ("c-new"), 1);
    EXPECT_EQ (CollectionInfo (other.find ("c-new")).name(), "Impacts");
    EXPECT_TRUE (other.stored ("c-new").isValid());

    // A rename on the second machine reaches the first.
    CollectionInfo (other.find ("c-new")).setName ("Hits");
    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (CollectionInfo (a->find ("c-new")).name(), "Hits");
    EXPECT_EQ (a->count ("c-new"), 1);
}

// A first upload that fails is never taken for a collection the cloud dropped:
// refused, applied then answered with a failure, applied then cut off (the
// client never learns that the collection exists in the cloud).
TEST_F (SyncTest, FailedOrDroppedFirstUploadKeepsTheCollection)
{
    struct Case
    {
        const char* id;
        int status;
        const char* body;
        const char* mode;
        bool apply;
    };
    const Case cases[] = { { "c-failing", 500, "{}", "", false }, { "c-failed-applied", 502, "", "", true }, { "c-dropped", 0, "", "drop", true } };
    for (const auto& c : cases)
    {
        const juce::String id (c.id);
        holtapi::Override fault;
        fault.status = c.status;
        fault.body = c.body;
        fault.mode = c.mode;
        fault.apply = c.apply;
        fault.count = 5;
        server.overrideNext ("/v1/collection/manage", fault);

        auto made = a->addCollection (id, "Fragile");
        ASSERT_TRUE (a->settle());
        EXPECT_EQ (made.getSyncState(), (int) F::Failed) << id;
        EXPECT_TRUE (a->stored (id).isValid()) << id;
        EXPECT_EQ (harkwell::test::cloudCollection (id).isObject(), c.apply) << id;

        // The next pass uploads it (or pairs it with the copy the server kept).
        ASSERT_TRUE (a->settle());
        EXPECT_EQ (a->count (id), 1) << id;
        EXPECT_EQ (made.getSyncState(), (int) F::Synced) << id;
        EXPECT_TRUE (harkwell::test::cloudCollection (id).isObject()) << id;
    }
}

// An edit stops the running handler: the late reply of the old run changes
// nothing, and the edit reaches the cloud.
TEST_F (SyncTest, StoppedHandlerAbsorbsItsReply)
{
    auto made = a->addCollection ("c-edit", "First");
    ASSERT_TRUE (a->settle());

    server.overrideNext ("/v1/collection/manage", heldReply());
    made.setName ("Second");
    ASSERT_TRUE (pumpUntil ([&] { return ! a->cache->getSyncHandlers().empty(); }));
    ASSERT_TRUE (pumpUntil ([&] {
        for (const auto& r : server.requests())
            if (r.path == "/v1/collection/manage" && juce::String (r.body).contains ("Second"))
                return true;
        return false;
    }));
    made.setName ("Third"); // stops the handler whose reply is held
    EXPECT_EQ (a->cache->getStoppingSyncHandlers().size(), 1u);
    server.releaseHeld();
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (made.name(), "Third");
    EXPECT_EQ (harkwell::test::cloudCollection ("c-edit")["name"].toString(), "Third");
    EXPECT_TRUE (a->cache->getStoppingSyncHandlers().empty()) << "the stopped handler reported";
}

// A parent deleted on one machine while the other has put a new child in it:
// the child stays and moves up.
TEST_F (SyncTest, ParentDeletedElsewhereKeepsNewChild)
{
    auto parent = a->addCollection ("c-parent", "Parent");
    ASSERT_TRUE (a->settle());
    auto& other = second();
    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (other.find ("c-parent").isValid());

    other.addCollection ("c-child", "Child", other.find ("c-parent"));
    a->cache->queueCollectionToBeDeleted (parent.getTree());
    ASSERT_TRUE (a->settle());
    EXPECT_FALSE (harkwell::test::cloudCollection ("c-parent").isObject());
    EXPECT_FALSE (a->stored ("c-parent").isValid());

    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (other.settle());
    EXPECT_FALSE (other.find ("c-parent").isValid());
    EXPECT_FALSE (other.stored ("c-parent").isValid());
    ASSERT_EQ (other.count ("c-child"), 1);
    EXPECT_EQ (other.find ("c-child").getParent(), other.root()) << "moved up to the root";
    EXPECT_TRUE (other.stored ("c-child").isValid());
    EXPECT_TRUE (harkwell::test::cloudCollection ("c-child").isObject());
}

// Pausing parks every handler, and resuming syncs those collections again.
TEST_F (SyncTest, PauseParksHandlers)
{
    a->addCollection ("c-paused", "Paused");
    server.clearRequests(); // an earlier test's request is not this one's
    server.overrideNext ("/v1/collection/manage", heldReply());
    a->cache->syncCollections();
    ASSERT_TRUE (pumpUntil ([&] {
        for (const auto& r : server.requests())
            if (r.path == "/v1/collection/manage")
                return true;
        return false;
    }));
    a->cache->pauseSyncing (true);
    EXPECT_TRUE (a->cache->getSyncHandlers().empty());
    server.releaseHeld();
    a->cache->pauseSyncing (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! a->cache->isCollectionsRequestPending() && a->cache->getSyncHandlers().empty()
                                         && a->cache->getStoppingSyncHandlers().empty(); }, 20000));
    EXPECT_EQ (CollectionInfo (a->find ("c-paused")).getSyncState(), (int) F::Synced);
}

// Store writes that fail fail their step: nothing counts as synced that the
// catalogue did not take, and a later pass brings both sides in step.
TEST_F (SyncTest, StoreFailuresFailTheirStep)
{
    using bsoncxx::builder::basic::kvp;
    using bsoncxx::builder::basic::make_document;
    auto failWrites = [this] (int times) {
        auto entry = MarlDatabaseTestAccess::pool (a->db())->acquire();
        entry->database ("admin").run_command (make_document (kvp ("configureFailPoint", "storageWriteFailure"),
                                                              kvp ("mode", make_document (kvp ("times", times)))));
    };

    int n = 0;
    for (const int times : { 1, 2, 3, 4, 6, 40 })
    {
        const juce::String id = "c-store-" + juce::String (++n);
        auto made = a->addCollection (id, "Stored");
        ASSERT_TRUE (a->settle());
        made.setName ("Renamed " + juce::String (times));
        failWrites (times);
        ASSERT_TRUE (a->settle()) << times;
        if (times >= 40)
        {
            EXPECT_EQ (made.getSyncState(), (int) F::Failed) << "every write refused";
        }
        const auto stored = a->stored (id);
        EXPECT_LE (stored.version(), made.version()) << times;
        if (stored.getSyncState() == F::Synced)
        {
            EXPECT_EQ (stored.version(), made.version()) << "marked synced only with its version, " << times;
        }

        failWrites (0);
        ASSERT_TRUE (a->settle()) << times;
        EXPECT_EQ (made.getSyncState(), (int) F::Synced) << times;
        EXPECT_EQ (a->stored (id).getSyncState(), (int) F::Synced) << times;
        EXPECT_EQ (a->stored (id).version(), made.version()) << times;
        EXPECT_EQ ((juce::int64) harkwell::test::cloudCollection (id)["version"], made.version()) << times;
        EXPECT_EQ (harkwell::test::cloudCollection (id)["name"].toString(), made.name()) << times;
    }
}

// No request of the sync or the sharing writes the API key into the log.
TEST_F (SyncTest, NoApiKeyInTheLog)
{
    logEverything();
    const auto logFile = MarlLogger::getInstance().getLogFile();
    a->addCollection ("c-log", "Logged");
    ASSERT_TRUE (a->settle());
    Permissions sharing (a->client.get(), CollectionInfo (a->find ("c-log")));
    bool fetched = false;
    sharing.getCollectionPermissions (CollectionInfo (a->find ("c-log")), [&] (ShareInfo, Permissions::Rows) { fetched = true; });
    ASSERT_TRUE (pumpUntil ([&] { return fetched; }));
    const auto key = MarlAuth::currentApiKey();
    ASSERT_TRUE (key.isNotEmpty());
    EXPECT_FALSE (logFile.loadFileAsString().contains (key));
}

// Sounds added on one machine reach the other; a removal there comes back.
TEST_F (SyncTest, MembershipEditsOnBothMachines)
{
    using harkwell::test::cloudSound;
    using harkwell::test::inCollection;

    auto made = a->addCollection ("c-members", "Members");
    ASSERT_TRUE (a->settle());
    for (const auto& id : { "lib02_7", "lib02_8" })
        a->db().addQueuedSound (cloudSound (id));
    ASSERT_TRUE (a->db().flushToMongo (a->db().getCurrentDatabaseName()));
    a->db().addSoundsToCollection (made, { cloudSound ("lib02_7"), cloudSound ("lib02_8") }, true);
    made.setName ("Members edited"); // asks for a pass, as the panel's edit does
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (made.getSyncState(), (int) F::Synced);
    {
        auto& state = server.state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        EXPECT_EQ (state.history["c-members"].size(), 2);
    }

    auto& other = second();
    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (other.settle());
    EXPECT_TRUE (inCollection (other, "lib02_7", "c-members"));
    EXPECT_TRUE (inCollection (other, "lib02_8", "c-members"));

    // Taken out on the second machine: gone on the first after both sync.
    auto there = CollectionInfo (other.find ("c-members"));
    other.db().removeSoundsFromCollection (there, { other.db().findUserDocumentById ("lib02_8", {}) }, true);
    there.setDescription ("one less");
    ASSERT_TRUE (other.settle());
    EXPECT_FALSE (inCollection (other, "lib02_8", "c-members"));
    a->cache->stopSyncHandler ("c-members");
    made.setDescription ("pull");
    ASSERT_TRUE (a->settle());
    EXPECT_TRUE (inCollection (*a, "lib02_7", "c-members"));
    EXPECT_FALSE (inCollection (*a, "lib02_8", "c-members"));
}

using harkwell::test::addCloudSound;

// A move made while the list reply is out: the late reply still shows the old
// place; the collection keeps one node, its new place, and the cloud learns it.
TEST_F (SyncTest, MoveWhileTheListReplyIsHeld)
{
    auto p1 = a->addCollection ("c-p1", "One");
    auto p2 = a->addCollection ("c-p2", "Two");
    auto child = a->addCollection ("c-moved", "Moved", p1.getTree());
    ASSERT_TRUE (a->settle());
    ASSERT_TRUE (a->settle()); // the cloud has the tree

    server.clearRequests();
    server.overrideNext ("/v3/collection/user", heldReply());
    a->cache->syncCollections();
    ASSERT_TRUE (pumpUntil ([&] { return requested (server, "/v3/collection/user"); }));

    p1.getTree().removeChild (child.getTree(), nullptr);
    p2.getTree().appendChild (child.getTree(), nullptr);
    child.updateUniqueId (true);
    p1.updateChildIds();
    p2.updateChildIds();
    a->db().saveCollectionToParent (child, p2);
    EXPECT_EQ (child.getSyncState(), (int) F::HierarchyChanged) << "marked though a list request is out";

    server.releaseHeld();
    ASSERT_TRUE (a->settle());
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (a->count ("c-moved"), 1);
    EXPECT_EQ (a->find ("c-moved").getParent(), p2.getTree());
    EXPECT_EQ (a->stored ("c-moved").uniqueId(), child.uniqueId());
    EXPECT_TRUE (a->stored ("c-p1").childIds().isEmpty());
    {
        // The account's lock is not taken under the stand-in's.
        const auto userId = MarlAuth::currentUserId();
        auto& state = server.state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        EXPECT_EQ (state.parents[userId]["c-moved"], "c-p2");
    }

    auto& other = second();
    ASSERT_TRUE (other.settle());
    ASSERT_TRUE (other.settle());
    EXPECT_EQ (other.count ("c-moved"), 1);
    EXPECT_EQ (other.find ("c-moved").getParent().getProperty ("id").toString(), "c-p2");
}

// An edit while each kind of request is out: the edit wins and reaches the cloud.
TEST_F (SyncTest, EditDuringEveryRequestKind)
{
    juce::StringArray lostEdits;
    int n = 0;
    for (const char* path : { "/v1/collection/manage", "/v1/collection/share", "/v1/collection/members", "/v3/collection/user" })
    {
        const juce::String id = "c-during-" + juce::String (++n);
        auto made = a->addCollection (id, "Before");
        ASSERT_TRUE (a->settle()) << path;
        addCloudSound (*a, made, "lib02_" + juce::String (20 + n));
        made.setDescription ("start");

        server.clearRequests();
        server.overrideNext (path, heldReply());
        a->cache->syncCollections();
        // The pass the description edit asked for may still have a request
        // of the path on its way: seen in the log, it need not be the one
        // that took the hold. A request that took it after the release below
        // would be held for good.
        ASSERT_TRUE (pumpUntil ([&] { return server.heldReplies() == 1; })) << path;
        made.setName ("During " + juce::String (n));
        server.releaseHeld();
        ASSERT_TRUE (a->settle()) << path;
        ASSERT_TRUE (a->settle()) << path;
        // The edit wins on every path: the version the stopped run's own
        // request made is no other machine's change. Nothing is told.
        if (made.name() != "During " + juce::String (n))
            lostEdits.add (path);
        EXPECT_EQ (made.getSyncState(), (int) F::Synced) << path;
        EXPECT_EQ (harkwell::test::cloudCollection (id)["name"].toString(), made.name()) << path;
        EXPECT_EQ (a->stored (id).name(), made.name()) << path;
        EXPECT_EQ (a->count (id), 1) << path;
    }
    EXPECT_TRUE (lostEdits.isEmpty()) << lostEdits.joinIntoString (", ");
    EXPECT_TRUE (a->states->notices.isEmpty()) << a->states->notices.joinIntoString (" | ");
}

// A list read before this machine's own change reached the service, and
// answered after it: the reply is older than the collection's record. It
// starts no run (one would send the details again over the older version and
// tell of another machine's change that was this machine's own); a list asked
// for after it shows the collection in step.
TEST_F (SyncTest, ListReplyOlderThanTheMachinesOwnChange)
{
    auto made = a->addCollection ("c-overtaken", "Before");
    ASSERT_TRUE (a->settle());
    ASSERT_TRUE (a->settle());
    const auto before = (juce::int64) harkwell::test::cloudCollection ("c-overtaken")["version"];
    ASSERT_EQ (made.version(), before);

    server.overrideNext ("/v3/collection/user", heldReply());
    a->cache->syncCollections();
    ASSERT_TRUE (pumpUntil ([&] { return server.heldReplies() == 1; })); // read, not yet answered

    made.setName ("After");
    ASSERT_TRUE (pumpUntil ([&] { return a->cache->getSyncHandlers().empty() && made.getSyncState() == (int) F::Synced; }));
    ASSERT_EQ (harkwell::test::cloudCollection ("c-overtaken")["name"].toString(), "After");
    const auto changed = (juce::int64) harkwell::test::cloudCollection ("c-overtaken")["version"];
    ASSERT_GT (changed, before);
    ASSERT_EQ (made.version(), changed);

    server.releaseHeld();
    ASSERT_TRUE (a->settle());
    EXPECT_TRUE (a->states->notices.isEmpty()) << a->states->notices.joinIntoString (" | ");
    EXPECT_EQ ((juce::int64) harkwell::test::cloudCollection ("c-overtaken")["version"], changed) << "nothing sent again";
    EXPECT_EQ (made.name(), "After");
    EXPECT_EQ (made.getSyncState(), (int) F::Synced);
    EXPECT_EQ (a->stored ("c-overtaken").version(), changed);
}

// Each request failing one to five times in a row.
TEST_F (SyncTest, RequestsFailingRepeatedly)
{
    int n = 0;
    for (const char* path : { "/v1/collection/manage", "/v1/collection/share", "/v1/collection/members" })
        for (const int failures : { 1, 4, 5 })
        {
            const juce::String id = "c-fail-" + juce::String (++n);
            auto made = a->addCollection (id, "Failing");
            ASSERT_TRUE (a->settle());
            addCloudSound (*a, made, "lib02_" + juce::String (40 + n));
            holtapi::Override fault;
            fault.status = 503;
            fault.body = R"({"code":3})";
            fault.count = failures;
            server.overrideNext (path, fault);
            made.setName ("Renamed");
            ASSERT_TRUE (a->settle());
            const int expected = failures < 5 ? F::Synced : F::Failed;
            EXPECT_EQ (made.getSyncState(), expected) << path << " x" << failures;
            EXPECT_EQ (a->stored (id).getSyncState(), expected) << path << " x" << failures;
            if (failures >= 5)
            {
                EXPECT_LT (a->stored (id).version(), (juce::int64) harkwell::test::cloudCollection (id)["version"] + 1);
                ASSERT_TRUE (a->settle());
                EXPECT_EQ (made.getSyncState(), (int) F::Synced) << path << ": the next pass";
            }
            EXPECT_EQ (harkwell::test::cloudCollection (id)["name"].toString(), "Renamed") << path << " x" << failures;
            EXPECT_EQ (a->stored (id).version(), made.version());
            {
                // The stand-in's request threads read the overrides under its lock.
                const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
                server.state().overrides.clear();
            }
        }
}

// Sign-out with requests out: their replies write nothing, not even into the
// next user's catalogue.
TEST_F (SyncTest, SignOutWithRequestsOut)
{
    auto made = a->addCollection ("c-out", "Out");
    server.clearRequests();
    server.overrideNext ("/v1/collection/manage", heldReply());
    a->cache->syncCollections();
    ASSERT_TRUE (pumpUntil ([&] { return requested (server, "/v1/collection/manage"); }));

    a->cache->clearCachedCollections();
    signInAs ("other");
    server.releaseHeld();
    ASSERT_TRUE (pumpUntil ([&] { return a->cache->getStoppingSyncHandlers().empty(); }));
    a->cache->syncCollections();
    ASSERT_TRUE (pumpUntil ([&] { return ! a->cache->isCollectionsRequestPending() && a->cache->getSyncHandlers().empty(); }, 20000));
    EXPECT_FALSE (a->stored ("c-out").isValid()) << "nothing in the other user's catalogue";
    EXPECT_FALSE (a->find ("c-out").isValid());
    signInAs ("active");
}

// The tree as loaded from the catalogue, and how local edits mark it.
TEST_F (SyncTest, LoadAndEditReactions)
{
    auto top = a->addCollection ("l-top", "Top");
    auto mid = a->addCollection ("l-mid", "Mid", top.getTree());
    auto kept = a->addCollection ("l-kept", "Kept");
    auto failed = a->addCollection ("l-failed", "Failed");
    auto gone = a->addCollection ("l-gone", "Gone");
    auto orphan = a->addCollection ("l-orphan", "Orphan", gone.getTree());
    const std::pair<CollectionInfo*, int> stored[] = { { &top, 7 }, { &mid, 12 }, { &kept, 11 }, { &failed, 12 }, { &gone, 1 }, { &orphan, 11 } };
    for (auto& [record, state] : stored)
    {
        record->setSyncState (state);
        a->db().updateCollection (*record);
    }

    a->cache->clearCachedCollections();
    auto root = a->root();
    struct Expect
    {
        const char* id;
        int state;
        const char* parent;
    };
    const Expect expected[] = { { "l-top", 3, "mongoRootCollection" }, { "l-mid", 3, "l-top" }, { "l-kept", 11, "mongoRootCollection" }, { "l-failed", 3, "mongoRootCollection" }, { "l-orphan", 11, "mongoRootCollection" } };
    for (const auto& e : expected)
    {
        auto node = a->find (e.id);
        ASSERT_TRUE (node.isValid()) << e.id;
        EXPECT_EQ (CollectionInfo (node).getSyncState(), e.state) << e.id;
        EXPECT_EQ (node.getParent().getProperty ("id").toString(), e.parent) << e.id;
    }
    EXPECT_FALSE (a->find ("l-gone").isValid());
    EXPECT_TRUE (CollectionSyncHandler::searchTree (a->cache->getDeletedCollections(), "id", "l-gone").isValid()) << "in the deleted part";

    // Edits: a rename of a synced local collection marks it and asks for a
    // pass; "expanded" is no edit; a move marks the moved collection.
    struct Edit
    {
        const char* id;
        const char* property;
        int stateBefore, stateAfter;
    };
    a->cache->pauseSyncing (true); // no pass runs meanwhile
    const Edit edits[] = { { "l-kept", "name", 11, 3 }, { "l-top", "expanded", 11, 11 }, { "l-mid", "name", 2, 2 }, { "l-failed", "name", 4, 4 } };
    for (const auto& e : edits)
    {
        CollectionInfo record (a->find (e.id));
        {
            const CollectionCache::ScopedOwnEdit quiet (a->cache.get());
            record.setSyncState (e.stateBefore);
        }
        record.getTree().setProperty (e.property, juce::String ("edited ") + e.property, nullptr);
        EXPECT_EQ (record.getSyncState(), e.stateAfter) << e.id << " " << e.property;
        if (e.stateAfter != e.stateBefore)
        {
            EXPECT_EQ (a->stored (e.id).getSyncState(), e.stateAfter) << e.id << ": stored";
        }
    }
}

// Sharing written into a collection reaches its descendants only with the option on.
TEST (SyncPermissions, PropagationAndLevels)
{
    juce::MessageManager::getInstance();
    ShareInfo share;
    share.setCollectionId ("s-top");
    share.setReaders ({ "reader-1" }, ShareInfoFields::user);
    share.setWriters ({ "writer-1" }, ShareInfoFields::team);
    share.setTeamAccess (CollectionInfoFields::writer);

    for (const bool propagate : { false, true })
    {
        Options::getInstance()->writeBoolOption (Options::optionPropagatePermissions, propagate);
        CollectionInfo top, child, grandchild;
        for (auto* c : { &top, &child, &grandchild })
            c->initialize();
        top.getTree().appendChild (child.getTree(), nullptr);
        child.getTree().appendChild (grandchild.getTree(), nullptr);
        Permissions::updateCollectionInfo (top, share, nullptr);
        EXPECT_EQ (top.getPermissions (F::reader, ShareInfoFields::user), juce::StringArray { "reader-1" });
        EXPECT_EQ (grandchild.getPermissions (F::reader, ShareInfoFields::user).size(), propagate ? 1 : 0) << propagate;
        EXPECT_EQ (grandchild.getPermissions (F::writer, ShareInfoFields::team).size(), propagate ? 1 : 0) << propagate;
        EXPECT_EQ (grandchild.getTeamAccess(), propagate ? 2 : 0) << propagate;
    }
    Options::getInstance()->writeBoolOption (Options::optionPropagatePermissions, true);

    Permissions model (nullptr, CollectionInfo());
    model.shareInfo = share;
    model.shareInfo.setPermission ("owner-1", F::owner, ShareInfoFields::user);
    const std::tuple<const char*, ShareInfoFields::PermissionType, int> levels[] = {
        { "owner-1", ShareInfoFields::user, 4 },
        { "owner-1", ShareInfoFields::team, 4 },
        { "reader-1", ShareInfoFields::user, 1 },
        { "READER-1", ShareInfoFields::user, 0 },
        { "writer-1", ShareInfoFields::team, 2 },
        { "writer-1", ShareInfoFields::user, 0 },
    };
    for (const auto& [id, kind, level] : levels)
        EXPECT_EQ ((int) model.getSharePermissionLevelForUser (id, kind), level) << id << " kind " << (int) kind;
}

// A collection that never reached the cloud and that this user cannot make
// there (another user's, or not a local one) is gone once the cloud no longer
// lists it, say a shared collection whose first sync gave up and that its
// owner unshared since: removed here with a word to the user, never given the
// details of a record that does not exist.
TEST_F (SyncTest, NeverSyncedCollectionTheUserCannotMakeIsRemovedWithANotice)
{
    struct Case
    {
        const char* id;
        int access;
        const char* source;
        int state;
    };
    const Case cases[] = { { "c-unshared-reader", 1, "localDatabaseSource", F::Failed },
                           { "c-unshared-writer", 2, "localDatabaseSource", F::NeedsToSync },
                           { "c-not-local", 4, "holt-cloud", F::Failed },
                           // Never synced at all (state 0).
                           { "c-new-reader", 1, "localDatabaseSource", 0 },
                           { "c-new-writer", 2, "localDatabaseSource", 0 },
                           { "c-new-not-local", 4, "holt-cloud", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto name = "Olga's drums " + juce::String (c.id);
        auto made = a->addCollection (c.id, name);
        {
            const CollectionCache::ScopedOwnEdit quiet (a->cache.get());
            made.setAccess (c.access);
            made.setSourceId (c.source);
            made.setSyncState (c.state);
            made.setDescription ("kept until it goes");
        }
        ASSERT_TRUE (a->db().updateCollection (made));
        server.clearRequests();
        ASSERT_TRUE (a->settle());
        EXPECT_EQ (a->count (c.id), 0);
        EXPECT_FALSE (a->stored (c.id).isValid());
        EXPECT_FALSE (requested (server, "/v1/collection/manage", c.id)) << "nothing made in the cloud";
        EXPECT_TRUE (a->told ("\"" + name + "\"")) << "named as it was: " << a->status.texts.joinIntoString (" | ");
        ASSERT_TRUE (a->settle());
        EXPECT_EQ (a->count (c.id), 0) << "not back at the next pass";
    }
}

// The catalogue refuses a deleted mark: nothing is deleted. The collection
// stays where it was with its children (also after a restart, and in the
// cloud), and the user is told. Refused for the collection itself and for a
// child of it.
TEST_F (SyncTest, DeletionWhoseMarkIsRefusedDeletesNothing)
{
    struct RefusingDeletedMark : harkwell::test::ForwardingSaver
    {
        using ForwardingSaver::ForwardingSaver;
        bool updateCollection (const CollectionInfo& c) override
        {
            if (c.getSyncState() == F::Deleted && c.id() == refusedId)
                return false;
            return ForwardingSaver::updateCollection (c);
        }
        juce::String refusedId;
    };
    RefusingDeletedMark saver (a->db());
    a->cache = std::make_unique<CollectionCache> (&saver, a->client.get());
    a->watchStatus();

    int n = 0;
    for (const bool refuseChild : { false, true })
    {
        SCOPED_TRACE (refuseChild ? "the child's mark refused" : "the collection's mark refused");
        const juce::String id = "c-undeletable-" + juce::String (++n), childId = id + "-child";
        auto top = a->addCollection (id, "Undeletable " + juce::String (n));
        auto child = a->addCollection (childId, "Child", top.getTree());
        ASSERT_TRUE (a->settle());
        saver.refusedId = refuseChild ? childId : id;

        // As the collections panel removes it: out of its parent, then queued.
        auto parent = top.getTree().getParent();
        const int index = parent.indexOf (top.getTree());
        parent.removeChild (top.getTree(), nullptr);
        EXPECT_FALSE (a->cache->queueCollectionToBeDeleted (top.getTree()));

        EXPECT_EQ (top.getTree().getParent(), parent);
        EXPECT_EQ (parent.indexOf (top.getTree()), index);
        EXPECT_EQ (child.getTree().getParent(), top.getTree());
        for (const auto& kept : { id, childId })
        {
            EXPECT_NE (a->stored (kept).getSyncState(), (int) F::Deleted) << kept;
            EXPECT_NE (CollectionInfo (a->find (kept)).getSyncState(), (int) F::Deleted) << kept;
        }
        EXPECT_TRUE (a->told ("Undeletable " + juce::String (n))) << a->status.texts.joinIntoString (" | ");

        server.clearRequests();
        ASSERT_TRUE (a->settle());
        EXPECT_FALSE (requested (server, "/v1/collection/delete"));
        EXPECT_TRUE (harkwell::test::cloudCollection (id).isObject());
        EXPECT_TRUE (harkwell::test::cloudCollection (childId).isObject());
    }

    // The next start builds the same tree.
    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());
    a->watchStatus();
    for (const auto* id : { "c-undeletable-1", "c-undeletable-1-child", "c-undeletable-2", "c-undeletable-2-child" })
        EXPECT_EQ (a->count (id), 1) << id;
}

// A refused deletion whose taking back is refused too: the catalogue refuses
// the child's deleted mark and then, once, the parent's old state. The
// parent's mark must not stay stored, or the next start would delete what
// the user was told could not be deleted: the old state is written again
// until the catalogue takes it.
TEST_F (SyncTest, RefusedDeletionIsTakenBackEvenWhenTheFirstRestoreIsRefused)
{
    struct RefusingSaver : harkwell::test::ForwardingSaver
    {
        using ForwardingSaver::ForwardingSaver;
        bool updateCollection (const CollectionInfo& c) override
        {
            if (c.id() == "c-keep-child" && c.getSyncState() == F::Deleted)
                return false;
            if (c.id() == "c-keep" && c.getSyncState() != F::Deleted && restoresToRefuse > 0)
            {
                --restoresToRefuse;
                return false;
            }
            return ForwardingSaver::updateCollection (c);
        }
        int restoresToRefuse = 0;
    };
    RefusingSaver saver (a->db());
    a->cache = std::make_unique<CollectionCache> (&saver, a->client.get());
    a->watchStatus();
    auto top = a->addCollection ("c-keep", "Keep me");
    a->addCollection ("c-keep-child", "Child", top.getTree());
    ASSERT_TRUE (a->settle());

    saver.restoresToRefuse = 1;
    EXPECT_FALSE (a->cache->queueCollectionToBeDeleted (top.getTree()));
    EXPECT_TRUE (a->told ("Keep me")) << a->status.texts.joinIntoString (" | ");
    EXPECT_EQ (CollectionInfo (a->find ("c-keep")).getSyncState(), (int) F::Synced) << "shown as it was";
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (saver.restoresToRefuse, 0);
    EXPECT_NE (a->stored ("c-keep").getSyncState(), (int) F::Deleted) << "the old state is stored again";

    // The next start builds it, and its sync deletes nothing.
    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());
    a->watchStatus();
    server.clearRequests();
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (a->count ("c-keep"), 1);
    EXPECT_EQ (a->count ("c-keep-child"), 1);
    EXPECT_FALSE (requested (server, "/v1/collection/delete"));
    EXPECT_TRUE (harkwell::test::cloudCollection ("c-keep").isObject());
}

// A history or share reply that holds no collection record fails its step:
// nothing of it is merged over the local record (name, description, version),
// and the next pass, answered in full, brings the collection in step.
TEST_F (SyncTest, ReplyWithoutTheCollectionsRecordMergesNothing)
{
    struct Case
    {
        const char* path;
        const char* body;
    };
    const Case cases[] = { { "/v1/collection/history", R"({"sounds":[],"degens":[]})" }, { "/v1/collection/share", R"({"readers":[]})" } };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const juce::String id = "c-recordless-" + juce::String (++n);
        holtapi::Override recordless;
        recordless.body = c.body;
        recordless.count = 5;

        // History: the second machine's first download of a collection the
        // first one made. Share: the first upload of a new collection.
        Machine* m = a.get();
        if (std::string (c.path) == "/v1/collection/history")
        {
            auto made = a->addCollection (id, "Kept Name");
            made.setDescription ("kept description");
            ASSERT_TRUE (a->settle());
            m = &second();
            server.overrideNext (c.path, recordless);
            ASSERT_TRUE (m->settle());
        }
        else
        {
            server.overrideNext (c.path, recordless);
            auto made = a->addCollection (id, "Kept Name");
            made.setDescription ("kept description");
            ASSERT_TRUE (a->settle());
        }

        auto shown = CollectionInfo (m->find (id));
        ASSERT_TRUE (shown.isValid());
        EXPECT_EQ (shown.getSyncState(), (int) F::Failed);
        EXPECT_EQ (shown.name().toStdString(), "Kept Name");
        EXPECT_EQ (shown.description().toStdString(), "kept description");
        EXPECT_EQ (m->stored (id).name().toStdString(), "Kept Name");
        EXPECT_EQ (m->stored (id).description().toStdString(), "kept description");
        EXPECT_LE (m->stored (id).version(), (juce::int64) harkwell::test::cloudCollection (id)["version"]) << "no version made up";

        ASSERT_TRUE (m->settle());
        EXPECT_EQ (shown.getSyncState(), (int) F::Synced);
        EXPECT_EQ (shown.name().toStdString(), "Kept Name");
        EXPECT_EQ (harkwell::test::cloudCollection (id)["name"].toString().toStdString(), "Kept Name");
    }
}

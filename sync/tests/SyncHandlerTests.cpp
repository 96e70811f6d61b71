#include "SyncTestSupport.h"

#include "CollectionStates.h"
#include "Permissions.h"

#include <StatusListener.h>

using harkwell::test::Machine;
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

struct SyncTest : WebApiFixture
{
    void SetUp() override
    {
        harkwell::test::freshAccount();
        a = std::make_unique<Machine>();
        if (! a->isRunning())
            GTEST_SKIP() << a->store->skipReason;
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        server.releaseHeld();
        signOutQuietly();
    }
    Machine& second()
    {
        if (b == nullptr)
            b = std::make_unique<Machine>();
        return *b;
    }
    std::unique_ptr<Machine> a, b;
};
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
    const std::pair<const char*, const char*> cases[] = { { "sky", "SS" }, { "blue sky", "BS" }, { "blue sky ", "B" }, { "", "" },
                                                          { "\xc3\xa9mile zola", "\xc3\x89Z" } };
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
                                                   "1 Syncing: 1 collections...", "0 Finished: Finished Syncing..." }).joinIntoString ("|"));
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

// A first upload that fails is never taken for a collection the cloud dropped.
TEST_F (SyncTest, FailedOrDroppedFirstUploadKeepsTheCollection)
{
    for (const bool dropAfterApplying : { false, true })
    {
        const juce::String id = dropAfterApplying ? "c-dropped" : "c-failing";
        holtapi::Override fault;
        fault.status = dropAfterApplying ? 200 : 500;
        fault.body = "{}";
        fault.apply = dropAfterApplying;
        fault.mode = dropAfterApplying ? "drop" : "";
        fault.count = 5;
        server.overrideNext ("/v1/collection/manage", fault);

        auto made = a->addCollection (id, "Fragile");
        ASSERT_TRUE (a->settle());
        EXPECT_EQ (made.getSyncState(), (int) F::Failed) << id;
        EXPECT_TRUE (a->stored (id).isValid()) << id;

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

    holtapi::Override held;
    held.apply = true;
    held.status = 0;
    held.hold = true;
    server.overrideNext ("/v1/collection/manage", held);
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
    holtapi::Override held;
    held.hold = true;
    held.status = 0;
    held.apply = true;
    server.overrideNext ("/v1/collection/manage", held);
    a->cache->syncCollections();
    ASSERT_TRUE (pumpUntil ([&] { return ! a->cache->getSyncHandlers().empty(); }));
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
        auto entry = a->db().pool->acquire();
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
            EXPECT_EQ (made.getSyncState(), (int) F::Failed) << "every write refused";
        const auto stored = a->stored (id);
        EXPECT_LE (stored.version(), made.version()) << times;
        if (stored.getSyncState() == F::Synced)
            EXPECT_EQ (stored.version(), made.version()) << "marked synced only with its version, " << times;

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

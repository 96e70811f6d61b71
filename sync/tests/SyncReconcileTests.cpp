#include "SyncTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include "CollectionStates.h"
#include "Permissions.h"

#include <CollectionConstants.h>
#include <Options.h>
#include <StatusListener.h>

namespace F = CollectionInfoFields;
using harkwell::test::cloudCollection;
using harkwell::test::heldReply;
using harkwell::test::requested;

namespace
{
juce::String userIdOf (holtapi::TestServer& server, const juce::String& accountName)
{
    const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
    return server.state().accountNamed (accountName)->userId;
}
} // namespace

// The cloud's "syc" record names the system part, which is attached below the
// root once and stored; a collection of the system user is never synced, and
// editing it is no sync work.
TEST_F (SyncTest, SystemPartAndSystemUser)
{
    harkwell::test::putCloudCollection ("syc", "This machine", "active", {}, 4);
    auto machineOnly = a->addCollection ("c-machine", "Machine only");
    {
        const CollectionCache::ScopedOwnEdit quiet (a->cache.get());
        machineOnly.setUserId (F::systemCollectionUserId);
    }
    server.clearRequests();
    ASSERT_TRUE (a->settle());
    ASSERT_TRUE (a->settle());

    auto system = a->cache->getSystemCollections();
    EXPECT_EQ (system.getProperty ("name").toString(), "This machine");
    EXPECT_TRUE ((bool) system.getProperty (juce::Identifier (F::isHeadingProperty)));
    EXPECT_EQ (system.getProperty ("userId").toString(), F::systemCollectionUserId);
    EXPECT_EQ (system.getParent(), a->root());
    EXPECT_EQ (a->count ("syc"), 1) << "attached once over two passes";
    EXPECT_TRUE (CollectionInfo (a->root()).childIds().contains ("syc"));
    bool stored = false;
    juce::StringArray seen;
    for (auto& c : a->db().getSystemCollections())
    {
        seen.add (c.id() + ":" + c.name());
        stored = stored || (c.id() == "syc" && c.name() == "This machine");
    }
    EXPECT_TRUE (stored) << seen.joinIntoString (", ");
    EXPECT_FALSE (requested (server, "/v1/collection/manage", "syc")) << "the system part gets no handler";

    EXPECT_EQ (machineOnly.getSyncState(), (int) F::NeedsToSync) << "no handler for the system user";
    EXPECT_FALSE (requested (server, "/v1/collection/manage", "c-machine"));
    EXPECT_FALSE (cloudCollection ("c-machine").isObject());
    EXPECT_EQ (a->count ("c-machine"), 1) << "not taken for a collection the cloud dropped";

    machineOnly.setName ("Renamed here");
    EXPECT_FALSE (a->cache->isCollectionsRequestPending()) << "an edit of a system collection starts no pass";
    EXPECT_EQ (machineOnly.getSyncState(), (int) F::NeedsToSync);
}

// Removing a collection somebody else shares with this user leaves it
// (unsubscribe), never deletes it for its owner, and it does not come back.
TEST_F (SyncTest, RemovingASharedCollectionUnsubscribes)
{
    harkwell::test::putCloudCollection ("c-theirs", "Olga's sounds", "other", { "active" }, 2);
    ASSERT_TRUE (a->settle());
    ASSERT_TRUE (a->settle());
    ASSERT_EQ (a->count ("c-theirs"), 1);

    server.clearRequests();
    a->cache->queueCollectionToBeDeleted (a->find ("c-theirs"));
    ASSERT_TRUE (a->settle());
    EXPECT_TRUE (requested (server, "/v1/collection/unsubscribe", "c-theirs"));
    EXPECT_FALSE (requested (server, "/v1/collection/delete"));
    const auto cloud = cloudCollection ("c-theirs");
    ASSERT_TRUE (cloud.isObject()) << "the owner keeps it";
    EXPECT_FALSE (cloud["readers"].getArray()->contains (userIdOf (server, "active")));
    EXPECT_FALSE (a->find ("c-theirs").isValid());
    EXPECT_FALSE (a->stored ("c-theirs").isValid());

    ASSERT_TRUE (a->settle());
    EXPECT_EQ (a->count ("c-theirs"), 0) << "not back at the next pass";
}

// A collection removed here while an older list reply is out: the late reply
// still lists it (made before the removal reached the service); it is neither
// brought back here nor uploaded again. Both ways out: deleting an own
// collection, and leaving one that somebody else shares with this user.
TEST_F (SyncTest, RemovalWhileAnOlderListReplyIsHeld)
{
    struct Case
    {
        const char* id;
        bool shared;
    };
    for (const auto& row : { Case { "c-deleted", false }, Case { "c-theirs", true } })
    {
        SCOPED_TRACE (row.id);
        if (row.shared)
            harkwell::test::putCloudCollection (row.id, "Olga's sounds", "other", { "active" }, 2);
        else
            a->addCollection (row.id, "Deleted");
        ASSERT_TRUE (a->settle());
        ASSERT_TRUE (a->settle());
        ASSERT_EQ (a->count (row.id), 1);

        server.clearRequests();
        server.overrideNext ("/v3/collection/user", heldReply());
        a->cache->syncCollections();
        ASSERT_TRUE (pumpUntil ([&] { return requested (server, "/v3/collection/user"); }));

        const auto active = userIdOf (server, "active");
        const auto gone = [&] {
            const auto cloud = cloudCollection (row.id);
            return row.shared ? ! cloud["readers"].getArray()->contains (active) : ! cloud.isObject();
        };
        a->cache->queueCollectionToBeDeleted (a->find (row.id));
        ASSERT_TRUE (pumpUntil ([&] { return gone() && a->cache->getSyncHandlers().empty(); }));
        server.releaseHeld();
        ASSERT_TRUE (a->settle());
        ASSERT_TRUE (a->settle());
        EXPECT_EQ (a->count (row.id), 0);
        EXPECT_FALSE (a->stored (row.id).isValid());
        EXPECT_TRUE (gone());
        EXPECT_EQ (cloudCollection (row.id).isObject(), row.shared) << "the owner keeps a shared one";
    }
}

// Offline, a sync attempt asks nothing of the service; the first one ends the
// wait for the first load with one change message, later ones send none.
TEST_F (SyncTest, OfflineAttemptEndsTheFirstLoadOnce)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
        int messages = 0;
    } counter;
    struct Offline
    {
        Offline() { Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true); }
        ~Offline() { Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false); }
    };
    a->cache->addChangeListener (&counter);
    server.clearRequests();
    ASSERT_TRUE (a->cache->isAwaitingFirstLoad());
    {
        const Offline offline;
        for (int i = 0; i < 3; ++i)
        {
            a->cache->syncCollections();
            a->cache->dispatchPendingMessages();
        }
        EXPECT_EQ (counter.messages, 1);
        EXPECT_FALSE (a->cache->isAwaitingFirstLoad());
        EXPECT_FALSE (a->cache->isCollectionsRequestPending());
        EXPECT_FALSE (requested (server, "/v3/collection/user"));
    }
    ASSERT_TRUE (a->settle());
    EXPECT_TRUE (requested (server, "/v3/collection/user")) << "online again";
    a->cache->removeChangeListener (&counter);
}

// The status bar's retry reaches the sync: the recorded states are forgotten
// and a new pass runs, after which the status no longer shows the error.
TEST_F (SyncTest, StatusRetryForgetsTheErrorAndSyncsAgain)
{
    struct Recorder : StatusListener
    {
        CurrentStatus prioritizeStatus (CurrentStatus status) override
        {
            texts.add (status.text);
            return StatusListener::prioritizeStatus (status);
        }
        void handleStatus (StatusBroadcaster*, StatusHandlerTypes::StatusType, juce::String) override {}
        juce::StringArray texts;
    } recorder;
    auto* states = CollectionStates::getInstance();
    states->states.clear();
    states->setCollectionCache (a->cache.get());
    a->cache->addChangeListener (states);
    states->addStatusListener (&recorder, false);

    holtapi::Override fault;
    fault.status = 503;
    fault.body = R"({"code":3})";
    fault.count = 5;
    server.overrideNext ("/v1/collection/manage", fault);
    auto made = a->addCollection ("c-retry", "Retry");
    ASSERT_TRUE (a->settle());
    ASSERT_EQ (made.getSyncState(), (int) F::Failed);
    EXPECT_EQ (recorder.texts[recorder.texts.size() - 1], "Error: Sync Error...");
    states->states["c-gone"] = F::Failed; // a failure of a collection no pass touches again

    server.clearRequests();
    recorder.sendRetry();
    ASSERT_TRUE (pumpUntil ([&] { return requested (server, "/v3/collection/user"); }));
    ASSERT_TRUE (pumpUntil ([&] { return ! a->cache->isCollectionsRequestPending() && a->cache->getSyncHandlers().empty(); }, 20000));
    EXPECT_EQ (made.getSyncState(), (int) F::Synced);
    EXPECT_EQ (states->states.count ("c-gone"), 0u);
    EXPECT_EQ (recorder.texts[recorder.texts.size() - 1], "Finished: Finished Syncing...");

    states->removeStatusListener (&recorder);
    a->cache->removeChangeListener (states);
    states->watchedTree.removeListener (states);
    states->watchedTree = {};
    states->setCollectionCache (nullptr);
    states->states.clear();
}

// The display rows of a collection's sharing, shared and not: members first
// (the signed-in user's own row first when not shared), then the user's team.
TEST_F (SyncTest, SharingRows)
{
    signInAs ("team-open");
    const auto me = userIdOf (server, "team-open");
    const auto olga = userIdOf (server, "other");
    auto shareOf = [&] (bool shared) {
        auto* members = new juce::DynamicObject();
        members->setProperty (me, "Otto Open");
        members->setProperty (olga, "Olga");
        auto* o = new juce::DynamicObject();
        o->setProperty ("collectionId", "s-rows");
        o->setProperty ("isShared", shared);
        o->setProperty ("ownerId", shared ? me : juce::String());
        o->setProperty ("readers", juce::Array<juce::var> { olga });
        o->setProperty ("teamWriters", juce::Array<juce::var> { me });
        o->setProperty ("teamAccess", 2);
        o->setProperty ("members", juce::var (members));
        return ShareInfo (juce::var (o));
    };
    auto describe = [&] (const Permissions::Rows& rows) {
        juce::StringArray out;
        for (const auto& r : rows)
            out.add ((r.id == me ? juce::String ("me") : r.id == olga ? juce::String ("olga")
                                                                      : r.id)
                     + " " + r.name + " t" + juce::String ((int) r.type)
                     + " l" + juce::String ((int) r.level) + " tl" + juce::String ((int) r.teamLevel) + (r.isCurrentUser ? " current" : "")
                     + (r.email.isNotEmpty() ? " email" : "") + " [" + r.desc + "] " + r.initials);
        return out.joinIntoString (" | ");
    };

    struct Case
    {
        bool shared;
        const char* rows;
    };
    const Case cases[] = {
        { true, "me Otto Open t1 l4 tl0 current email [Open Team] OO | "
                "olga Olga t1 l1 tl0 [] OO | "
                "me team-open t2 l4 tl2 current email [Open Team] TT" },
        { false, "me Otto Open t0 l0 tl2 current email [Open Team] OO | "
                 "me Otto Open t1 l0 tl0 current email [Open Team] OO | "
                 "olga Olga t1 l1 tl0 [] OO | "
                 "me team-open t2 l2 tl2 current email [Open Team] TT" },
    };
    for (const auto& c : cases)
    {
        Permissions model (nullptr, CollectionInfo());
        model.shareInfo = shareOf (c.shared);
        EXPECT_EQ (describe (model.getMemberInfo()), juce::String (c.rows)) << (c.shared ? "shared" : "not shared");
    }
}

// A collection that came from the cloud is in the tree the catalogue gives
// the next start (the root's stored child list names it): the next cache
// finds it in step and downloads nothing again.
TEST_F (SyncTest, CollectionFromTheCloudIsThereAfterARestart)
{
    harkwell::test::putCloudHistory ("c-kept", "c-kept_", 3);
    harkwell::test::putCloudCollection ("c-kept", "Kept", "other", { "active" }, 1);
    ASSERT_TRUE (a->settle());
    ASSERT_EQ (CollectionInfo (a->find ("c-kept")).getSyncState(), (int) F::Synced);

    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());
    EXPECT_EQ (a->count ("c-kept"), 1) << "built from the catalogue";
    server.clearRequests();
    ASSERT_TRUE (a->settle());
    EXPECT_FALSE (requested (server, "/v1/collection/history")) << "in step: nothing downloaded again";
    EXPECT_EQ (a->count ("c-kept"), 1);
    EXPECT_EQ (CollectionInfo (a->find ("c-kept")).getSyncState(), (int) F::Synced);
}

// The first sync of a shared collection pages through its history, asking
// for the next page while the catalogue stores the one before. A page whose
// store write fails is asked for again and the page asked for ahead of it is
// dropped: in the end every sound is stored with its membership. Both ways a
// page fails: the catalogue refuses it, and the server refuses one sound of it
// (a page stored all but one sound must not count as stored).
TEST_F (SyncTest, HistoryPageRefusedByTheStoreIsAskedForAgain)
{
    using bsoncxx::builder::basic::kvp;
    using bsoncxx::builder::basic::make_document;
    constexpr int soundCount = 1100; // three pages of 500

    // The catalogue fails the first page's store once, one way or the other.
    struct RefusingFirstPage : harkwell::test::ForwardingSaver
    {
        RefusingFirstPage (MarlDatabase& d, bool byServer) : ForwardingSaver (d), db (d), serverRefuses (byServer) {}
        bool updateCollectionMembers (const CollectionInfo& c, const juce::Array<MarlSound>& sounds, bool flush) override
        {
            if (calls++ == 0)
            {
                if (! serverRefuses)
                    return false;
                auto entry = MarlDatabaseTestAccess::pool (db)->acquire();
                entry->database ("admin").run_command (make_document (kvp ("configureFailPoint", "storageWriteFailure"),
                                                                      kvp ("mode", make_document (kvp ("times", 1)))));
            }
            return ForwardingSaver::updateCollectionMembers (c, sounds, flush);
        }
        MarlDatabase& db;
        bool serverRefuses;
        int calls = 0;
    };

    for (const bool serverRefuses : { false, true })
    {
        SCOPED_TRACE (serverRefuses ? "the server refuses one sound" : "the catalogue refuses the page");
        const juce::String id = serverRefuses ? "c-paged-server" : "c-paged-saver";
        harkwell::test::putCloudHistory (id, id + "_", soundCount);
        harkwell::test::putCloudCollection (id, "Paged", "other", { "active" }, 1);

        RefusingFirstPage saver (a->db(), serverRefuses);
        a->cache = std::make_unique<CollectionCache> (&saver, a->client.get());
        server.clearRequests();
        ASSERT_TRUE (a->settle (60000));
        EXPECT_EQ (saver.calls, 4) << "three pages stored after the refusal";
        EXPECT_EQ (CollectionInfo (a->find (id)).getSyncState(), (int) F::Synced);
        int firstPages = 0;
        for (const auto& r : server.requests())
            if (juce::String (r.path) == "/v1/collection/history" && juce::String (r.body).contains (id)
                && ! juce::String (r.body).contains ("ContinuationToken"))
                ++firstPages;
        EXPECT_EQ (firstPages, 2) << "the refused first page is asked for again";

        auto entry = MarlDatabaseTestAccess::pool (a->db())->acquire();
        auto sounds = entry->database (a->db().getCurrentDatabaseName().toStdString())["sounds"];
        EXPECT_EQ (sounds.count_documents (make_document (kvp ("userLib", id.toStdString())).view()), soundCount);
        a->cache.reset();
    }
}

// The service's list leads with the section records: "syc" and "myc", the
// account's own tree below "myc". On a new account, whose catalogue holds no
// root document yet, the "myc" heading makes it: a collection new from the
// cloud lands in its section, named and synced, the heading hangs below the
// root, and both are stored so that the next start builds the same tree.
TEST_F (SyncTest, SectionedListPlacesCollectionsInTheirSection)
{
    auto& state = server.state();
    harkwell::test::ScopedSections sectioned (state);

    harkwell::test::putCloudCollection ("c-mine", "Field recordings", "active", {}, 1);
    // A new account: its catalogue was made before it signed in and has no
    // root document yet.
    ASSERT_TRUE (a->db().removeCollection (a->db().getRootUserCollection()));
    ASSERT_FALSE (a->stored (CollectionInfoConstants::sectionIdRoot).isValid());
    ASSERT_TRUE (a->settle());

    auto mine = a->find ("myc");
    ASSERT_TRUE (mine.isValid()) << "the My Collections section is in the tree";
    EXPECT_EQ (mine.getParent(), a->root());
    EXPECT_EQ (mine.getProperty ("name").toString(), "My Collections");
    EXPECT_TRUE ((bool) mine.getProperty (juce::Identifier (F::isHeadingProperty)));

    auto collection = a->find ("c-mine");
    ASSERT_TRUE (collection.isValid());
    EXPECT_EQ (collection.getParent(), mine) << "below its section, not the root";
    EXPECT_EQ (collection.getProperty ("name").toString(), "Field recordings");
    EXPECT_EQ (CollectionInfo (collection).getSyncState(), (int) F::Synced);
    EXPECT_EQ (a->count ("c-mine"), 1);
    EXPECT_EQ (a->cache->getSystemCollections().getParent(), a->root());

    EXPECT_TRUE (CollectionInfo (a->root()).childIds().contains ("myc"));
    EXPECT_TRUE (a->stored ("myc").childIds().contains ("c-mine"));
    EXPECT_TRUE (a->stored (CollectionInfoConstants::sectionIdRoot).childIds().contains ("myc"));

    // "System Collections" is this machine's own: the section record leaves
    // it open for new collections (an import into a new collection, a watched
    // folder need access 2 or more on it), in memory and in the document the
    // next pass stores.
    ASSERT_TRUE (a->settle());
    EXPECT_GE (CollectionInfo (a->cache->getSystemCollections()).access(), 2);
    int storedAccess = -1; // no document
    for (auto& c : a->db().getSystemCollections())
        if (c.id() == CollectionInfoConstants::sectionIdSystem)
            storedAccess = c.access();
    EXPECT_GE (storedAccess, 2);

    // The next start builds the same tree from the catalogue.
    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());
    EXPECT_EQ (a->find ("c-mine").getParent(), a->find ("myc"));
    EXPECT_EQ (a->find ("myc").getParent(), a->root());
}

// A new account whose list comes flat (no section records): its catalogue has
// no root document yet. Every collection of the list hangs directly below the
// root, named and synced, once; the root document is made with their ids, so
// the next start builds the same tree and finds it in step.
TEST_F (SyncTest, NewAccountWithAFlatListKeepsItsCollections)
{
    harkwell::test::putCloudCollection ("c-flat-one", "Foley", "active", {}, 1);
    harkwell::test::putCloudCollection ("c-flat-two", "Ambiences", "active", {}, 2);
    harkwell::test::putCloudHistory ("c-flat-shared", "c-flat-shared_", 3);
    harkwell::test::putCloudCollection ("c-flat-shared", "Olga's doors", "other", { "active" }, 1);
    ASSERT_TRUE (a->db().removeCollection (a->db().getRootUserCollection()));
    ASSERT_FALSE (a->stored (CollectionInfoConstants::sectionIdRoot).isValid());
    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());

    ASSERT_TRUE (a->settle());
    const juce::StringArray ids { "c-flat-one", "c-flat-two", "c-flat-shared" };
    const juce::StringArray names { "Foley", "Ambiences", "Olga's doors" };
    const auto check = [&] (const char* when) {
        SCOPED_TRACE (when);
        const auto rootDocument = a->stored (CollectionInfoConstants::sectionIdRoot);
        ASSERT_TRUE (rootDocument.isValid()) << "the root document is made";
        for (int i = 0; i < ids.size(); ++i)
        {
            SCOPED_TRACE (ids[i].toStdString());
            EXPECT_EQ (a->count (ids[i]), 1);
            auto node = a->find (ids[i]);
            ASSERT_TRUE (node.isValid());
            EXPECT_EQ (node.getParent(), a->root());
            EXPECT_EQ (CollectionInfo (node).name(), names[i]);
            EXPECT_EQ (CollectionInfo (node).getSyncState(), (int) F::Synced);
            EXPECT_TRUE (a->stored (ids[i]).isValid());
            EXPECT_TRUE (rootDocument.childIds().contains (ids[i])) << rootDocument.childIds().joinIntoString (",");
        }
        EXPECT_EQ (cloudCollection ("c-flat-one")["name"].toString(), "Foley") << "nothing renamed or removed in the cloud";
        EXPECT_TRUE (cloudCollection ("c-flat-two").isObject());
    };
    check ("first sync");

    server.clearRequests();
    ASSERT_TRUE (a->settle());
    check ("second pass");

    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());
    EXPECT_EQ (a->find ("c-flat-one").getParent(), a->root()) << "built from the catalogue";
    server.clearRequests();
    ASSERT_TRUE (a->settle());
    check ("after a restart");
    EXPECT_FALSE (requested (server, "/v1/collection/history")) << "in step: nothing downloaded again";
    EXPECT_FALSE (requested (server, "/v1/collection/manage"));
}

// A list reply that would remove every synced collection at once is asked for
// again first: an empty reply by mistake removes nothing; a cloud that really
// lost them all removes them after the second reply; one collection gone among
// others goes at once.
TEST_F (SyncTest, ListThatDropsEverythingIsConfirmedFirst)
{
    struct Case
    {
        const char* name;
        bool emptyReplyOnce; // the service answers one empty list by mistake
        juce::StringArray goneInCloud;
        juce::StringArray keptHere;
        int listRequests;
    };
    const Case cases[] = {
        { "one empty reply", true, {}, { "c-all-1", "c-all-2" }, 2 },
        { "all gone in the cloud", false, { "c-all-1", "c-all-2" }, {}, 2 },
        { "one of two gone", false, { "c-all-1" }, { "c-all-2" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        harkwell::test::freshAccount();
        a = std::make_unique<harkwell::test::Machine>();
        ASSERT_TRUE (a->isRunning());
        a->addCollection ("c-all-1", "One");
        a->addCollection ("c-all-2", "Two");
        ASSERT_TRUE (a->settle());
        ASSERT_EQ (CollectionInfo (a->find ("c-all-2")).getSyncState(), (int) F::Synced);

        {
            auto& state = server.state();
            const std::lock_guard<std::recursive_mutex> sl (state.mutex);
            for (const auto& id : c.goneInCloud)
                state.collections.erase (id);
        }
        if (c.emptyReplyOnce)
        {
            holtapi::Override empty;
            empty.status = 200;
            empty.body = R"({"collections":[]})";
            server.overrideNext ("/v3/collection/user", empty);
        }
        server.clearRequests();
        ASSERT_TRUE (a->settle());
        int lists = 0;
        for (const auto& r : server.requests())
            lists += r.path == "/v3/collection/user" ? 1 : 0;
        EXPECT_EQ (lists, c.listRequests);
        for (const auto& id : c.keptHere)
        {
            EXPECT_EQ (a->count (id), 1) << id;
            EXPECT_TRUE (a->stored (id).isValid()) << id;
            EXPECT_TRUE (cloudCollection (id).isObject()) << id;
        }
        for (const auto& id : c.goneInCloud)
        {
            EXPECT_EQ (a->count (id), 0) << id;
            EXPECT_FALSE (a->stored (id).isValid()) << id;
        }
    }
}

// A list reply that would remove more than half of the collections the cloud
// has had, or every child of a collection (a reply without its nested
// levels), is asked for again before anything goes, like an empty one: a
// partial reply by mistake removes nothing. Collections really gone go
// after the second reply; one gone among several goes at once.
TEST_F (SyncTest, ListThatDropsMostOrANestedLevelIsConfirmedFirst)
{
    struct Case
    {
        const char* name;
        juce::StringArray listedOnce; // the service answers once with only these, at the top
        juce::StringArray goneInCloud;
        juce::StringArray keptHere;
        int listRequests;
    };
    const juce::StringArray all { "c-p-1", "c-p-1a", "c-p-1b", "c-p-2", "c-p-3" };
    const Case cases[] = {
        { "more than half left out once", { "c-p-1", "c-p-1b" }, {}, all, 2 },
        { "the nested level left out once", { "c-p-1", "c-p-2", "c-p-3" }, {}, all, 2 },
        { "more than half gone in the cloud", {}, { "c-p-1a", "c-p-2", "c-p-3" }, { "c-p-1", "c-p-1b" }, 2 },
        { "every child gone in the cloud", {}, { "c-p-1a", "c-p-1b" }, { "c-p-1", "c-p-2", "c-p-3" }, 2 },
        { "one of five gone", {}, { "c-p-3" }, { "c-p-1", "c-p-1a", "c-p-1b", "c-p-2" }, 1 },
        { "two of five gone, no level emptied", {}, { "c-p-1a", "c-p-3" }, { "c-p-1", "c-p-1b", "c-p-2" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        harkwell::test::freshAccount();
        a = std::make_unique<harkwell::test::Machine>();
        ASSERT_TRUE (a->isRunning());
        auto one = a->addCollection ("c-p-1", "One");
        a->addCollection ("c-p-1a", "One's first", one.getTree());
        a->addCollection ("c-p-1b", "One's second", one.getTree());
        a->addCollection ("c-p-2", "Two");
        a->addCollection ("c-p-3", "Three");
        ASSERT_TRUE (a->settle());
        ASSERT_TRUE (a->settle());
        ASSERT_EQ (CollectionInfo (a->find ("c-p-1a")).getSyncState(), (int) F::Synced);
        ASSERT_EQ (a->find ("c-p-1a").getParent(), one.getTree());

        {
            auto& state = server.state();
            const std::lock_guard<std::recursive_mutex> sl (state.mutex);
            for (const auto& id : c.goneInCloud)
                state.collections.erase (id);
        }
        if (! c.listedOnce.isEmpty())
        {
            holtapi::Override partial;
            partial.status = 200;
            partial.body = harkwell::test::partialListReply (c.listedOnce).toStdString();
            server.overrideNext ("/v3/collection/user", partial);
        }
        server.clearRequests();
        ASSERT_TRUE (a->settle());
        int lists = 0;
        for (const auto& r : server.requests())
            lists += r.path == "/v3/collection/user" ? 1 : 0;
        EXPECT_EQ (lists, c.listRequests);
        for (const auto& id : c.keptHere)
        {
            EXPECT_EQ (a->count (id), 1) << id;
            EXPECT_TRUE (a->stored (id).isValid()) << id;
            EXPECT_TRUE (cloudCollection (id).isObject()) << id;
        }
        for (const auto* child : { "c-p-1a", "c-p-1b" })
            if (c.keptHere.contains (child))
            {
                EXPECT_EQ (a->find (child).getParent(), a->find ("c-p-1")) << child << " stays where it was";
            }
        for (const auto& id : c.goneInCloud)
        {
            EXPECT_EQ (a->count (id), 0) << id;
            EXPECT_FALSE (a->stored (id).isValid()) << id;
        }
    }
}

// The reconciliation pairs cloud records with local nodes through this map:
// breadth first, the first node of a unique id wins, and a node repeating the
// unique id of the node just before it is left out with everything below it.
TEST (SyncUidMap, FirstNodeOfAUniqueIdWinsAndAnImmediateRepeatIsSkippedWithItsChildren)
{
    const auto node = [] (juce::ValueTree parent, const char* id, juce::int64 uid) {
        juce::ValueTree t (F::collectionType);
        t.setProperty (F::id, id, nullptr);
        t.setProperty (F::uniqueId, uid, nullptr);
        parent.appendChild (t, nullptr);
        return t;
    };
    juce::ValueTree root (F::collectionType);
    root.setProperty (F::uniqueId, (juce::int64) 0, nullptr);
    node (node (root, "a", 5), "d", 8);
    node (node (root, "a-again", 5), "below-the-repeat", 9);
    node (node (root, "b", 7), "c-later", 5);

    const auto map = CollectionCache::convertCollectionInfoToUidMap (root);
    std::map<juce::int64, juce::String> ids;
    for (const auto& [uid, tree] : map)
        ids[uid] = tree.getProperty (F::id).toString();
    const std::map<juce::int64, juce::String> expected { { 5, "a" }, { 7, "b" }, { 8, "d" } };
    EXPECT_EQ (ids, expected);
}

/*
 * Runs the collection operations of the database class against a test server and then reads the
 * stored documents directly to see what they did. The tests build a collection tree in memory with
 * node and attach, store it with saveUserCollection, and then move, copy, delete or repair parts
 * of it. A stored parent names its children in two parallel lists, children and childUniqueIds,
 * which have to stay in step. Sounds refer to collections by the ids in their userLib and are
 * queued first, so they must be flushed before the server has them. Work that runs in the
 * background needs a job manager to be installed beforehand.
 */
#include "StoreTestFixture.h"
#include <MarlDatabaseTestAccess.h>

#include <CollectionConstants.h>
#include <DatabaseThreadJobManager.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using harkwell::test::StoreTest;
using harkwell::test::StoreTestServer;

namespace
{
// Makes a record in memory; nothing is stored until it is saved. The user decides the place:
// "system" leads to the system collection, other records here go to the user's own.
CollectionInfo node (const juce::String& id, const juce::String& user = StoreTestServer::userId)
{
    CollectionInfo c;
    c.setCollectionId (id);
    c.setName ("Collection " + id);
    c.setUserId (user);
    return c;
}

// Hangs the child below the parent. Both parameters are copies, but a copy refers to the same
// tree, so the caller's parent gains the child as well.
CollectionInfo attach (CollectionInfo parent, CollectionInfo child)
{
    parent.getTree().appendChild (child.getTree(), nullptr);
    // The order counts: the unique id is renewed once the child has its parent, and the parent's
    // lists are brought up to date last so that they can take over the new id.
    child.updateUniqueId (true);
    parent.updateChildIds();
    return child;
}

// Counts the callbacks. JUCE may merge several change messages into one call, so a test can expect
// at least one call but no exact number.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};
} // namespace

class StoreCollectionTest : public StoreTest
{
protected:
    mongocxx::collection userCollections() { return server->collection (std::string (StoreTestServer::userId) + "_user"); }
    mongocxx::collection systemCollections() { return server->collection ("system"); }

    // Reads one document by its collection id, or gives an empty optional. Where several documents
    // share the id, it returns just one of them, so tests about duplicates count documents
    // instead.
    std::optional<bsoncxx::document::value> stored (const std::string& id, bool system = false)
    {
        return (system ? systemCollections() : userCollections()).find_one (make_document (kvp ("userLibId", id)));
    }

    // The document has to exist, as the optional is dereferenced unchecked. Use stored when its
    // absence is a possible result.
    std::vector<std::string> childrenOf (const std::string& id, bool system = false) { return strings ((*stored (id, system))["children"]); }
    std::vector<std::string> childUniqueIdsOf (const std::string& id, bool system = false)
    {
        return strings ((*stored (id, system))["childUniqueIds"]);
    }

    /** The user's root and "myc" below it, stored. */
    CollectionInfo makeUserTree()
    {
        EXPECT_TRUE (db().createRootCollections());
        auto root = db().getRootUserCollection();
        auto myc = attach (root, node ("myc"));
        // The first flag saves the subtree along with the root, which gives "myc" a document of
        // its own. The second one matches existing documents by id alone.
        db().saveUserCollection (root, true, true);
        return myc;
    }
};

TEST_F (StoreCollectionTest, RootIsCreatedOnce)
{
    // Before the root exists, the read gives a record with an empty id.
    EXPECT_TRUE (db().getRootUserCollection().collectionId().isEmpty());
    EXPECT_TRUE (db().createRootCollections());
    // The second call succeeds too, but must not add a document, as the count of 1 below shows.
    EXPECT_TRUE (db().createRootCollections());
    EXPECT_EQ (userCollections().count_documents (make_document (kvp ("userLibId", "mongoRootCollection"))), 1);

    const auto root = db().getRootUserCollection();
    EXPECT_EQ (root.collectionId(), "mongoRootCollection");
    EXPECT_EQ (root.name(), "root");
}

TEST_F (StoreCollectionTest, SaveGivesARecordWithoutUserTheSignedInUser)
{
    // The empty user id is what makes the save fill in the signed-in user.
    auto c = node ("s1", "");
    db().saveUserCollection (c, false, false);
    EXPECT_EQ (c.userId(), StoreTestServer::userId) << "the caller's record changes too";
    ASSERT_TRUE (stored ("s1"));
    EXPECT_EQ ((*stored ("s1"))["userId"].get_string(), StoreTestServer::userId);

    // A record of the user "system" keeps that user and is stored in the system collection, which
    // is why it is looked up there.
    auto system = node ("w1", "system");
    system.setWatchedPath ("/Volumes/Sounds");
    db().saveUserCollection (system, false, false);
    EXPECT_EQ ((*stored ("w1", true))["watchedPath"].get_string(), "/Volumes/Sounds");
}

TEST_F (StoreCollectionTest, SaveMatchesByIdAndUniqueIdUnlessAskedForIdOnly)
{
    auto parent = makeUserTree();
    auto c = attach (parent, node ("m1"));
    db().saveUserCollection (c, false, false);
    ASSERT_EQ (userCollections().count_documents (make_document (kvp ("userLibId", "m1"))), 1);

    // Another unique id: a second document unless matched by id only.
    c.setUniqueId (12345);
    c.setName ("renamed");
    db().saveUserCollection (c, false, false);
    EXPECT_EQ (userCollections().count_documents (make_document (kvp ("userLibId", "m1"))), 2);

    // Removes the second document, so the one left still has the old unique id. A save that
    // matches both ids would not find it.
    userCollections().delete_many (make_document (kvp ("userLibId", "m1"), kvp ("uniqueId", "12345")));
    // Matching by id alone finds that document and overwrites its unique id, so the count stays at
    // 1.
    db().saveUserCollection (c, false, true);
    EXPECT_EQ (userCollections().count_documents (make_document (kvp ("userLibId", "m1"))), 1);
    EXPECT_EQ ((*stored ("m1"))["uniqueId"].get_string(), "12345");
}

TEST_F (StoreCollectionTest, MoveKeepsBothChildListsInStep)
{
    auto myc = makeUserTree();
    auto a = attach (myc, node ("a"));
    auto b = attach (myc, node ("b"));
    auto c = attach (myc, node ("c"));
    auto target = attach (myc, node ("t"));
    db().saveUserCollection (myc, true, false);

    ChangeCounter changes;
    db().addChangeListener (&changes);

    EXPECT_FALSE (db().moveUserCollection (a, a, 0)) << "onto itself";

    // The index -1 appends and 0 puts in front. "a" goes in first, then "b" ahead of it, which
    // gives b, a.
    EXPECT_TRUE (db().moveUserCollection (a, target, -1));
    EXPECT_TRUE (db().moveUserCollection (b, target, 0));
    EXPECT_EQ (childrenOf ("t"), (std::vector<std::string> { "b", "a" }));
    // The unique id of a collection depends on its parent, so the expected values are asked from
    // the new parent and not taken from before the move.
    EXPECT_EQ (childUniqueIdsOf ("t"),
               (std::vector<std::string> { std::to_string (target.getNodeIdForChildInParent ("b")), std::to_string (target.getNodeIdForChildInParent ("a")) }));
    EXPECT_EQ (childrenOf ("myc"), (std::vector<std::string> { "c", "t" }));
    EXPECT_EQ (childUniqueIdsOf ("myc").size(), 2u);
    EXPECT_EQ ((*stored ("b"))["uniqueId"].get_string(), std::to_string (target.getNodeIdForChildInParent ("b")));
    // The caller's record has to follow as well, or its next save by both ids would miss the moved
    // document.
    EXPECT_EQ (b.uniqueId(), target.getNodeIdForChildInParent ("b"));

    // Reordering inside one parent keeps one entry of the collection.
    EXPECT_TRUE (db().moveUserCollection (c, myc, -1));
    // "c" stood before "t" and is now behind it. It must have been taken out of its old place, as
    // there are still two entries.
    EXPECT_EQ (childrenOf ("myc"), (std::vector<std::string> { "t", "c" }));
    EXPECT_EQ (childUniqueIdsOf ("myc").size(), 2u);

    // A move under a missing parent changes nothing.
    EXPECT_FALSE (db().moveUserCollection (c, node ("nowhere"), 0));
    EXPECT_EQ (childrenOf ("myc"), (std::vector<std::string> { "t", "c" }));

    // Change messages are delivered later, through the message queue, so the listener hears
    // nothing until they are dispatched here.
    db().dispatchPendingMessages();
    EXPECT_GE (changes.calls, 1);
    // The listener is a local object and has to be taken off before it goes out of scope, since
    // the database keeps a pointer to it.
    db().removeChangeListener (&changes);
}

TEST_F (StoreCollectionTest, MoveUnderRecordsWithoutIdGoesToTheSections)
{
    makeUserTree();
    // The system section is put in by hand, with empty lists, so that the move has a document to
    // write the child into.
    systemCollections().insert_one (make_document (kvp ("userLibId", "syc"), kvp ("id", "syc"), kvp ("children", make_array()), kvp ("childUniqueIds", make_array())));
    auto loose = node ("loose");
    db().saveUserCollection (loose, false, false);
    auto sysLoose = node ("sysLoose", "system");
    db().saveUserCollection (sysLoose, false, false);

    // A parent with the system user but no id stands for the system section, so the child ends up
    // below "syc".
    CollectionInfo systemParent;
    systemParent.setUserId ("system");
    EXPECT_TRUE (db().moveUserCollection (sysLoose, systemParent, -1));
    EXPECT_EQ (childrenOf ("syc", true), (std::vector<std::string> { "sysLoose" }));

    // With neither an id nor a user, the parent stands for the user's root. Index 0 puts "loose"
    // ahead of "myc", which is already there.
    CollectionInfo userParent;
    EXPECT_TRUE (db().moveUserCollection (loose, userParent, 0));
    EXPECT_EQ (childrenOf ("mongoRootCollection").front(), "loose");
}

TEST_F (StoreCollectionTest, CopyGivesNewIdsAndCopiesMembership)
{
    auto myc = makeUserTree();
    systemCollections().insert_one (make_document (kvp ("userLibId", "syc"), kvp ("id", "syc"), kvp ("children", make_array()), kvp ("childUniqueIds", make_array())));
    CollectionInfo sysRoot;
    sysRoot.setCollectionId ("syc");
    sysRoot.setUserId ("system");
    // The source and its two children belong to the system, so the copy has to cross from the
    // system collection into the user's.
    auto source = attach (sysRoot, node ("src", "system"));
    attach (source, node ("k1", "system"));
    attach (source, node ("k2", "system"));
    db().saveUserCollection (source, true, false);

    // A sound only the system holds, and one the user holds as well.
    auto onlySystem = localSound ("snd-1", "/s/1.wav", "system");
    onlySystem.setProperty (metadata::userLib, juce::Array<juce::var> { "src" });
    auto both = localSound ("snd-2", "/s/2.wav", "system");
    both.setProperty (metadata::userLib, juce::Array<juce::var> { "src" });
    // The same sound id as the one before, but under the signed-in user. The two are separate
    // documents, and the copy may change just this one.
    auto usersOwn = localSound ("snd-2", "/s/2.wav");
    usersOwn.setProperty (metadata::userLib, juce::Array<juce::var> { "mine" });
    for (auto* s : { &onlySystem, &both, &usersOwn })
        db().addQueuedSound (*s);
    // Queued sounds are not on the server yet. The copy looks for the members there, so they have
    // to be written first.
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    CollectionInfo copyRoot;
    // The new root record comes back through the third argument, and its id is also the return
    // value. Index 0 places the copy first below "myc".
    const auto newId = db().copyUserCollection (source, myc, copyRoot, 0, "Copied", true);
    ASSERT_FALSE (newId.empty());
    EXPECT_EQ (copyRoot.id().toStdString(), newId);
    EXPECT_EQ (copyRoot.getTree().getNumChildren(), 2);
    EXPECT_EQ (childrenOf ("myc").front(), newId);
    const auto copied = stored (newId);
    ASSERT_TRUE (copied);
    EXPECT_EQ ((*copied)["name"].get_string(), "Copied");
    EXPECT_EQ ((*copied)["userId"].get_string(), StoreTestServer::userId);
    EXPECT_EQ (childrenOf (newId).size(), 2u);
    EXPECT_EQ (childUniqueIdsOf (newId).size(), 2u);
    EXPECT_EQ (userCollections().count_documents ({}), 2 + 3) << "root, myc and three copies";

    // There are two documents: "snd-1" is new for the user, because just the system had it, and
    // "snd-2" is the user's own document with the new id added.
    const auto userDocs = find (sounds(), make_document (kvp ("userId", StoreTestServer::userId)));
    ASSERT_EQ (userDocs.size(), 2u);
    for (const auto& d : userDocs)
    {
        const auto lib = strings (d["userLib"]);
        EXPECT_NE (std::find (lib.begin(), lib.end(), newId), lib.end());
        const auto toSync = strings (d["collectionsToSync"]);
        EXPECT_EQ (toSync, (std::vector<std::string> { newId })) << "a missing list is extended, never made null";
    }
    const auto system = find (sounds(), make_document (kvp ("userId", "system")));
    for (const auto& d : system)
        EXPECT_EQ (strings (d["userLib"]), (std::vector<std::string> { "src" })) << "the source's documents stay";
}

// A copy is a new collection of the user's, whatever it copies: a shared
// collection someone else owns, synced at some version, gives an unshared
// collection of version 0 that the user owns, with no members, and so do the
// copies of its children. (A copy that kept the version looked like one the
// cloud had dropped and was deleted at its first failed upload.)
TEST_F (StoreCollectionTest, CopyIsANewUnsharedCollectionOfTheUser)
{
    auto myc = makeUserTree();
    // Sets the sharing fields to something other than what a new collection has, so a value
    // carried over by the copy shows up in the checks below.
    const auto sharedWithUser = [] (CollectionInfo c) {
        c.setVersion (7);
        c.setSyncState (CollectionInfoFields::Synced);
        c.setAccess (CollectionInfoFields::writer);
        c.setIsShared (true);
        c.setReaders ({ "olga" }, ShareInfoFields::user);
        c.setWriters ({ StoreTestServer::userId }, ShareInfoFields::user);
        c.setAdmins ({ "owner" }, ShareInfoFields::user);
        c.setReaders ({ "team-r" }, ShareInfoFields::team);
        c.setWriters ({ "team-w" }, ShareInfoFields::team);
        c.setAdmins ({ "team-a" }, ShareInfoFields::team);
        c.setTeamAccess (CollectionInfoFields::writer);
        return c;
    };
    auto source = attach (myc, sharedWithUser (node ("shared-src")));
    attach (source, sharedWithUser (node ("shared-child")));
    ASSERT_TRUE (db().saveUserCollection (myc, true, false));

    CollectionInfo copyRoot;
    const auto newId = db().copyUserCollection (source, myc, copyRoot, -1, "Shared copy", true);
    ASSERT_FALSE (newId.empty());
    ASSERT_EQ (copyRoot.getTree().getNumChildren(), 1);
    // Children get new ids too, so the id is taken from the returned tree and not from the source.
    const auto childId = CollectionInfo (copyRoot.getTree().getChild (0)).id().toStdString();
    for (const auto& id : { newId, childId })
    {
        SCOPED_TRACE (id);
        const auto doc = stored (id);
        ASSERT_TRUE (doc);
        EXPECT_EQ ((*doc)["version"].get_int64(), 0);
        EXPECT_EQ ((*doc)["access"].get_int32(), (int) CollectionInfoFields::owner);
        EXPECT_FALSE ((*doc)["isShared"].get_bool());
        EXPECT_EQ ((*doc)["teamAccess"].get_int32(), 0);
        for (const char* list : { "readers", "writers", "admins", "teamReaders", "teamWriters", "teamAdmins" })
            EXPECT_TRUE (strings ((*doc)[list]).empty()) << list;
        EXPECT_EQ ((*doc)["syncState"].get_int32(), 0);
    }
    EXPECT_EQ (copyRoot.version(), 0) << "the caller's record too";
    EXPECT_EQ (copyRoot.access(), (int) CollectionInfoFields::owner);
    const auto original = stored ("shared-src");
    EXPECT_EQ ((*original)["version"].get_int64(), 7) << "the source is untouched";
    EXPECT_EQ ((*original)["access"].get_int32(), (int) CollectionInfoFields::writer);
}

TEST_F (StoreCollectionTest, DeleteRemovesSubtreesAndReferences)
{
    auto myc = makeUserTree();
    auto a = attach (myc, node ("a"));
    auto a1 = attach (a, node ("a1"));
    attach (myc, node ("b"));
    db().saveUserCollection (myc, true, false);

    // An empty list counts as success and not as a failed deletion.
    EXPECT_TRUE (db().deleteUserCollections ({}));
    // "a1" lies below "a" and is removed with it. Being listed as well must not make it count as a
    // missing document.
    EXPECT_TRUE (db().deleteUserCollections ({ a, a1 })) << "a descendant listed too";
    EXPECT_FALSE (stored ("a"));
    EXPECT_FALSE (stored ("a1"));
    EXPECT_EQ (childrenOf ("myc"), (std::vector<std::string> { "b" }));
    EXPECT_EQ (childUniqueIdsOf ("myc").size(), 1u);

    // Deleting changes the stored documents and not this tree in memory: "a" is still child 0
    // here, so "b" is child 1.
    auto b = CollectionInfo (myc.getTree().getChild (1));
    // "ghost" was never stored, so fewer documents are found than were asked for. The call then
    // reports failure and leaves the parent's lists alone.
    EXPECT_FALSE (db().deleteUserCollections ({ b, node ("ghost") })) << "a missing document";
    EXPECT_EQ (childrenOf ("myc"), (std::vector<std::string> { "b" })) << "references stay after a mismatch";
}

TEST_F (StoreCollectionTest, RepairRemovesDuplicatesAdoptsOrphansAndDropsMissing)
{
    auto coll = userCollections();
    // "gone" has no document, so both its id and the "20" at the same position have to go.
    coll.insert_one (make_document (kvp ("userLibId", "myc"), kvp ("id", "myc"), kvp ("uniqueId", "1"),
                                    kvp ("children", make_array ("kept", "gone", "dup")), kvp ("childUniqueIds", make_array ("10", "20", "30"))));
    coll.insert_one (make_document (kvp ("userLibId", "kept"), kvp ("id", "kept"), kvp ("uniqueId", "10"), kvp ("children", make_array ("orphanChild"))));
    // Of these two documents the second has no id field and is the one to be removed. The next
    // pair has the field in both, so neither of them may be deleted.
    coll.insert_one (make_document (kvp ("userLibId", "dup"), kvp ("id", "dup"), kvp ("uniqueId", "30")));
    coll.insert_one (make_document (kvp ("userLibId", "dup"), kvp ("uniqueId", "30")));
    coll.insert_one (make_document (kvp ("userLibId", "both"), kvp ("id", "both")));
    coll.insert_one (make_document (kvp ("userLibId", "both"), kvp ("id", "both")));
    // No parent lists "orphan", so it has to be adopted. "orphanChild2" is listed by it and must
    // stay where it is.
    coll.insert_one (make_document (kvp ("userLibId", "orphan"), kvp ("id", "orphan"), kvp ("uniqueId", "77"), kvp ("children", make_array ("orphanChild2"))));
    coll.insert_one (make_document (kvp ("userLibId", "orphanChild2"), kvp ("id", "orphanChild2")));
    // The root is listed by no parent either, but must not be adopted as an orphan.
    coll.insert_one (make_document (kvp ("userLibId", "mongoRootCollection"), kvp ("id", "0")));

    auto inGone = localSound ("g-1", "/g/1.wav");
    inGone.setProperty (metadata::userLib, juce::Array<juce::var> { "gone" });
    // An empty list says that no upload is pending, so nothing holds on to this sound once its one
    // collection has been dropped.
    inGone.setProperty (metadata::collectionsToSync, juce::Array<juce::var>());
    auto inKept = localSound ("g-2", "/g/2.wav");
    inKept.setProperty (metadata::userLib, juce::Array<juce::var> { "gone", "kept" });
    db().addQueuedSound (inGone);
    db().addQueuedSound (inKept);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    EXPECT_TRUE (db().adoptOrphanedCollections (juce::String (StoreTestServer::userId) + "_user", "myc"));

    EXPECT_EQ (coll.count_documents (make_document (kvp ("userLibId", "dup"))), 1) << "the one without id goes";
    EXPECT_EQ (coll.count_documents (make_document (kvp ("userLibId", "both"))), 2) << "both have an id";

    const auto children = childrenOf ("myc");
    const auto uniqueIds = childUniqueIdsOf ("myc");
    // "gone" has left the list, and the two adopted collections follow at the end. "both" is
    // entered once, although it has two documents.
    EXPECT_EQ (children, (std::vector<std::string> { "kept", "dup", "both", "orphan" }));
    ASSERT_EQ (uniqueIds.size(), children.size()) << "both lists stay in step";
    EXPECT_EQ (uniqueIds[0], "10");
    // "30" has moved up from position 2 to 1 together with "dup". Had only the id of "gone" been
    // removed, "20" would stand here.
    EXPECT_EQ (uniqueIds[1], "30");
    EXPECT_EQ (uniqueIds[3], "77");

    const auto kept = strings ((*stored ("kept"))["children"]);
    EXPECT_TRUE (kept.empty()) << "orphanChild does not exist";

    EXPECT_FALSE (sounds().find_one (make_document (kvp ("marlUUID", "g-1")))) << "in no collection any more";
    const auto g2 = sounds().find_one (make_document (kvp ("marlUUID", "g-2")));
    ASSERT_TRUE (g2);
    EXPECT_EQ (strings ((*g2)["userLib"]), (std::vector<std::string> { "kept" }));
}

TEST_F (StoreCollectionTest, ReadingCollectionsAndHeadingsUnderTheRoot)
{
    auto myc = makeUserTree();
    auto heading = node ("h");
    heading.setIsHeading (true);
    // A heading that has no parent yet is stored and entered at the end of the root's children.
    db().updateCollection (heading);
    EXPECT_EQ (childrenOf ("mongoRootCollection").back(), "h");

    db().saveUserCollection (node ("sys1", "system"), false, false);
    EXPECT_EQ (db().getSystemCollections().size(), 1);
    // The three are the root, "myc" and the heading. "sys1" belongs to the system and is not among
    // them.
    EXPECT_EQ (db().getUserCollections().size(), 3);

    // Looks in both the user's and the system collection. The unknown id is left out without
    // making the call fail, so 2 of the 3 come back.
    const auto found = db().getCollectionsByIdsThreadSafe ({ "myc", "sys1", "none" });
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->size(), 2);
    // Asking for no ids gives an empty result, not a missing one; a missing optional means that
    // the read could not be done.
    const auto none = db().getCollectionsByIdsThreadSafe ({});
    ASSERT_TRUE (none.has_value());
    EXPECT_TRUE (none->isEmpty());

    // Puts the database back into a start-up state by force. The same id that was found above must
    // now give no value at all.
    MarlDatabaseTestAccess::initState (db()) = MarlDatabase::initStateCheckingForExistingService;
    EXPECT_FALSE (db().getCollectionsByIdsThreadSafe ({ "myc" }).has_value());
    EXPECT_FALSE (db().isReady());
}

TEST_F (StoreCollectionTest, DeleteCleansUpSoundsInTheBackground)
{
    // The cleanup of sounds runs as jobs made by this manager, so it has to be in place before the
    // deletion.
    MarlDatabaseTestAccess::bulkJobMaker (db()) = std::make_shared<DatabaseThreadJob::DatabaseThreadJobManager> (MarlDatabaseTestAccess::pool (db()), &db());
    auto myc = makeUserTree();
    auto gone = attach (myc, node ("gone"));
    db().saveUserCollection (myc, true, false);

    const juce::Array<juce::var> none;
    auto onlyThere = localSound ("x-1", "/x/1.wav");
    onlyThere.setProperty (metadata::userLib, juce::Array<juce::var> { "gone" });
    onlyThere.setProperty (metadata::collectionsToSync, none);
    auto waitingForUpload = localSound ("x-2", "/x/2.wav");
    waitingForUpload.setProperty (metadata::userLib, juce::Array<juce::var> { "gone" });
    // An upload to another collection is pending, so the sound must survive even though its
    // userLib becomes empty.
    waitingForUpload.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "elsewhere" });
    auto elsewhere = localSound ("x-3", "/x/3.wav");
    // Also a member of "myc", so it loses one entry and keeps its document.
    elsewhere.setProperty (metadata::userLib, juce::Array<juce::var> { "gone", "myc" });
    for (auto* s : { &onlyThere, &waitingForUpload, &elsewhere })
        db().addQueuedSound (*s);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    ASSERT_TRUE (db().deleteUserCollections ({ gone }));
    // Waits for the jobs by polling, at most 200 times 25 ms, which is 5 seconds.
    for (int i = 0; i < 200 && MarlDatabaseTestAccess::bulkJobQueue (db()).getNumJobs() > 0; ++i)
        juce::Thread::sleep (25);
    // Stops here if jobs are left, so the checks below do not look at a cleanup that is half done.
    ASSERT_EQ (MarlDatabaseTestAccess::bulkJobQueue (db()).getNumJobs(), 0);

    EXPECT_FALSE (sounds().find_one (make_document (kvp ("marlUUID", "x-1")))) << "in no collection, waiting for nothing";
    const auto waiting = sounds().find_one (make_document (kvp ("marlUUID", "x-2")));
    ASSERT_TRUE (waiting) << "its upload is still pending";
    EXPECT_TRUE (strings ((*waiting)["userLib"]).empty());
    EXPECT_EQ (strings ((*sounds().find_one (make_document (kvp ("marlUUID", "x-3"))))["userLib"]), (std::vector<std::string> { "myc" }));
    EXPECT_EQ (server->collection ("dbOpsQueue").count_documents ({}), 0) << "finished jobs leave the queue";
}

TEST_F (StoreCollectionTest, AsyncRemovalRunsAsAJob)
{
    auto sound = localSound ("a-1", "/a/1.wav");
    sound.setProperty (metadata::userLib, juce::Array<juce::var> { "watched", "other" });
    db().addQueuedSound (sound);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    auto watched = node ("watched");
    // Called on purpose before there is a job manager: the request is dropped and not kept for
    // later, so it has to be made again below.
    db().removeSoundsByIdFromCollectionAsync (watched, { "a-1" }, false);
    EXPECT_EQ (MarlDatabaseTestAccess::bulkJobQueue (db()).getNumJobs(), 0) << "no job manager yet: nothing is queued";

    MarlDatabaseTestAccess::bulkJobMaker (db()) = std::make_shared<DatabaseThreadJob::DatabaseThreadJobManager> (MarlDatabaseTestAccess::pool (db()), &db());
    db().removeSoundsByIdFromCollectionAsync (watched, { "a-1" }, false);
    for (int i = 0; i < 200 && MarlDatabaseTestAccess::bulkJobQueue (db()).getNumJobs() > 0; ++i)
        juce::Thread::sleep (25);
    // One membership goes and the other stays, so the sound itself is not deleted.
    EXPECT_EQ (strings ((*sounds().find_one (make_document (kvp ("marlUUID", "a-1"))))["userLib"]), (std::vector<std::string> { "other" }));
    EXPECT_EQ (server->collection ("dbOpsQueue").count_documents ({}), 0) << "this job is never saved";
}

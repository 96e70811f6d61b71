/*
 * Exercises the store's handling of which sounds belong to which collection, running against a
 * Mongo database and checking the outcome in the stored documents rather than through the store's
 * own reads. Tests put sounds in place by queueing and flushing them or by inserting raw
 * documents, call one or more membership operations on db(), then look at the two lists "userLib"
 * (the collections a sound is in) and "collectionsToSync" (the collections with a change still to
 * upload). A document is identified by "marlUUID" together with "userId", so one sound can have a
 * system document and a user document with different lists. Tests that drop the client or arm a
 * server failure do so after their setup, because later writes depend on that state.
 */
#include "StoreTestFixture.h"
#include <MarlDatabaseTestAccess.h>

#include <algorithm>
#include <functional>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using harkwell::test::StoreTest;
using harkwell::test::StoreTestServer;

namespace
{
// The collection belongs to the fixture's user and has no name. The user matters because
// membership changes go to that user's documents, whoever owns the sounds passed in.
CollectionInfo userCollection (const juce::String& id)
{
    CollectionInfo c;
    c.setCollectionId (id);
    c.setUserId (StoreTestServer::userId);
    return c;
}

// Counts property changes; children added to or removed from the tree don't raise the count. Tests
// use it to see whether an operation touched the collection's tree, which is how the need for a
// sync is announced.
struct TreeListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    int changes = 0;
};
} // namespace

class StoreMembershipTest : public StoreTest
{
protected:
    // Reads the list straight from the database, so a mistake in the store's own reading can't
    // hide one in its writing. A missing document gives "<no document>" instead of an empty list,
    // so a check with empty() also proves that the document exists.
    std::vector<std::string> field (const std::string& uuid, const std::string& user, const char* name)
    {
        const auto doc = sounds().find_one (make_document (kvp ("marlUUID", uuid), kvp ("userId", user)));
        return doc ? strings ((*doc)[name]) : std::vector<std::string> { "<no document>" };
    }

    // Queueing alone doesn't put the records in the database; the flush does. The ASSERT needs a
    // function returning void and, on failure, leaves this helper but not the test that called it.
    void store (std::initializer_list<MarlSound> records)
    {
        for (const auto& r : records)
            db().addQueuedSound (r);
        ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    }
};

TEST_F (StoreMembershipTest, AddingMarksForSyncOnlyTheCollectionsUser)
{
    auto mine = localSound ("m-1", "/m/1.wav");
    auto systemOnly = localSound ("m-2", "/m/2.wav", "system");
    systemOnly.setProperty (metadata::userLib, juce::Array<juce::var> { "watched" });
    store ({ mine, systemOnly });

    auto target = userCollection ("col");
    TreeListener listener;
    target.getTree().addListener (&listener);

    // Both sounds are added for the collection's user. For m-2, which exists for "system" alone,
    // this makes a second document that starts from the system's list ["watched"] and gets "col"
    // appended, giving ["watched", "col"].
    db().addSoundsToCollection (target, { mine, systemOnly }, true);

    EXPECT_EQ (field ("m-1", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "col" }));
    EXPECT_EQ (field ("m-1", StoreTestServer::userId, "collectionsToSync"), (std::vector<std::string> { "col" }));
    // The system's sound got a document of the user; the system's own
    // document is not touched.
    EXPECT_EQ (field ("m-2", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "watched", "col" }));
    EXPECT_EQ (field ("m-2", "system", "userLib"), (std::vector<std::string> { "watched" }));
    EXPECT_TRUE (field ("m-2", "system", "collectionsToSync").empty());
    // The number of property changes one add causes is left open; what counts is that the
    // listeners hear of it at least once.
    EXPECT_GE (listener.changes, 1);
    EXPECT_TRUE (MarlDatabaseTestAccess::numFilesRecountTimer (db()).isTimerRunning());

    // Adding again changes nothing; without sync bookkeeping the listeners
    // are left alone.
    listener.changes = 0;
    db().addSoundsToCollection (target, { mine }, false);
    EXPECT_EQ (field ("m-1", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "col" }));
    EXPECT_EQ (listener.changes, 0);
    // The listener is declared after target and is therefore destroyed first, so it has to be
    // taken off the tree while it still exists.
    target.getTree().removeListener (&listener);
}

TEST_F (StoreMembershipTest, RemovingPullsTheCollectionAndRecordsTheChange)
{
    auto a = localSound ("r-1", "/r/1.wav");
    a.setProperty (metadata::userLib, juce::Array<juce::var> { "col", "other" });
    // Same uuid and path as the sound above but another owner, so a removal that matched by uuid
    // alone would empty this document's list too.
    auto systemCopy = localSound ("r-1", "/r/1.wav", "system");
    systemCopy.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    store ({ a, systemCopy });

    // The second sound is a bare tree with no uuid or any other property. It must be passed over
    // without stopping the removal of the first.
    db().removeSoundsFromCollection (userCollection ("col"), { a, MarlSound (juce::ValueTree ("SoundProperties")) }, true);
    EXPECT_EQ (field ("r-1", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "other" }));
    // "col" is gone from "userLib" yet present here: a removal also has to reach the cloud, so the
    // list names collections the sound has just left as well as those it has joined.
    EXPECT_EQ (field ("r-1", StoreTestServer::userId, "collectionsToSync"), (std::vector<std::string> { "col" }));
    EXPECT_EQ (field ("r-1", "system", "userLib"), (std::vector<std::string> { "col" })) << "another user's document";

    db().removeSoundsByIdFromCollection (userCollection ("col"), { "nothing-here" }, false);
    EXPECT_TRUE (MarlDatabaseTestAccess::numFilesRecountTimer (db()).isTimerRunning());
}

TEST_F (StoreMembershipTest, SyncBatchesOfAHundredAcrossCalls)
{
    // One run of the upload loop: how many of the user's sounds wait for "col", and the batch size
    // and last flag expected from each call in turn.
    struct Case
    {
        int flagged;
        std::vector<std::pair<int, bool>> batches;
    };
    // A full batch of 100 is reported as not the last, even when nothing follows. So 250 sounds
    // take three calls (100, 100, 50), and 200 also take three, the third being empty and marked
    // last. With no sounds the first call already gives an empty last batch.
    const Case cases[] = { { 250, { { 100, false }, { 100, false }, { 50, true } } },
                           { 200, { { 100, false }, { 100, false }, { 0, true } } },
                           { 0, { { 0, true } } } };

    for (const auto& c : cases)
    {
        // Without a new database the sounds of the previous case would still be waiting and would
        // be counted again.
        server->useFreshDatabase();
        for (int i = 0; i < c.flagged; ++i)
        {
            auto s = localSound ("s-" + juce::String (i), "/s/" + juce::String (i) + ".wav");
            s.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "col" });
            db().addQueuedSound (s);
        }
        // Flagged for the same collection id but owned by somebody else. If the batches ignored
        // the owner, the third batch of the first case would hold 51 sounds instead of 50, and the
        // case with none would return 1.
        auto other = localSound ("o-1", "/o/1.wav", "otherUser");
        other.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "col" });
        db().addQueuedSound (other);
        ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

        // Calls pass nothing but the collection id, so progress from one batch to the next is kept
        // on the store's side. The comparison straight after the loop also requires that the
        // callback has run, once per call, before the call returns.
        std::vector<std::pair<int, bool>> seen;
        for (size_t call = 0; call < c.batches.size(); ++call)
            db().getNextBatchOfSoundsToSync ("col", [&] (juce::Array<MarlSound> batch, bool last) { seen.emplace_back (batch.size(), last); });
        EXPECT_EQ (seen, c.batches) << c.flagged;
    }

    // A batch that can't be read is a failure, never an empty last batch
    // that would pass for "nothing left to upload".
    bool called = false;
    EXPECT_FALSE (db().getNextBatchOfSoundsToSync ("", [&] (juce::Array<MarlSound>, bool) { called = true; }));
    EXPECT_FALSE (called) << "no collection id";

    // Dropping the client leaves the store without a connection, so this has to come after
    // everything in the test that needs the database.
    MarlDatabaseTestAccess::client (db()).reset();
    EXPECT_FALSE (db().getNextBatchOfSoundsToSync ("col", [&] (juce::Array<MarlSound>, bool) { called = true; }));
    EXPECT_FALSE (called) << "no connection";
}

TEST_F (StoreMembershipTest, MarkingSyncedDeletesSoundsInNoCollection)
{
    const juce::Array<juce::var> none;
    auto synced = localSound ("u-1", "/u/1.wav");
    synced.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    synced.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "col" });
    auto orphan = localSound ("u-2", "/u/2.wav");
    orphan.setProperty (metadata::userLib, none);
    orphan.setProperty (metadata::collectionsToSync, none);
    // Gets no "userLib" at all, unlike u-2, whose list is present but empty. The clean-up must
    // tell the two apart: an absent list is no proof that the sound left its last collection.
    auto noLib = localSound ("u-3", "/u/3.wav");
    noLib.setProperty (metadata::collectionsToSync, none);
    store ({ synced, orphan, noLib });
    // An upsert never stores an empty membership list; the sync leaves one behind.
    sounds().update_one (make_document (kvp ("marlUUID", "u-2")), make_document (kvp ("$set", make_document (kvp ("userLib", bsoncxx::builder::basic::make_array())))));

    // Marking u-1 synced takes "col" out of its pending list. The same call deletes u-2 although
    // it isn't among the sounds passed, so the clean-up reaches beyond them. u-1 survives with
    // nothing pending because its "userLib" still holds "col".
    db().updateMetadataSyncState ({ synced, MarlSound (juce::ValueTree ("SoundProperties")) }, userCollection ("col"), CollectionInfoFields::synced, true);
    EXPECT_TRUE (field ("u-1", StoreTestServer::userId, "collectionsToSync").empty());
    EXPECT_FALSE (sounds().find_one (make_document (kvp ("marlUUID", "u-2")))) << "in no collection, waiting for nothing";
    EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", "u-3")))) << "no userLib field at all";

    // The opposite direction: needsSync puts "col" back on the pending list that the call before
    // had emptied.
    db().updateMetadataSyncState ({ synced }, userCollection ("col"), CollectionInfoFields::needsSync, false);
    EXPECT_EQ (field ("u-1", StoreTestServer::userId, "collectionsToSync"), (std::vector<std::string> { "col" }));
}

TEST_F (StoreMembershipTest, UpdatingMembersStoresThemForTheCollectionsUser)
{
    auto cloudSound = localSound ("c-1", "CloudCache", "system");
    cloudSound.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    cloudSound.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "col" });
    // No flush follows, so the call itself must bring the record into the database. The sound
    // arrives as a "system" one with "col" pending, and ends up as the user's document with
    // nothing pending.
    db().updateCollectionMembers (userCollection ("col"), { cloudSound }, true);

    EXPECT_EQ (field ("c-1", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "col" }));
    EXPECT_TRUE (field ("c-1", StoreTestServer::userId, "collectionsToSync").empty()) << "marked synced";
}

TEST_F (StoreMembershipTest, CloudOnlySoundsJoinAndLeaveACollectionAsTheSearchSeesIt)
{
    // Cloud sounds known only as "system" documents, and one the user already
    // keeps in another collection: each cached under the same path marker.
    auto cloudSound = [] (const juce::String& uuid, const juce::String& user, const juce::String& collection) {
        auto s = localSound (uuid, "CloudCache", user);
        s.setProperty (metadata::userLib, juce::Array<juce::var> { collection });
        s.setProperty (metadata::description, "cloud " + uuid);
        return s;
    };
    const juce::String user (StoreTestServer::userId);
    store ({ cloudSound ("cl-1", "system", "sys-lib"), cloudSound ("cl-2", "system", "sys-lib"), cloudSound ("cl-3", user, "kept") });

    // The search's selection of a collection's members (system and user
    // documents, by "userLib").
    auto membersOf = [this, &user] (const std::string& collection) {
        using bsoncxx::builder::basic::make_array;
        // Either owner is accepted here, so a collection's members can include the system's
        // document and the user's document of the same sound as two separate hits.
        const auto scope = make_document (kvp ("$or", make_array (make_document (kvp ("userId", "system")),
                                                                  make_document (kvp ("userId", user.toStdString())))));
        const auto inCollection = make_document (kvp ("userLib", make_document (kvp ("$in", make_array (collection)))));
        const auto filter = make_document (kvp ("$and", make_array (scope.view(), inCollection.view())));

        std::vector<std::string> found;
        for (const auto& doc : sounds().find (filter.view()))
            found.emplace_back (std::string (doc["marlUUID"].get_string()) + "/" + std::string (doc["userId"].get_string()));
        // A find without a sort promises no order, so the entries are sorted before they are
        // compared. Each entry is "uuid/userId", which shows whose document matched.
        std::sort (found.begin(), found.end());
        return found;
    };

    auto target = userCollection ("col");
    // The user has no document for cl-1 or cl-2 yet, so the lookup falls back to the system's one.
    // Adding it then creates the user's copy and leaves the system's document as it was.
    db().addSoundsToCollection (target, { db().findUserDocumentById ("cl-1", {}), db().findUserDocumentById ("cl-2", {}) }, true);
    EXPECT_EQ (membersOf ("col"), (std::vector<std::string> { "cl-1/" + user.toStdString(), "cl-2/" + user.toStdString() }));
    EXPECT_EQ (field ("cl-1", "system", "userLib"), (std::vector<std::string> { "sys-lib" })) << "the system's document is not the user's";
    // cl-3 has the same path as the two sounds being added, so an update that matched by path
    // would have put "col" in its list.
    EXPECT_EQ (field ("cl-3", user.toStdString(), "userLib"), (std::vector<std::string> { "kept" })) << "another cached cloud sound";
    EXPECT_EQ (membersOf ("kept"), (std::vector<std::string> { "cl-3/" + user.toStdString() }));
    // Four hits: the system documents of cl-1 and cl-2, plus the user's copies of both, which took
    // "sys-lib" over with the rest of the list.
    EXPECT_EQ (membersOf ("sys-lib").size(), 4u) << "the user's documents keep the system collection they came from";

    db().removeSoundsByIdFromCollection (target, { "cl-1" }, true);
    EXPECT_EQ (membersOf ("col"), (std::vector<std::string> { "cl-2/" + user.toStdString() }));
    EXPECT_EQ (field ("cl-1", user.toStdString(), "collectionsToSync"), (std::vector<std::string> { "col" }));
    EXPECT_EQ (field ("cl-1", "system", "userLib"), (std::vector<std::string> { "sys-lib" }));
}

TEST_F (StoreMembershipTest, CloudPagesLeaveSoundsWithAnUnsentChangeAlone)
{
    // p-1 was added here and p-2 taken out here; neither change has reached
    // the cloud yet. p-3 has nothing pending.
    auto added = localSound ("p-1", "/p/1.wav");
    // The two lists together tell the direction of a pending change. "col" in both means an add
    // waiting for upload; "col" in "collectionsToSync" alone, as for p-2 below, means a removal
    // waiting for upload.
    added.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    added.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "col" });
    added.setProperty (metadata::description, "local edit");
    auto removed = localSound ("p-2", "/p/2.wav");
    removed.setProperty (metadata::userLib, juce::Array<juce::var> { "other" });
    removed.setProperty (metadata::collectionsToSync, juce::Array<juce::var> { "col" });
    auto settled = localSound ("p-3", "/p/3.wav");
    settled.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    store ({ added, removed, settled });

    // An older page: p-1 removed ("degens"), p-2 and p-3 listed.
    EXPECT_TRUE (db().removeCollectionMembers (userCollection ("col"), { "p-1", "p-3" }));
    // Leaving out a sound with a pending change is not a failure: the call above returned true
    // although p-1 kept its membership. p-3 has nothing pending for "col", so the page's removal
    // applies to it.
    EXPECT_EQ (field ("p-1", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "col" })) << "fresh add kept";
    EXPECT_TRUE (field ("p-3", StoreTestServer::userId, "userLib").empty());

    auto stale = localSound ("p-2", "/p/2.wav");
    stale.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    auto staleAdd = localSound ("p-1", "/p/1.wav");
    staleAdd.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
    staleAdd.setProperty (metadata::description, "cloud text");
    // Both sounds of this page are held back by their pending changes, and the call still
    // succeeds. Their pending entries must survive as well, or the local changes would never be
    // uploaded.
    EXPECT_TRUE (db().updateCollectionMembers (userCollection ("col"), { stale, staleAdd }, true));
    EXPECT_EQ (field ("p-2", StoreTestServer::userId, "userLib"), (std::vector<std::string> { "other" })) << "local removal kept";
    EXPECT_EQ (field ("p-2", StoreTestServer::userId, "collectionsToSync"), (std::vector<std::string> { "col" })) << "still to upload";
    EXPECT_EQ (field ("p-1", StoreTestServer::userId, "collectionsToSync"), (std::vector<std::string> { "col" })) << "still to upload";
    const auto doc = sounds().find_one (make_document (kvp ("marlUUID", "p-1")));
    ASSERT_TRUE (doc);
    // The protection covers the whole record, not just its lists: the page's "cloud text" must not
    // replace the description edited here.
    EXPECT_EQ (std::string ((*doc)["description"].get_string()), "local edit");
}

// A cloud page is stored whole or reported as not stored: a sound of the page
// that the server refuses fails the call (the caller asks for the page
// again), though it leaves the queue so that it can't hold the queue up. A
// refused record that somebody else queued is not this page's failure.
TEST_F (StoreMembershipTest, UpdatingMembersReportsASoundTheServerRefused)
{
    const auto collection = userCollection ("col");
    auto page = [] (const juce::String& prefix) {
        juce::Array<MarlSound> sounds;
        for (int i = 0; i < 3; ++i)
        {
            auto s = localSound (prefix + juce::String (i), "/" + prefix + "/" + juce::String (i) + ".wav");
            s.setProperty (metadata::userLib, juce::Array<juce::var> { "col" });
            sounds.add (s);
        }
        return sounds;
    };
    // Counts the sounds with this prefix that are stored as members of "col", so 3 means the whole
    // page arrived.
    auto storedOf = [this] (const juce::String& prefix) {
        return sounds().count_documents (make_document (kvp ("marlUUID", make_document (kvp ("$regex", "^" + prefix.toStdString()))),
                                                        kvp ("userLib", "col")));
    };
    // configureFailPoint is a MongoDB command for the admin database, accepted only by a server
    // running with test commands enabled. With "times" the failure switches itself off after that
    // many hits, so nothing has to disarm it.
    auto failNextWrites = [this] (int times) {
        (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", make_document (kvp ("times", times)))));
    };

    // One storage write refused.
    const auto first = page ("f-");
    failNextWrites (1);
    EXPECT_FALSE (db().updateCollectionMembers (collection, first, true));
    EXPECT_EQ (db().getNumQueuedSounds(), 0) << "the refused sound left the queue";
    // One refused write costs one sound, 3 - 1 = 2; the other two are stored all the same. Asking
    // for the page again then gives 3 and not 5, because the two already stored are updated in
    // place.
    EXPECT_EQ (storedOf ("f-"), 2);
    EXPECT_TRUE (db().updateCollectionMembers (collection, first, true)) << "asked again";
    EXPECT_EQ (storedOf ("f-"), 3);

    // A record queued earlier by another caller is refused (a unique file name).
    mongocxx::options::index unique;
    unique.unique = true;
    sounds().create_index (make_document (kvp ("filename", 1)), unique);
    // Its path ends in 0.wav, like that of f-0 stored above, so the unique index refuses it when
    // the next flush sends it along with the page's sounds.
    db().addQueuedSound (localSound ("other", "/elsewhere/0.wav"));
    auto second = page ("g-");
    // The paths of this page also end in 0.wav to 2.wav and would clash with the first page. Names
    // made from the uuid, such as g-0.wav, keep the queued "other" as the one refused record.
    for (auto& s : second)
        s.setProperty (metadata::filename, s.getProperty (metadata::uuid).toString() + ".wav");
    EXPECT_TRUE (db().updateCollectionMembers (collection, second, true));
    EXPECT_EQ (storedOf ("g-"), 3);
    EXPECT_FALSE (sounds().find_one (make_document (kvp ("marlUUID", "other"))));
}

TEST_F (StoreMembershipTest, CollectionWritesReportFailure)
{
    auto collection = userCollection ("w-1");
    collection.setName ("Writes");
    // Succeeding here first shows that the failures below come from the lost connection and not
    // from the collection itself.
    ASSERT_TRUE (db().updateCollection (collection));

    // Every write of the catalogue fails from here on.
    MarlDatabaseTestAccess::client (db()).reset();
    EXPECT_FALSE (db().updateCollection (collection));
    EXPECT_FALSE (db().removeCollection (collection));
    EXPECT_FALSE (db().updateCollectionMembers (collection, { localSound ("w-s", "/w/s.wav") }, true));
    EXPECT_FALSE (db().removeCollectionMembers (collection, { "w-s" }));
}

TEST_F (StoreMembershipTest, RemovingACollectionLeavesTheNodesBelowIt)
{
    auto parent = userCollection ("rm-parent");
    auto child = userCollection ("rm-child");
    parent.getTree().appendChild (child.getTree(), nullptr);
    parent.updateChildIds();
    // Parent and child are stored by separate calls as separate documents, although they are
    // nested in memory. That is why removing the parent can leave the child's document in place.
    ASSERT_TRUE (db().updateCollection (parent));
    ASSERT_TRUE (db().updateCollection (child));

    EXPECT_TRUE (db().removeCollection (parent));
    auto collections = server->collection (db().getUserCollectionDbName ({}).toStdString());
    EXPECT_FALSE (collections.find_one (make_document (kvp ("userLibId", "rm-parent"))));
    EXPECT_TRUE (collections.find_one (make_document (kvp ("userLibId", "rm-child")))) << "the child is the caller's to move";
    // Comparing two ValueTrees with == asks whether they refer to the same node, not whether their
    // contents match, so this proves the child still hangs under this very parent.
    EXPECT_EQ (child.getTree().getParent(), parent.getTree()) << "memory untouched";
}

TEST_F (StoreMembershipTest, EveryListFieldOfASoundStaysAListThroughReadAndWrite)
{
    // Each list field of a sound, empty, with one entry and with many, read
    // back from the catalogue and stored again as the upserts store a record.
    struct Case
    {
        const char* field;
        std::vector<std::string> values;
    };
    // Empty and one-entry lists are the sizes at risk, since a conversion could turn them into a
    // text, a single value or nothing.
    const std::vector<std::vector<std::string>> sizes = { {}, { "one" }, { "one", "two", "three" } };
    const char* fields[] = { "collectionsToSync", "containedInLibraries", "userLib", "multimonoFiles", "searchableTokens" };

    int n = 0;
    for (const auto* field : fields)
        for (const auto& values : sizes)
        {
            SCOPED_TRACE (std::string (field) + " with " + std::to_string (values.size()));
            // Five fields times three sizes give list-0 to list-14, a new uuid for each pass, so
            // no pass can read a document left by another.
            const auto uuid = "list-" + std::to_string (n++);
            bsoncxx::builder::basic::array list;
            std::string words;
            for (const auto& v : values)
            {
                list.append (v);
                words += v + " ";
            }
            bsoncxx::builder::basic::document doc;
            doc.append (kvp ("marlUUID", uuid), kvp ("userId", std::string (StoreTestServer::userId)), kvp ("filePath", "/lists/" + uuid + ".wav"),
                        kvp ("filename", uuid + ".wav"), kvp ("multimono", bsoncxx::types::b_int32 { 1 }), kvp ("searchableForAutocomplete", words),
                        kvp (field, list.extract()));
            // Inserted past the store's own writer, so the read below starts from a plain BSON
            // array and is checked on its own before the write back is.
            sounds().insert_one (doc.view());

            const auto record = db().findDocument (uuid, {});
            const auto read = record.getProperty (juce::Identifier (field));
            ASSERT_TRUE (read.isArray()) << "read back as a list";
            EXPECT_EQ (read.size(), (int) values.size());

            db().addQueuedSound (record);
            ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
            const auto stored = sounds().find_one (make_document (kvp ("marlUUID", uuid)));
            ASSERT_TRUE (stored);
            // In the empty case the document already holds an empty array, and the flush must
            // neither remove it nor turn it into a text.
            EXPECT_EQ ((*stored)[field].type(), bsoncxx::type::k_array) << "stored again as a list";
            EXPECT_EQ (strings ((*stored)[field]), values);
        }
}

TEST_F (StoreMembershipTest, ASoundWhoseCollectionWentAwayJoinsANewCollection)
{
    // A cloud sound the user had put in a collection that was deleted since
    // (the deletion pulled the collection and left both lists empty), and one
    // stored by an older version, which wrote an empty list as a text.
    const auto user = std::string (StoreTestServer::userId);
    const auto emptyList = [] { return bsoncxx::builder::basic::array().extract(); };
    sounds().insert_one (make_document (kvp ("marlUUID", "gone-1"), kvp ("soundID", "gone-1"), kvp ("userId", user), kvp ("filePath", "CloudCache"),
                                        kvp ("filename", "gone-1.wav"), kvp ("userLib", emptyList()), kvp ("collectionsToSync", emptyList())));
    // "collectionsToSync" is a text here, and MongoDB's list operators refuse a field that isn't
    // an array. The add therefore has to cope with the old form for "fresh" to get into the list.
    sounds().insert_one (make_document (kvp ("marlUUID", "old-1"), kvp ("userId", user), kvp ("filePath", "/old/1.wav"), kvp ("filename", "1.wav"),
                                        kvp ("userLib", emptyList()), kvp ("collectionsToSync", "")));

    auto target = userCollection ("fresh");
    target.setName ("Fresh");
    TreeListener listener;
    target.getTree().addListener (&listener);
    juce::StringArray told;
    // Collects each refusal the store reports; it has to stay empty here, since both adds are
    // expected to succeed.
    MarlDatabaseTestAccess::onMembershipRefused (db()) = [&told] (const juce::String& text) { told.add (text); };

    db().addSoundsToCollection (target, { db().findUserDocumentById ("gone-1", {}), db().findUserDocumentById ("old-1", {}) }, true);

    for (const char* uuid : { "gone-1", "old-1" })
    {
        SCOPED_TRACE (uuid);
        EXPECT_EQ (field (uuid, user, "userLib"), (std::vector<std::string> { "fresh" }));
        EXPECT_EQ (field (uuid, user, "collectionsToSync"), (std::vector<std::string> { "fresh" })) << "waits for upload";
    }
    EXPECT_GE (listener.changes, 1) << "the collection's sync is asked for";
    EXPECT_TRUE (told.isEmpty()) << told.joinIntoString (" | ");
    target.getTree().removeListener (&listener);
}

TEST_F (StoreMembershipTest, ARefusedMembershipWriteIsToldWithTheCollectionsName)
{
    const auto user = std::string (StoreTestServer::userId);
    store ({ localSound ("rf-1", "/rf/1.wav") });
    auto target = userCollection ("rf-col");
    target.setName ("Rain Forest");
    juce::StringArray told;
    MarlDatabaseTestAccess::onMembershipRefused (db()) = [&told] (const juce::String& text) { told.add (text); };
    auto failNextWrite = [this] {
        (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", make_document (kvp ("times", 1)))));
    };

    // The write is kept as a function so that it runs after the failure has been armed.
    // userLibAfter is the list as it was before the refused write: empty for the add, "rf-col" for
    // the remove.
    struct Step
    {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> userLibAfter;
    };
    // The order matters: the add expects rf-1 to be in no collection, while the remove step leaves
    // it in "rf-col".
    const Step steps[] = {
        { "add", [&] { db().addSoundsToCollection (target, { localSound ("rf-1", "/rf/1.wav") }, true); }, {} },
        { "remove", [&] { db().removeSoundsByIdFromCollection (target, { "rf-1" }, true); }, { "rf-col" } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // The remove needs a membership to take away, and the refused add of the step before left
        // none. This add goes through because that step used up its single failure.
        if (std::string (step.name) == "remove")
            db().addSoundsToCollection (target, { localSound ("rf-1", "/rf/1.wav") }, true);
        told.clear();
        // Armed after the preparation above, which would otherwise use up the one failure and let
        // the write under test succeed.
        failNextWrite();
        step.write();
        EXPECT_EQ (field ("rf-1", user, "userLib"), step.userLibAfter) << "nothing changed";
        // One refused write gives exactly one message, and it must carry the collection's quoted
        // name, "Rain Forest", rather than just its id "rf-col".
        ASSERT_EQ (told.size(), 1);
        EXPECT_TRUE (told[0].contains ("\"Rain Forest\"")) << told[0];
    }
}

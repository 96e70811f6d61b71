// The collection documents the collections panel writes itself: a new
// collection linked under its section root, and a rename; with the
// announcement rules and what a refused write leaves behind.

#include <MarlLogger.h>
#include <MarlDatabaseTestAccess.h>
#include "LogCapture.h"
#include "MarlDatabaseUpdater.h"
#include "StoreTestFixture.h"

#include <CollectionConstants.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using harkwell::test::LogCapture;
using harkwell::test::StoreTest;
using harkwell::test::StoreTestServer;
using harkwell::test::str;

namespace
{
// Counts deliveries on whichever thread makes them. Tests compare the count before and after an
// action, so they see both whether an announcement came and when.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

// Builds a collection in memory only; nothing is stored. Passed as a parent it therefore supplies
// just an id, a name and a user, and no document with that id has to exist.
CollectionInfo record (const juce::String& id, const juce::String& user)
{
    CollectionInfo c;
    c.setCollectionId (id);
    c.setName ("Collection " + id);
    c.setUserId (user);
    return c;
}
} // namespace

class PanelCollectionTest : public StoreTest
{
protected:
    // A skip raised inside the base SetUp only returns from that function, so it has to be asked
    // for here. Without the check the lines below would go on to use a server that may not be
    // there.
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        // the two section roots the new collections are linked under
        ASSERT_TRUE (db().createRootCollections());
        // Both lists must exist as arrays, because linking a child pushes onto them. They start
        // empty, so after a creation the last entry is the new child.
        systemCollections().insert_one (make_document (kvp ("userLibId", "syc"), kvp ("name", "System Collections"),
                                                       kvp ("userId", "system"), kvp ("children", bsoncxx::builder::basic::make_array()),
                                                       kvp ("childUniqueIds", bsoncxx::builder::basic::make_array())));
        db().addChangeListener (&changes);
    }

    // This also runs after a skipped SetUp, when there may be no server and the listener was never
    // added. The counter is a member of the fixture, so it has to be taken off the database before
    // the fixture goes away.
    void TearDown() override
    {
        if (server != nullptr && server->isRunning())
            db().removeChangeListener (&changes);
        StoreTest::TearDown();
    }

    mongocxx::collection userCollections() { return server->collection (std::string (StoreTestServer::userId) + "_user"); }
    mongocxx::collection systemCollections() { return server->collection ("system"); }

    // Gives an empty optional when the id is not in the chosen collection. The result owns its
    // bytes, so text read from an unnamed result has to be converted within the same statement, as
    // the tests do; a view kept longer would dangle.
    std::optional<bsoncxx::document::value> stored (const juce::String& id, bool system)
    {
        return (system ? systemCollections() : userCollections()).find_one (make_document (kvp ("userLibId", id.toStdString())));
    }

    // The fail point belongs to the whole server process and not to one database. With "alwaysOn"
    // it stays active until "off" is sent, so a test that turns it on has to turn it off before it
    // writes again.
    void setFailPoint (const char* mode)
    {
        auto admin = make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", mode));
        (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (admin.view());
    }

    ChangeCounter changes;
};

TEST_F (PanelCollectionTest, NewCollectionGoesIntoItsSectionsDocuments)
{
    // The system flag says which collection should receive the document, and an empty folder means
    // that no watched path is expected.
    struct Case
    {
        const char* what;
        CollectionInfo parent;
        bool system;
        juce::String folder;
    };
    // None of these parents is stored, yet each creation must succeed, since the link goes to the
    // section root. The cases share one database, so the roots' lists grow from case to case and
    // only the last entry belongs to the current one.
    const Case cases[] = {
        { "user collection", record ("parentA", StoreTestServer::userId), false, {} },
        { "watched folder", record ("parentB", StoreTestServer::userId), false, "/tmp/Sounds/Rain" },
        { "under a system collection", record ("parentS", "system"), true, {} },
        // a parent without id is never a system collection
        { "system user but no id", CollectionInfo {}, false, {} },
    };

    juce::StringArray ids;
    for (auto c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = changes.calls;
        auto created = db().createNewUserCollection ("Rain", c.parent, c.folder);
        ASSERT_TRUE (created.collectionId().isNotEmpty());
        // No pending messages are dispatched before this check, so an announcement that was merely
        // posted would not be counted yet.
        EXPECT_EQ (changes.calls, before + 1) << "announced at once on the message thread";

        EXPECT_EQ (created.collectionId().length(), 32);
        EXPECT_TRUE (created.collectionId().containsOnly ("0123456789abcdef"));
        // The check has to come before the add, or the id would find itself.
        EXPECT_FALSE (ids.contains (created.collectionId()));
        ids.add (created.collectionId());

        EXPECT_EQ (created.name(), "Rain");
        EXPECT_EQ (created.userId(), c.system ? juce::String ("system") : juce::String (StoreTestServer::userId));
        EXPECT_EQ (created.sourceId(), "localDatabaseSource");
        EXPECT_EQ (created.getSyncState(), 0);
        // The unique id depends on the parent the caller passed together with the new child's id,
        // even though the document is linked under the section root.
        EXPECT_EQ (created.uniqueId(), c.parent.getNodeIdForChildInParent (created.collectionId()));
        // Tests for the property itself, because an absent path and an empty one both read back as
        // an empty string.
        EXPECT_EQ (created.getTree().hasProperty (CollectionInfoFields::watchedPath), c.folder.isNotEmpty());
        EXPECT_EQ (created.getWatchedPath(), c.folder);

        const auto doc = stored (created.collectionId(), c.system);
        ASSERT_TRUE (doc.has_value());
        EXPECT_EQ (str ((*doc)["name"].get_string()), "Rain");
        // The document must be in one collection only: a user collection must not turn up among
        // the system ones, nor the other way round.
        EXPECT_FALSE (stored (created.collectionId(), ! c.system).has_value());

        // The last case has neither an id nor a user on its parent, and so is looked for under the
        // user's root.
        const auto section = stored (c.system ? "syc" : "mongoRootCollection", c.system);
        ASSERT_TRUE (section.has_value());
        const auto children = strings ((*section)["children"]);
        const auto uniqueIds = strings ((*section)["childUniqueIds"]);
        ASSERT_FALSE (children.empty());
        EXPECT_EQ (children.back(), created.collectionId().toStdString());
        EXPECT_EQ (uniqueIds.back(), std::to_string (created.uniqueId())) << "decimal text, minus sign included";
    }
}

// The child id is new on each call, so the sign is a matter of chance and the loop tries up to 64
// times. If half of the ids are negative, missing 64 times in a row is practically impossible.
// Each try leaves its document linked, which is why the last list entry is the one compared.
TEST_F (PanelCollectionTest, NegativeUniqueIdIsPushedWithItsSign)
{
    // Find a parent whose hash gives the child a negative unique id.
    for (int i = 0; i < 64; ++i)
    {
        auto parent = record ("p" + juce::String (i), StoreTestServer::userId);
        auto created = db().createNewUserCollection ("N", parent, {});
        if (created.uniqueId() >= 0)
            continue;
        const auto ids = strings ((*stored ("mongoRootCollection", false))["childUniqueIds"]);
        EXPECT_EQ (ids.back(), std::to_string (created.uniqueId()));
        EXPECT_EQ (ids.back()[0], '-');
        return;
    }
    FAIL() << "no negative unique id came up";
}

// The expected texts include the tab after the method name and the blanks inside the braces and
// around the colons, so a JSON writer with other spacing would fail here.
TEST_F (PanelCollectionTest, LogLinesCarryLegacyJson)
{
    LogCapture log;
    auto created = db().createNewUserCollection ("Logged", record ("p", StoreTestServer::userId), {});
    ASSERT_TRUE (created.collectionId().isNotEmpty());
    EXPECT_TRUE (log.contains ("<< MarlDatabase::createNewUserCollection:\tJSON: { \"")) << log.text();
    EXPECT_TRUE (log.contains ("\"name\" : \"Logged\""));

    ASSERT_TRUE (db().renameUserCollection (created, "Renamed"));
    EXPECT_TRUE (log.contains ("MarlDatabase::renameUserCollection:\tRenaming User Collection: { \"userLibId\" : \""
                               + created.collectionId() + "\" }"))
        << log.text();
    EXPECT_TRUE (log.contains ("New User Collection Name: { \"$set\" : { \"name\" : \"Renamed\" } }"));
}

TEST_F (PanelCollectionTest, RenameWritesTheNameAndAnnouncesLater)
{
    auto created = db().createNewUserCollection ("Old", record ("p", StoreTestServer::userId), {});
    const auto before = changes.calls;

    EXPECT_TRUE (db().renameUserCollection (created, "New"));
    EXPECT_EQ (str ((*stored (created.collectionId(), false))["name"].get_string()), "New");
    // The rename has already reached the server at this point, while the listener has heard
    // nothing. A listener therefore finds the new name stored when it is called.
    EXPECT_EQ (changes.calls, before) << "a rename is announced asynchronously";
    db().dispatchPendingMessages();
    EXPECT_EQ (changes.calls, before + 1);

    // The parent's user is "system", so both the creation and the rename have to reach the system
    // collection; the lookup below reads only that one.
    auto system = db().createNewUserCollection ("Sys", record ("syc", "system"), {});
    EXPECT_TRUE (db().renameUserCollection (system, "Sys 2"));
    EXPECT_EQ (str ((*stored (system.collectionId(), true))["name"].get_string()), "Sys 2");
}

TEST_F (PanelCollectionTest, RefusedInsertLeavesNothingAndReportsFailure)
{
    auto existing = db().createNewUserCollection ("Keep", record ("p", StoreTestServer::userId), {});
    const auto documentsBefore = userCollections().count_documents ({});
    const auto before = changes.calls;

    // The three refused calls only store their results, and the checks follow once the fail point
    // is off again. A check that ended the test in between would leave the server refusing writes.
    setFailPoint ("alwaysOn");
    LogCapture log;
    auto created = db().createNewUserCollection ("Lost", record ("p", StoreTestServer::userId), {});
    const bool renamed = db().renameUserCollection (existing, "Other");
    const bool saved = db().saveUserCollection (existing, false, true);
    setFailPoint ("off");

    EXPECT_TRUE (created.collectionId().isEmpty());
    EXPECT_FALSE (renamed);
    EXPECT_FALSE (saved);
    EXPECT_TRUE (log.contains ("MarlDatabase::createNewUserCollection:\tMongo error while creating new user collection: "));
    EXPECT_TRUE (log.contains ("MarlDatabase::renameUserCollection:\tMongo error while renaming user collection: "));
    EXPECT_EQ (userCollections().count_documents ({}), documentsBefore);
    EXPECT_EQ (str ((*stored (existing.collectionId(), false))["name"].get_string()), "Keep");
    // Delivers anything still pending first, so that an announcement wrongly posted by the refused
    // rename would show up in the count.
    db().dispatchPendingMessages();
    EXPECT_EQ (changes.calls, before);

    // The same call that was refused above now succeeds, which shows that the fail point caused
    // the refusal and not the record.
    EXPECT_TRUE (db().saveUserCollection (existing, false, true));
}

TEST_F (PanelCollectionTest, DocumentWhoseLinkFailsIsRemovedAgain)
{
    // A section root whose child list is not a list: the $push is refused
    // after the insert went through.
    userCollections().update_one (make_document (kvp ("userLibId", "mongoRootCollection")),
                                  make_document (kvp ("$set", make_document (kvp ("children", "broken")))));
    // Counted after the root was damaged. The count includes the root itself, so an equal count
    // afterwards means that the inserted document was taken out again.
    const auto documentsBefore = userCollections().count_documents ({});

    auto created = db().createNewUserCollection ("Orphan", record ("p", StoreTestServer::userId), {});
    EXPECT_TRUE (created.collectionId().isEmpty());
    EXPECT_EQ (userCollections().count_documents ({}), documentsBefore) << "no unlinked document stays";
    EXPECT_EQ (userCollections().count_documents (make_document (kvp ("name", "Orphan"))), 0);
}

// With the client gone, failure shows in the return values alone: a collection without id from the
// creation, and false from the rename and the save.
TEST_F (PanelCollectionTest, WithoutConnectionNothingIsWritten)
{
    MarlDatabaseTestAccess::client (db()).reset();
    EXPECT_TRUE (db().createNewUserCollection ("X", record ("p", StoreTestServer::userId), {}).collectionId().isEmpty());
    EXPECT_FALSE (db().renameUserCollection (record ("p", StoreTestServer::userId), "Y"));
    EXPECT_FALSE (db().saveUserCollection (record ("p", StoreTestServer::userId), false, true));
}

TEST_F (PanelCollectionTest, SilentWhileTheMigrationRuns)
{
    // A migration step that holds the migration thread until released.
    juce::WaitableEvent entered, release;
    MarlDatabaseUpdater::registerStep (0, [&] (MarlDatabaseUpdater&, const juce::String&) {
        entered.signal();
        release.wait (10000);
        return false;
    });
    // A catalogue stored at version 0 (one without any version document is a
    // catalogue whose creation was cut short, which needs no migration).
    (**MarlDatabaseTestAccess::client (db()))["holtHarkwell_migrating"]["misc"].insert_one (make_document (kvp ("version", 0), kvp ("inprogress", false)).view());
    // The test keeps its own share of the updater, so it can still stop the thread while the
    // database lists it as a running migration.
    auto updater = std::make_shared<MarlDatabaseUpdater> (juce::StringArray { "holtHarkwell_migrating" }, **MarlDatabaseTestAccess::client (db()),
                                                          juce::StringArray { "sounds" }, db());
    MarlDatabaseTestAccess::databaseUpdaters (db()).add (updater);
    updater->startThread();
    ASSERT_TRUE (entered.wait (10000));

    auto created = db().createNewUserCollection ("Quiet", record ("p", StoreTestServer::userId), {});
    EXPECT_TRUE (created.collectionId().isNotEmpty());
    EXPECT_TRUE (db().renameUserCollection (created, "Still quiet"));
    db().dispatchPendingMessages();
    // Compared with zero and not with an earlier count: neither the creation, which is otherwise
    // announced at once, nor the rename may be heard.
    EXPECT_EQ (changes.calls, 0);
    EXPECT_EQ (str ((*stored (created.collectionId(), false))["name"].get_string()), "Still quiet");

    // The order matters: release the step, wait for the thread, and only then forget the updater.
    // The steps are registered for the class as a whole, so one left behind would refer to this
    // test's dead locals in a later migration.
    release.signal();
    updater->stopThread (10000);
    MarlDatabaseTestAccess::databaseUpdaters (db()).clear();
    MarlDatabaseUpdater::clearSteps();
}

/*
 * Exercises storing, finding and editing sounds against a real MongoDB server that the fixture
 * provides. Records enter a queue in memory, a flush turns them into upserts, and the tests then
 * read the result directly from the server or through the database's own lookups. A flush that
 * fails as a whole keeps the queue, while single records refused by the server are dropped and the
 * queue is emptied. Change messages are posted to separate broadcasters, so tests dispatch them
 * before counting. The two tests at the end need no server and build a database object of their
 * own.
 */
#include "StoreTestFixture.h"
#include <MarlDatabaseTestAccess.h>

#include <metadata/MarlMetadata.h>
#include <BatchThread.h>
#include "LogCapture.h"

#include <regex>
#include <set>
#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using harkwell::test::StoreTest;
using harkwell::test::StoreTestServer;

namespace
{
// Broadcasters hold a plain pointer to their listeners, so each test has to remove this local
// object before it goes out of scope.
struct CountingListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

// Edits address a field by its number in the metadata table, not by its name. Gives -1 for a field
// that the table does not list.
int fieldNumber (const juce::Identifier& field)
{
    for (const auto& entry : MarlMetadata::getAllFields())
        if (entry.identifier == field)
            return entry.id;
    return -1;
}
} // namespace

TEST_F (StoreTest, UpsertInsertsThenUpdatesByIdAndByPath)
{
    auto s = localSound ("u-1", "/lib/a.wav");
    s.setProperty (metadata::description, "first");
    db().addQueuedSound (s);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    ASSERT_EQ (sounds().count_documents ({}), 1);

    // Same id, new path: updated by id.
    auto byId = localSound ("u-1", "/lib/moved.wav");
    // This record carries no description. The one stored earlier must survive the update, which is
    // checked below.
    db().addQueuedSound (byId);
    // New id, same path as another stored sound: updated by path.
    db().addQueuedSound (localSound ("u-2", "/lib/b.wav"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    // Flushed separately, so that the record holding this path is already on the server when the
    // new id arrives.
    db().addQueuedSound (localSound ("u-3", "/lib/b.wav"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    // Four queued records end as two documents: u-1 was written twice under its id, and u-3 took
    // over the document of u-2 through the shared path.
    EXPECT_EQ (sounds().count_documents ({}), 2);
    auto first = sounds().find_one (make_document (kvp ("filePath", "/lib/moved.wav")));
    ASSERT_TRUE (first);
    EXPECT_EQ ((*first)["marlUUID"].get_string(), "u-1");
    EXPECT_EQ ((*first)["description"].get_string(), "first") << "an upsert keeps fields it does not set";
    EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", "u-3"), kvp ("filePath", "/lib/b.wav"))));
    EXPECT_EQ (db().getNumQueuedSounds(), 0);
}

TEST_F (StoreTest, UpsertMatchRules)
{
    // One document afterwards means that the incoming record updated the stored one; two mean that
    // it was inserted beside it.
    struct Case
    {
        const char* name;
        MarlSound stored;
        MarlSound incoming;
        int documentsAfter;
    };
    // Shares both id and path with the incoming record of its case, so neither match may cross
    // from one user to another.
    auto otherUser = localSound ("same", "/x.wav", "someoneElse");
    auto cloudStored = localSound ("c-1", "Cloud");
    auto cloudIncoming = localSound ("c-2", "Cloud");
    auto cachedStored = localSound ("k-1", "CloudCache", StoreTestServer::userId);
    // The id is the same but the user differs from the stored record. For a cached cloud sound
    // this must still be a match, unlike the case of the other user.
    auto cachedIncoming = localSound ("k-1", "CloudCache", "system");

    const Case cases[] = {
        { "same user same id", localSound ("same", "/x.wav"), localSound ("same", "/y.wav"), 1 },
        { "other user same id", otherUser, localSound ("same", "/x.wav"), 2 },
        { "cloud path never matches by path", cloudStored, cloudIncoming, 2 },
        { "signed-in user's cached cloud sound", cachedStored, cachedIncoming, 1 },
        { "another cached cloud sound never matches by path", cachedStored, localSound ("k-2", "CloudCache", StoreTestServer::userId), 2 },
    };

    for (const auto& c : cases)
    {
        // Each pair gets an empty database, because several cases reuse the same id and path and
        // would otherwise match each other's documents.
        server->useFreshDatabase();
        db().addQueuedSound (c.stored);
        ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName())) << c.name;
        db().addQueuedSound (c.incoming);
        ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName())) << c.name;
        EXPECT_EQ (sounds().count_documents ({}), c.documentsAfter) << c.name;
    }
}

TEST_F (StoreTest, QueueFlushesItselfPastItsThreshold)
{
    EXPECT_EQ (MarlDatabaseTestAccess::upsertFlushThreshold (db()), 10000);
    // The accessor returns a reference, so this assignment changes the limit that the database
    // itself uses.
    MarlDatabaseTestAccess::upsertFlushThreshold (db()) = 100; // the same rule, at a size a test can afford

    for (int i = 0; i < 100; ++i)
        db().addQueuedSound (localSound ("q-" + juce::String (i), "/q/" + juce::String (i) + ".wav"));
    // Reaching the limit is not enough: 100 records at a limit of 100 stay queued, and only the
    // next one sets off the flush.
    EXPECT_EQ (db().getNumQueuedSounds(), 100);
    EXPECT_EQ (sounds().count_documents ({}), 0);

    db().addQueuedSound (localSound ("q-last", "/q/last.wav"));
    EXPECT_EQ (db().getNumQueuedSounds(), 0);
    // The record that crossed the limit goes out with the others, hence 101 documents.
    EXPECT_EQ (sounds().count_documents ({}), 101);

    // Without a client the queue only grows.
    MarlDatabaseTestAccess::client (db()).reset();
    for (int i = 0; i < 150; ++i)
        db().addQueuedSound (localSound ("w-" + juce::String (i), "/w/" + juce::String (i) + ".wav"));
    EXPECT_EQ (db().getNumQueuedSounds(), 150);
}

TEST_F (StoreTest, FlushSkipsIncompleteRecordsAndEmptiesTheQueue)
{
    EXPECT_TRUE (db().flushToMongo (db().getCurrentDatabaseName())) << "an empty queue";

    // One record lacks the path and the other the id. An upsert matches by these two, so a record
    // without either of them is left out, yet the flush still counts as a success.
    MarlSound noPath;
    noPath.setProperty (metadata::uuid, "n-1");
    MarlSound noId;
    noId.setProperty (metadata::filePath, "/n.wav");
    db().addQueuedSound (noPath);
    db().addQueuedSound (noId);
    EXPECT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    EXPECT_EQ (db().getNumQueuedSounds(), 0);
    EXPECT_EQ (sounds().count_documents ({}), 0);
}

TEST_F (StoreTest, ARefusedRecordIsDroppedAndTheRestIsStored)
{
    // A unique file name makes the server refuse the second record of a name.
    mongocxx::options::index unique;
    unique.unique = true;
    // The file name is the last part of the path, so /d/1.wav and /other/1.wav collide here
    // although their paths differ.
    sounds().create_index (make_document (kvp ("filename", 1)), unique);

    db().addQueuedSound (localSound ("d-1", "/d/1.wav"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    // The refused record d-2 sits between two good ones, so the checks show that neither the
    // record before it nor the one after it is lost.
    db().addQueuedSound (localSound ("d-0", "/d/0.wav"));
    db().addQueuedSound (localSound ("d-2", "/other/1.wav"));
    db().addQueuedSound (localSound ("d-3", "/d/3.wav"));
    EXPECT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    EXPECT_EQ (db().getNumQueuedSounds(), 0);
    EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", "d-0"))));
    EXPECT_FALSE (sounds().find_one (make_document (kvp ("marlUUID", "d-2"))));
    EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", "d-3")))) << "records after the refused one are stored";

    // A later flush is not held up.
    db().addQueuedSound (localSound ("d-4", "/d/4.wav"));
    EXPECT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", "d-4"))));

    // The flush's own report names what it dropped; the queue goes all the same.
    db().addQueuedSound (localSound ("d-5", "/other/3.wav"));
    db().addQueuedSound (localSound ("d-6", "/d/6.wav"));
    // The plain flush gives only true or false. This form separates two questions: whether the
    // queue was sent, and whether every record in it was accepted. Here d-5 is refused because d-3
    // already holds the name 3.wav.
    const auto partial = db().flushQueue (db().getCurrentDatabaseName());
    EXPECT_TRUE (partial.written);
    EXPECT_EQ (partial.refusedIds, juce::StringArray { "d-5" });
    EXPECT_FALSE (partial.isComplete());
    EXPECT_EQ (db().getNumQueuedSounds(), 0);
    EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", "d-6"))));
    db().addQueuedSound (localSound ("d-7", "/d/7.wav"));
    EXPECT_TRUE (db().flushQueue (db().getCurrentDatabaseName()).isComplete());
}

TEST_F (StoreTest, TextThatIsNotUtf8InAListIsStoredAndAFieldNameThatIsNotFailsTheFlush)
{
    // A lone surrogate: juce::String keeps it as three bytes that are not
    // UTF-8. Lists are stored with their texts' own bytes; scalar texts are
    // repaired. A field name such as this is refused by the driver before
    // anything is sent, and the flush fails with the queue kept.
    const auto surrogate = juce::String::charToString (0xd800);
    juce::Array<juce::var> files { "/b/1.L" + surrogate + ".wav", "/b/1.R.wav" };
    auto listed = localSound ("b-1", "/b/1.wav");
    listed.setProperty (metadata::multimono, 1);
    listed.setProperty (metadata::multimonoFiles, files);
    listed.setProperty (metadata::userLib, juce::Array<juce::var> { "col" + surrogate });
    listed.setProperty (metadata::description, "take" + surrogate);
    db().addQueuedSound (listed);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    const auto stored = sounds().find_one (make_document (kvp ("marlUUID", "b-1")));
    ASSERT_TRUE (stored);
    // The surrogate 0xd800 becomes the bytes ed a0 80, and they have to come back from the list
    // unchanged.
    EXPECT_EQ (strings ((*stored)["multimonoFiles"]), (std::vector<std::string> { "/b/1.L\xed\xa0\x80.wav", "/b/1.R.wav" }));
    EXPECT_EQ (strings ((*stored)["userLib"]), (std::vector<std::string> { "col\xed\xa0\x80" }));
    // In a scalar text the same three bytes turn into a single question mark.
    EXPECT_EQ ((*stored)["description"].get_string(), "take?");

    harkwell::test::LogCapture log;
    auto named = localSound ("b-2", "/b/2.wav");
    named.setProperty (juce::Identifier ("field" + surrogate), "x");
    db().addQueuedSound (named);
    // This record is valid, but it shares the flush with the bad one. Since nothing is sent, it
    // has to wait in the queue as well, which gives the two queued records below.
    db().addQueuedSound (localSound ("b-3", "/b/3.wav"));
    EXPECT_FALSE (db().flushToMongo (db().getCurrentDatabaseName()));
    EXPECT_TRUE (log.contains ("Failed to flush queued docs to Mongo: invalid argument for update")) << log.text();
    EXPECT_EQ (db().getNumQueuedSounds(), 2);
    EXPECT_EQ (sounds().count_documents ({}), 1);
}

TEST_F (StoreTest, ALargeQueueGoesOutInPartsWithRefusedRecordsDroppedWhereverTheyAre)
{
    // The queue goes out in several bulk writes, growing to the largest
    // (here 250, 1,000, 4,000 and the rest): records refused in a later part
    // are dropped there, and every other record of every part is stored.
    mongocxx::options::index unique;
    unique.unique = true;
    sounds().create_index (make_document (kvp ("filename", 1)), unique);

    // The parts cover records 0 to 249, 250 to 1249, 1250 to 5249 and 5250 to 5599; the last holds
    // the remaining 350.
    constexpr int count = 5600;
    // Record 1000 falls in the second part, 1500 and 2499 in the third, 5251 and 5599 in the last.
    // Each borrows the file name of the record 990 places earlier: 1000 asks for 10.wav, which the
    // first part has stored by then, while 2499 collides with 1509 inside its own part.
    const std::set<int> refused { 1000, 1500, 2499, 5251, 5599 };
    for (int i = 0; i < count; ++i)
        db().addQueuedSound (localSound ("p-" + juce::String (i), refused.count (i) > 0 ? "/other/" + juce::String (i - 990) + ".wav"
                                                                                        : "/p/" + juce::String (i) + ".wav"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    EXPECT_EQ (db().getNumQueuedSounds(), 0);
    EXPECT_EQ (sounds().count_documents ({}), count - (int64_t) refused.size());
    for (int i : refused)
        EXPECT_FALSE (sounds().find_one (make_document (kvp ("marlUUID", ("p-" + juce::String (i)).toStdString())))) << i;
    // The samples are the first and last records of the parts and the direct neighbours of the
    // refused ones, where a slip by one in the bookkeeping would show.
    for (int i : { 0, 249, 250, 999, 1001, 1249, 1250, 1499, 1501, 2498, 5249, 5250, 5252, 5598 })
        EXPECT_TRUE (sounds().find_one (make_document (kvp ("marlUUID", ("p-" + juce::String (i)).toStdString())))) << i;
}

TEST_F (StoreTest, AQueueFlushedInPiecesStoresWhatUpsertsOneAtATimeStore)
{
    // A large queue goes out in several bulk writes of different sizes; a
    // record later in the queue may update one stored by an earlier piece (by
    // id, by path) or by its own piece. The same queue flushed one record at a
    // time into a second database must leave the same documents, in the same
    // order (only the server's _ids differ).
    std::vector<MarlSound> queue;
    for (int i = 0; i < 5600; ++i)
    {
        auto s = localSound ("q-" + juce::String (i), "/q/" + juce::String (i) + ".wav");
        s.setProperty (metadata::description, "take " + juce::String (i));
        s.setProperty (metadata::userLib, juce::Array<juce::var> { "c-" + juce::String (i % 3) });
        queue.push_back (s);
        // rewrites of records stored just before, a few pieces before, and
        // in the same piece, around every place where a piece may end
        for (int rewritten : { 0, 249, 250, 251, 999, 1000, 1249, 1250, 2249, 2250, 5200, 5249, 5250 })
            if (i == rewritten + 1 || i == rewritten + 300)
            {
                // Moves an existing record to a new path. For 249 this happens at 250, just across
                // the end of the first part, and again at 549.
                auto byId = localSound ("q-" + juce::String (rewritten), "/q/moved-" + juce::String (rewritten) + ".wav");
                byId.setProperty (metadata::description, "again " + juce::String (i));
                byId.setProperty (metadata::userLib, juce::Array<juce::var> { "c-x" });
                queue.push_back (byId);
                // One step after the rewritten record, this path has just been given up by the
                // move above, so the record is inserted as new. In the round 300 steps later the
                // path still belongs to the previous record, whose document is updated instead.
                auto byPath = localSound ("r-" + juce::String (i), "/q/" + juce::String (i - 1) + ".wav");
                byPath.setProperty (metadata::description, "same file " + juce::String (i));
                queue.push_back (byPath);
            }
    }

    // The queue holds 5,652 records, the 5,600 plain ones and 52 rewrites. That is below the limit
    // of 10,000, so nothing goes out before the explicit flush.
    for (const auto& s : queue)
        db().addQueuedSound (s);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    auto plainDatabase = (**MarlDatabaseTestAccess::client (db())).database ("holtHarkwell_plain");
    // With a flush after every record, each upsert sees the finished result of all earlier ones.
    // That makes this database the reference for the order of effects.
    for (const auto& s : queue)
    {
        db().addQueuedSound (s);
        ASSERT_TRUE (db().flushToMongo (plainDatabase));
    }

    // The server gives each inserted document its own _id, so that part is cut from the JSON text
    // before comparing. Everything else, including the order of the fields, has to be equal.
    const auto withoutId = [] (const bsoncxx::document::value& d) {
        static const std::regex id (R"("_id" : \{ "\$oid" : "[0-9a-f]+" \}, )");
        return std::regex_replace (bsoncxx::to_json (d.view()), id, "");
    };
    const auto pieces = find (sounds());
    const auto plain = find (plainDatabase["sounds"]);
    ASSERT_EQ (pieces.size(), plain.size());
    EXPECT_GT (pieces.size(), 5600u) << "the rewrites by id left paths that later records took";
    // Compares position by position, so a different insertion order fails too. The assertion stops
    // at the first difference instead of reporting thousands that follow from it.
    for (size_t i = 0; i < pieces.size(); ++i)
        ASSERT_EQ (withoutId (pieces[i]), withoutId (plain[i])) << "document " << i;
}

TEST_F (StoreTest, AFailedFlushReportsFailureAndKeepsTheQueue)
{
    db().addQueuedSound (localSound ("f-1", "/f/1.wav"));
    // Creating the client does not connect yet; the failure comes with the first operation. The
    // short timeouts keep each failing flush to a fraction of a second instead of the driver's
    // much longer default.
    mongocxx::client unreachable (mongocxx::uri ("mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=300&connectTimeoutMS=300"));
    auto nowhere = unreachable.database ("holtHarkwell_x");
    EXPECT_FALSE (db().flushToMongo (nowhere));
    EXPECT_EQ (db().getNumQueuedSounds(), 1);
    const auto failed = db().flushQueue (nowhere);
    EXPECT_FALSE (failed.written);
    EXPECT_FALSE (failed.isComplete());
    EXPECT_EQ (db().getNumQueuedSounds(), 1);

    // The same queued record now reaches the working server, so the two failed flushes kept it
    // intact and not merely counted.
    EXPECT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    EXPECT_EQ (sounds().count_documents ({}), 1);

    db().addQueuedSound (localSound ("f-2", "/f/2.wav"));
    MarlDatabaseTestAccess::client (db()).reset();
    EXPECT_FALSE (db().flushToMongo (db().getCurrentDatabaseName())) << "no client: nothing written";
    EXPECT_EQ (db().getNumQueuedSounds(), 1);
}

TEST_F (StoreTest, Lookups)
{
    auto mine = localSound ("l-1", "/l/1.wav");
    mine.setProperty (metadata::userLib, juce::Array<juce::var> { "colA" });
    db().addQueuedSound (mine);
    db().addQueuedSound (localSound ("l-2", "/l/2.wav", "system"));
    db().addQueuedSound (localSound ("l-3", "/l/3.wav", "otherUser"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    // A lookup that finds nothing returns a sound without properties instead of an error, which is
    // why the misses below count properties.
    EXPECT_EQ (db().findDocument ("l-1", {}).getProperty (metadata::filePath).toString(), "/l/1.wav");
    // The id is unknown, so the path decides, and it finds a record that belongs to another user
    // than the signed-in one.
    EXPECT_EQ (db().findDocument ("nope", "/l/2.wav").getProperty (metadata::uuid).toString(), "l-2");
    EXPECT_EQ (db().findDocument ("nope", "Cloud").getMetadataTree().getNumProperties(), 0);

    EXPECT_EQ (db().findUserDocumentById ("l-1", {}).getProperty (metadata::uuid).toString(), "l-1");
    EXPECT_EQ (db().findUserDocumentById ("l-2", {}).getProperty (metadata::uuid).toString(), "l-2") << "system sounds";
    EXPECT_EQ (db().findUserDocumentById ("l-3", {}).getMetadataTree().getNumProperties(), 0) << "another user's sound";
    // With a collection id given, the sound must also be a member of that collection: l-1 is in
    // colA and is not found through colB.
    EXPECT_EQ (db().findUserDocumentById ("l-1", "colA").getProperty (metadata::uuid).toString(), "l-1");
    EXPECT_EQ (db().findUserDocumentById ("l-1", "colB").getMetadataTree().getNumProperties(), 0);
}

TEST_F (StoreTest, LookupErrorsAreCaughtOnWorkerThreads)
{
    // A client taken from a pool returns to it when released, so the pool has to outlive its use.
    // The working client is put back at the end of the test, while this pool still exists.
    mongocxx::pool unreachable (mongocxx::uri ("mongodb://127.0.0.1:1/?serverSelectionTimeoutMS=300&connectTimeoutMS=300"));
    auto working = std::move (MarlDatabaseTestAccess::client (db()));
    MarlDatabaseTestAccess::client (db()) = unreachable.acquire();

    MarlSound byPath, byId;
    // An exception that leaves a thread's function ends the whole process. Both lookups must
    // therefore deal with the driver's error themselves and return empty sounds.
    std::thread worker ([&] {
        byPath = db().findDocument ("x", "/x.wav");
        byId = db().findUserDocumentById ("x", {});
    });
    worker.join();
    EXPECT_EQ (byPath.getMetadataTree().getNumProperties(), 0);
    EXPECT_EQ (byId.getMetadataTree().getNumProperties(), 0);

    MarlDatabaseTestAccess::client (db()) = std::move (working);
}

TEST_F (StoreTest, RecountCountsAndNotifies)
{
    db().addQueuedSound (localSound ("r-1", "/r/1.wav"));
    db().addQueuedSound (localSound ("r-2", "/r/2.wav"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    CountingListener listener;
    db().getCountBroadcaster().addChangeListener (&listener);
    db().recountSounds();
    // The count is announced through a posted message, so it has to be dispatched while the
    // listener is still attached.
    db().getCountBroadcaster().dispatchPendingMessages();
    db().getCountBroadcaster().removeChangeListener (&listener);
    EXPECT_EQ (db().getNumSounds(), 2);
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (StoreTest, ABurstOfRecountStartsCountsOnce)
{
    db().addQueuedSound (localSound ("b-1", "/b/1.wav"));
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    CountingListener listener;
    db().getCountBroadcaster().addChangeListener (&listener);
    // Taken before the first trigger, so that the limit of three seconds below covers the whole
    // wait.
    const auto started = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 10; ++i)
        MarlDatabaseTestAccess::numFilesRecountTimer (db()).trigger (500);
    // Half of the delay has passed here, so a timer that fired at once on the first trigger would
    // already have been counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    EXPECT_EQ (listener.calls, 0) << "not before 500 ms";
    // Runs the message loop in short slices and stops at the first announcement, which keeps the
    // test quick on a fast machine and tolerant on a slow one.
    while (listener.calls == 0 && juce::Time::getMillisecondCounter() - started < 3000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Leaves time for a second announcement to arrive; without it, ten triggers causing several
    // counts could go unnoticed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    db().getCountBroadcaster().removeChangeListener (&listener);

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (db().getNumSounds(), 1);
}

TEST_F (StoreTest, EditingAFieldStoresItsTwinAndDerivedFields)
{
    auto s = localSound ("e-1", "/e/1.wav");
    // Stored as a number from the start, so the type check after the edit can tell whether an edit
    // turns it into text.
    s.setProperty (metadata::dirty, 0);
    db().addQueuedSound (s);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    CountingListener listener;
    db().getMetadataBroadcaster().addChangeListener (&listener);

    auto record = db().findDocument ("e-1", {});
    // A single edit changes several stored fields: the text itself, its lower-case twin for
    // searching, the dirty mark and the searchable entry.
    EXPECT_TRUE (db().updateMetadataField (record, fieldNumber (metadata::description), "Big Door Slam", false));
    auto doc = sounds().find_one (make_document (kvp ("marlUUID", "e-1")));
    ASSERT_TRUE (doc);
    EXPECT_EQ ((*doc)["description"].get_string(), "Big Door Slam");
    EXPECT_EQ ((*doc)["description_normalized"].get_string(), "big door slam");
    EXPECT_EQ ((*doc)["dirty"].type(), bsoncxx::type::k_int32) << "dirty keeps one type";
    EXPECT_EQ ((*doc)["dirty"].get_int32(), 1);
    EXPECT_TRUE ((*doc)["searchable"]);

    EXPECT_TRUE (db().updateMetadataField (record, fieldNumber (metadata::releaseDate), "2020", false));
    doc = sounds().find_one (make_document (kvp ("marlUUID", "e-1")));
    // Not every field has a normalized twin, and an edit must not create one where none belongs.
    EXPECT_FALSE ((*doc)["releaseDate_normalized"]);

    // The write-back reset stores the clean state but not the field itself.
    EXPECT_TRUE (db().updateMetadataField (record, fieldNumber (metadata::dirty), "0", true));
    // The value was passed as the text "0", but it has to be stored as a 32-bit integer like the
    // mark it replaces.
    doc = sounds().find_one (make_document (kvp ("marlUUID", "e-1")));
    EXPECT_EQ ((*doc)["dirty"].get_int32(), 0);

    db().getMetadataBroadcaster().dispatchPendingMessages();
    // Posted change messages are merged while one is pending, so three edits may arrive as a
    // single call; only the lower bound is certain.
    EXPECT_GE (listener.calls, 1);
    listener.calls = 0;

    // An edit that matches no stored document reports failure and tells nobody.
    auto stranger = localSound ("e-1", "/e/1.wav", "someoneElse");
    // Id and path both equal those of the stored sound, so the user alone prevents the match.
    EXPECT_FALSE (db().updateMetadataField (stranger, fieldNumber (metadata::description), "Changed", false));
    db().getMetadataBroadcaster().dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (juce::String ((*sounds().find_one (make_document (kvp ("marlUUID", "e-1"))))["description"].get_string().data()), "Big Door Slam");

    // A cloud sound is never edited.
    auto cloud = localSound ("e-2", "Cloud");
    EXPECT_FALSE (db().updateMetadataField (cloud, fieldNumber (metadata::description), "x", false));
    // The refusal also leaves the record in memory alone: its description was never set and stays
    // void.
    EXPECT_TRUE (cloud.getProperty (metadata::description).isVoid());

    db().getMetadataBroadcaster().removeChangeListener (&listener);
}

TEST_F (StoreTest, PopularityAndColourTag)
{
    db().addQueuedSound (localSound ("p-1", "/p/1.wav"));
    auto cloud = localSound ("p-2", "CloudCache");
    cloud.setProperty (metadata::userFlagIndex, 5);
    db().addQueuedSound (cloud);
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    // The highest value only ever rises here, while the document keeps the latest one: after 7 and
    // then 3 the maximum is 7 and the stored text is "3". The call with an empty id must not
    // count, or the maximum would be 99.
    db().setPopularity ("p-1", 7);
    db().setPopularity ("p-1", 3);
    db().setPopularity ("", 99);
    EXPECT_EQ (db().getHighestPopularity(), 7);
    EXPECT_EQ ((*sounds().find_one (make_document (kvp ("marlUUID", "p-1"))))["popularityLocal"].get_string(), "3");

    EXPECT_EQ (db().getUserFlagIndex (nullptr), -1);
    auto local = localSound ("p-1", "/p/1.wav");
    EXPECT_EQ (db().getUserFlagIndex (&local), -1);
    // Built anew without a flag, so the 5 can only come from the stored document.
    auto cloudRecord = localSound ("p-2", "CloudCache");
    EXPECT_EQ (db().getUserFlagIndex (&cloudRecord), 5);
}

// Access level 1 forbids editing and level 4 allows it. A sound in several collections can be
// edited only if none of those passed in forbids it.
TEST (StoreEdits, EditPermission)
{
    juce::MessageManager::getInstance();
    MarlDatabase db;
    MarlDatabaseTestAccess::processSweep (db).marker = "store-tests-sweep-nothing-" + juce::Uuid().toString();

    auto s = StoreTest::localSound ("c-1", "/c.wav");
    s.setProperty (metadata::userLib, juce::Array<juce::var> { "readOnly", "mine" });
    CollectionInfo readOnly;
    readOnly.setCollectionId ("readOnly");
    readOnly.setAccess (1);
    CollectionInfo mine;
    mine.setCollectionId ("mine");
    mine.setAccess (4);

    EXPECT_FALSE (db.canEditMetadata ({ &s }, { mine, readOnly }));
    // The sound is still a member of the read-only collection, but that one is not in the list
    // passed here and so does not block the edit. With no sounds at all there is nothing to
    // forbid, and the next check allows it.
    EXPECT_TRUE (db.canEditMetadata ({ &s }, { mine }));
    EXPECT_TRUE (db.canEditMetadata ({}, { readOnly }));
}

TEST (StoreEdits, StartingABatchTellsListenersFirstThenStartsTheThread)
{
    juce::MessageManager::getInstance();
    MarlDatabase db;
    MarlDatabaseTestAccess::processSweep (db).marker = "store-tests-sweep-nothing-" + juce::Uuid().toString();

    // Looks at the database from inside the callback, the only moment at which the order of
    // telling and starting can be seen.
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            threadExistedWhenCalled = MarlDatabaseTestAccess::batchOperation (*db) != nullptr;
            ++calls;
        }
        MarlDatabase* db = nullptr;
        int calls = 0;
        // Starts as true, so the test also fails if the callback never runs.
        bool threadExistedWhenCalled = true;
    } listener;
    listener.db = &db;
    db.getBatchBroadcaster().addChangeListener (&listener);

    juce::SparseSet<int> rows;
    // The end of a range is exclusive: 2 to 5 selects rows 2, 3 and 4, which gives the size of
    // three checked below.
    rows.addRange ({ 2, 5 });
    db.startBatchThread (rows, 3, nullptr, "relink", nullptr);
    // Nothing is dispatched in between, so the call must have come from within the start itself.
    EXPECT_EQ (listener.calls, 1) << "synchronously";
    EXPECT_FALSE (listener.threadExistedWhenCalled);

    auto* thread = MarlDatabaseTestAccess::batchOperation (db);
    ASSERT_NE (thread, nullptr);
    EXPECT_EQ (thread->getThreadName(), "MarlBatchThread");
    EXPECT_EQ (thread->operation, 3);
    EXPECT_EQ (thread->text, "relink");
    EXPECT_EQ (thread->rows.size(), 3);
    EXPECT_EQ (thread->database, &db);
    // Gives the thread up to two seconds to finish, since it holds a pointer to the database,
    // which is destroyed at the end of this test.
    thread->waitForThreadToExit (2000);
    db.getBatchBroadcaster().removeChangeListener (&listener);
}

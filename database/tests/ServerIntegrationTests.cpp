// Against the real server executable of the build, started by the code under
// test in a temporary application-data folder: start-up from an empty server
// to ready, adoption, catalogue creation and indexes, failure routing, bulk
// jobs and their survival across a restart of the database object.

#include "DatabaseTestSupport.h"
#include <MarlDatabaseTestAccess.h>
#include "DatabaseThreadJobManager.h"
#include "MarlDatabaseUpdater.h"

#include <gtest/gtest.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using namespace harkwell::test;

namespace
{
/** A bundle with the real server and a database object on ports of its
        own (free when the fixture is made), signed in as userA. Destruction
        stops the server it started. */
struct ServerFixture
{
    // The tests also rely on the ports that follow this one: when a foreign server sits on port,
    // the database is expected on port + 1.
    ServerFixture() : port (freeTestPorts (4))
    {
        available = bundle.installRealServer();
        db = makeDatabase();
    }

    ~ServerFixture()
    {
        // This body runs before the members are destroyed, so the servers end while bundle,
        // declared first and destroyed last, still exists. second is null in tests that need one
        // object. Several tests have already shut a database down themselves, so shutDown must
        // cope with being called twice on the same object.
        for (auto& d : { &db, &second })
            if (*d != nullptr)
                shutDown (**d);
    }

    std::unique_ptr<MarlDatabase> makeDatabase (const juce::String& user = "userA")
    {
        auto d = std::make_unique<MarlDatabase>();
        useTestPorts (*d, port);
        MarlDatabaseTestAccess::account (*d).getStatus = [] { return MarlDatabase::signedInStatus; };
        // The user id is copied into the lambda because the hook is called long after this
        // function has returned.
        MarlDatabaseTestAccess::account (*d).getUserId = [user] { return user; };
        return d;
    }

    mongocxx::database catalogue (MarlDatabase& d)
    {
        // The first star unwraps the optional, the second the pool entry inside it, so start-up
        // must have given the object a client before this is called. The returned handle works
        // through that client; after a restart, fetch a new one from the new object instead of
        // keeping the old.
        return (**MarlDatabaseTestAccess::client (d))[d.getCurrentDatabaseName().toStdString()];
    }

    ScopedBundle bundle;
    int port;
    bool available = false;
    std::unique_ptr<MarlDatabase> db;
    std::unique_ptr<MarlDatabase> second;
};

std::vector<std::string> indexNames (mongocxx::collection& c)
{
    std::vector<std::string> names;
    for (const auto& idx : c.list_indexes())
        names.emplace_back (idx["name"].get_string());
    // The server lists indexes in its own order. Sorting lets the tests compare with a fixed list,
    // which must then be written in byte order.
    std::sort (names.begin(), names.end());
    return names;
}

void insertSounds (mongocxx::collection& sounds, int count, bsoncxx::document::view extra)
{
    std::vector<bsoncxx::document::value> docs;
    for (int i = 0; i < count; ++i)
    {
        bsoncxx::builder::basic::document d;
        // The catalogue has a unique index on marlUUID and userId, and the userId is the same
        // throughout. The counter alone would clash when a test calls this twice, since both
        // batches start at "s0-"; the fresh object id keeps them apart.
        d.append (kvp ("marlUUID", "s" + std::to_string (i) + "-" + bsoncxx::oid().to_string()), kvp ("userId", "userA"));
        for (const auto& e : extra)
            d.append (kvp (std::string (e.key()), e));
        docs.push_back (d.extract());
    }
    // Pass a count of at least 1: the driver rejects an insert of an empty list.
    sounds.insert_many (docs);
}

bool waitForJobs (MarlDatabase& db, int timeoutMs = 60000)
{
    // Messages are pumped while waiting, so timers and callbacks keep running. An empty queue
    // means that the jobs have left the pool, not that their finish callbacks have been delivered;
    // tests that need those pump messages once more afterwards.
    return pumpMessagesUntil ([&db] { return MarlDatabaseTestAccess::bulkJobQueue (db).getNumJobs() == 0; }, timeoutMs);
}
} // namespace

// GTEST_FAIL returns from the enclosing function, so this must stand directly in a test body,
// before the first use of the server. A build without the server counts as a failure, not as a
// skipped test.
#define REQUIRE_SERVER(f) \
    if (! (f).available)  \
        GTEST_FAIL() << "the build has no server executable (mongod in the bundle)";

TEST (ServerIntegration, StartUpFromAnEmptyServerToReady)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    // Made before start-up runs, because the state changes looked for below are logged during it.
    LogCapture log;
    auto& db = *f.db;

    EXPECT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted) << log.text();
    EXPECT_TRUE (db.isReady());
    EXPECT_TRUE (db.isDaemonRunning());
    EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (db).load(), f.port);
    EXPECT_TRUE (log.contains ("Database initialization complete!"));
    EXPECT_TRUE (log.contains ("entered [initStateWaitingForDatabaseToBecomeAvailable]"));

    // A first catalogue database, current, with its display name and version.
    ASSERT_EQ (MarlDatabaseTestAccess::databaseNames (db).size(), 1);
    EXPECT_TRUE (MarlDatabaseTestAccess::databaseNames (db)[0].startsWith ("holtHarkwell_"));
    // The prefix "holtHarkwell_" has 13 characters, so 32 more must follow it, 45 in total.
    EXPECT_EQ (MarlDatabaseTestAccess::databaseNames (db)[0].length(), 13 + 32);
    EXPECT_EQ (db.getCurrentDatabaseName(), MarlDatabaseTestAccess::databaseNames (db)[0]);
    EXPECT_EQ (MarlDatabaseTestAccess::databaseDisplayNames (db), juce::StringArray { "LocalDatabase" });

    auto cat = f.catalogue (db);
    auto misc = cat["misc"];
    // The misc collection holds documents of several kinds, such as the name and the search
    // history, so the version document is found by having the field at all.
    auto version = misc.find_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
    ASSERT_TRUE (version.has_value());
    EXPECT_EQ ((*version)["version"].get_int32(), 14);
    EXPECT_FALSE ((*version)["inprogress"].get_bool());
    EXPECT_EQ (misc.count_documents (make_document (kvp ("key", "name"))), 1);

    auto collections = cat.list_collection_names();
    // The last name is built from the signed-in user's id, which the fixture sets to userA.
    for (auto name : { "system", "dbOpsQueue", "misc", "sounds", "userA_user" })
        EXPECT_NE (std::find (collections.begin(), collections.end(), name), collections.end()) << name;

    // Indexes, and asking for them again changes nothing.
    auto sounds = cat["sounds"];
    // In byte order, as indexNames sorts: capital T comes before the underscore, so
    // "searchableTokens_1" precedes "searchable_text", and "marlUUID_-1" precedes the longer name
    // that begins with it.
    const std::vector<std::string> expected { "_id_", "category_-1", "collectionsToSync_-1", "filePath_1", "marlUUID_-1",
                                              "marlUUID_-1_userId_-1", "searchableTokens_1", "searchable_text", "soundID_-1", "userId_-1", "userLib_-1" };
    EXPECT_EQ (indexNames (sounds), expected);
    auto system = cat["system"];
    EXPECT_EQ (indexNames (system), (std::vector<std::string> { "_id_", "syncState_-1" }));
    // Start-up has already made these indexes. The second request must be accepted by the server
    // without a failure being recorded, because the same calls meet existing collections at later
    // starts.
    db.ensureSoundsCollectionIndexes (cat, "sounds");
    db.ensureUserCollectionIndexes (cat, "system");
    EXPECT_EQ (indexNames (sounds), expected);
    EXPECT_FALSE (MarlDatabaseTestAccess::lastOperationFailed (db));

    // The unique index: one sound per id and user.
    sounds.insert_one (make_document (kvp ("marlUUID", "dup"), kvp ("userId", "u1")).view());
    sounds.insert_one (make_document (kvp ("marlUUID", "dup"), kvp ("userId", "u2")).view());
    try
    {
        sounds.insert_one (make_document (kvp ("marlUUID", "dup"), kvp ("userId", "u1")).view());
        ADD_FAILURE() << "duplicate accepted";
    }
    catch (const mongocxx::exception& e)
    {
        // 11000 is MongoDB's duplicate key error; another code would mean that the insert failed
        // for a different reason.
        EXPECT_EQ (e.code().value(), 11000);
    }

    EXPECT_TRUE (db.getMongodVersionString().startsWith ("mongod: "));
    EXPECT_NE (db.getMongodVersionString(), "mongod: unknown");

    // Shut down here rather than left to the fixture, so that the state afterwards can be checked.
    shutDown (db);
    EXPECT_FALSE (db.isDaemonRunning());
    EXPECT_FALSE (db.isStoreBusy());
}

TEST (ServerIntegration, AdoptsARunningServerAndQuittingStopsIt)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    // This object launches the server and stays alive, so the server is still running on the
    // shared port when the second object looks for one.
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    // A stored search history: split at "|" outside double quotes, empty
    // pieces kept.
    f.catalogue (*f.db)["misc"].insert_one (make_document (kvp ("key", "searchHistory"), kvp ("value", "rain||\"door|slam\"|wind")).view());

    // Made after the first start-up, so the messages found below come from the second object.
    LogCapture log;
    f.second = f.makeDatabase();
    auto& adopter = *f.second;
    adopter.beginInitialization();
    adopter.timerTick(); // probe, adopt, state 3 and 4 in one tick
    // The comparison relies on the states being numbered in start-up order: one tick may get
    // further than this state, but not stop short of it.
    EXPECT_GE (adopter.getInitState(), MarlDatabase::initStateUpdatingDatabase) << log.text();
    EXPECT_TRUE (log.contains ("...using existing Mongod service found at port: " + juce::String (f.port)));
    // This asks for a child process of the object's own. The adopter uses a server that it did not
    // launch, so the answer stays false although a server is running.
    EXPECT_FALSE (adopter.isDaemonRunning());
    EXPECT_EQ (runStartup (adopter, 30000), MarlDatabase::initStateCompleted);
    EXPECT_EQ (adopter.getCurrentDatabaseName(), f.db->getCurrentDatabaseName());
    // The double quotes stay part of the piece, and the gap between the two bars gives the empty
    // second entry.
    EXPECT_EQ (adopter.getSearchHistory(), (juce::StringArray { "rain", "", "\"door|slam\"", "wind" }));

    // Quitting sweeps stray servers of the product, the adopted one included.
    // Waited for without running messages: the first object's own timers
    // (its debounced recount) would ask the stopped server and hold the
    // message thread until the driver gives up selecting it.
    adopter.aboutToQuit();
    EXPECT_TRUE (MarlDatabaseTestAccess::mongodProcess (*f.db).waitForEnd (10000));
}

TEST (ServerIntegration, RejectsAServerOfAnotherProductAndLaunchesOnTheNextPort)
{
    // The fixture comes first so that its port is known when the foreign server is started on
    // exactly that port.
    ServerFixture f;
    REQUIRE_SERVER (f);
    TemporaryFolder foreign; // no product name in its path
    const auto foreignData = foreign.get().getChildFile ("data");
    foreignData.createDirectory();
    juce::ChildProcess other;
    // The stream flags are 0, so the output of the child is not piped; nobody here would read it,
    // and a full pipe would stall the server.
    ASSERT_TRUE (other.start (juce::StringArray { realServerExecutable().getFullPathName(), "--dbpath", foreignData.getFullPathName(), "--port",
                                                  juce::String (f.port), "--bind_ip", "127.0.0.1", "--logpath", foreign.get().getChildFile ("log").getFullPathName() },
                              0));
    LogCapture log;
    // Wait until the foreign server answers.
    pumpMessagesUntil ([&f] {
        try
        {
            // The short selection limit keeps a failed attempt brief, so the condition is soon
            // tried again. A ping is needed because a started process does not yet answer, and
            // start-up has to meet a server that can tell its data path.
            mongocxx::client c (mongocxx::uri ("mongodb://127.0.0.1:" + std::to_string (f.port) + "/?serverSelectionTimeoutMS=200"));
            c["admin"].run_command (make_document (kvp ("ping", 1)));
            return true;
        }
        catch (const mongocxx::exception&)
        {
            return false;
        }
    },
                       10000);

    EXPECT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted) << log.text();
    EXPECT_TRUE (log.contains ("Error!  Mongod service at port: " + juce::String (f.port) + " does not belong to Harkwell! dbPath: " + foreignData.getFullPathName())) << log.text();
    // The refused port is remembered as failed, which makes the launch move on: with the foreign
    // server on f.port, the own one must be on f.port + 1.
    EXPECT_TRUE (f.db->isPortFailed (f.port));
    EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (*f.db).load(), f.port + 1);
    EXPECT_TRUE (f.db->isDaemonRunning());
    // The fixture knows nothing of this process, so the test ends it and waits for that before the
    // folder holding its data goes out of scope.
    other.kill();
    pumpMessagesUntil ([&other] { return ! other.isRunning(); }, 5000);
}

// The version written here, 15, is one above the 14 that this program stores. The first catalogue
// remains at 14 and would pass by itself, so start-up fails only if the check goes on to the
// second.
TEST (ServerIntegration, NewerCatalogueInAnyDatabaseStopsStartUp)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    // A second catalogue written by a newer program, listed after the first.
    (**MarlDatabaseTestAccess::client (*f.db))["holtHarkwell_zzzz"]["misc"].insert_one (make_document (kvp ("version", 15), kvp ("inprogress", false)).view());
    // The first server must be gone before the second object starts, so that the second goes
    // through a complete start-up of its own on the same data.
    shutDown (*f.db);

    LogCapture log;
    f.second = f.makeDatabase();
    EXPECT_EQ (runStartup (*f.second, 60000), MarlDatabase::initStateFailed);
    EXPECT_TRUE (log.contains ("Tried to open older harkwell version on a newer database version."));
}

TEST (ServerIntegration, OlderCatalogueIsMigratedByTheRegisteredSteps)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    // The name is copied because it selects the catalogue whose stored version is set back from 14
    // to 13.
    const auto name = f.db->getCurrentDatabaseName();
    (**MarlDatabaseTestAccess::client (*f.db))[name.toStdString()]["misc"].update_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))),
                                                                                       make_document (kvp ("$set", make_document (kvp ("version", std::int64_t { 13 })))));
    shutDown (*f.db);

    // Without a step from 13 the migration fails and start-up with it.
    MarlDatabaseUpdater::clearSteps();
    f.second = f.makeDatabase();
    EXPECT_EQ (runStartup (*f.second, 60000), MarlDatabase::initStateFailed);
    // second is about to be replaced, and the fixture's destructor shuts down just the object it
    // holds at the end, so this one is shut down by hand.
    shutDown (*f.second);

    int stepsRun = 0;
    // A step is registered under the version it starts from and returns true on success. It is
    // called with the name of the catalogue to migrate.
    MarlDatabaseUpdater::registerStep (13, [&stepsRun] (MarlDatabaseUpdater& updater, const juce::String& db) {
        ++stepsRun;
        // The stored version must still be 13 while the step runs, so it is raised after the step
        // and not before. The test wrote the 13 as a 64-bit integer, so reading the version has to
        // accept that type too.
        EXPECT_EQ (updater.getStoredDatabaseVersion (db), 13);
        return true;
    });
    f.second = f.makeDatabase();
    EXPECT_EQ (runStartup (*f.second, 60000), MarlDatabase::initStateCompleted);
    EXPECT_EQ (stepsRun, 1);
    auto v = f.catalogue (*f.second)["misc"].find_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
    // The step itself writes nothing, so the updater must have stored the 14. get_int32 throws on
    // another type, which also checks that the number is back to 32 bits.
    EXPECT_EQ ((*v)["version"].get_int32(), 14);
    // Steps are registered for the whole process. The one above refers to a local variable of this
    // test and must be removed before the test returns; the default steps are then put back for
    // the tests that follow.
    MarlDatabaseUpdater::clearSteps();
    MarlDatabaseUpdater::registerDefaultSteps();
}

TEST (ServerIntegration, FailuresOfIndexCreationAreRoutedAndLaterIndexesSkipped)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    LogCapture log;
    auto cat = f.catalogue (*f.db);
    auto other = cat["otherSounds"];
    // MongoDB allows one text index per collection. This one, on a different field, makes the
    // later request for the text index on "searchable" fail.
    other.create_index (make_document (kvp ("description", "text")));
    // The accessor returns a reference, so the flag can be cleared here; if it is true below, the
    // call in between has set it.
    MarlDatabaseTestAccess::lastOperationFailed (*f.db) = false;
    f.db->ensureSoundsCollectionIndexes (cat, "otherSounds");
    EXPECT_TRUE (MarlDatabaseTestAccess::lastOperationFailed (*f.db));
    EXPECT_TRUE (log.contains ("MarlDatabase::mongoFailure:\tError: Database Failure: "));
    // Besides the default index and the test's own, there are the two that are requested before
    // the text index. Its failure ends the sequence, so names such as "soundID_-1" and "userId_-1"
    // are absent.
    EXPECT_EQ (indexNames (other), (std::vector<std::string> { "_id_", "description_text", "filePath_1", "marlUUID_-1_userId_-1" }));
    EXPECT_TRUE (log.contains ("Warning!  Potential race condition detected during database initialization."));
}

TEST (ServerIntegration, AQuitStopsTheServerCleanlySoTheNextStartRestoresItsIndexes)
{
    // Quitting asks the own server to stop (SIGTERM), never kills it: it
    // ends on its own, with an index image the next start restores instead
    // of rebuilding every index from the documents.
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    auto sounds = f.catalogue (*f.db)["sounds"];
    // enough sounds for the server to keep an image of their indexes
    insertSounds (sounds, 11000, make_document (kvp ("tags", make_array ("rain", "door"))).view());

    const auto serverLog = MarlDatabase::getServerLogFile();
    auto restores = [&serverLog] {
        const auto text = serverLog.loadFileAsString();
        int n = 0;
        // The file is read anew on each call, and the search moves on by one character after a
        // match, so the result is the number of restore messages written so far.
        for (int at = text.indexOf ("Indexes restored from the index image"); at >= 0; at = text.indexOf (at + 1, "Indexes restored from the index image"))
            ++n;
        return n;
    };
    // The log is carried on across starts and may already hold such messages, so the test compares
    // counts instead of looking for the text.
    const auto restoredBefore = restores();

    f.db->aboutToQuit();
    // aboutToQuit asks the server to stop but does not wait for its end, so messages are pumped
    // until the process has gone. Checking the signal or exit code sooner would look at a running
    // process.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! f.db->isDaemonRunning(); }, 30000));
    // No terminating signal together with exit code 0 shows that the server ended by itself; after
    // a kill the signal would be 9.
    EXPECT_EQ (MarlDatabaseTestAccess::mongodProcess (*f.db).getTerminationSignal(), 0);
    EXPECT_EQ (MarlDatabaseTestAccess::mongodProcess (*f.db).getExitCode(), 0u);

    f.second = f.makeDatabase();
    ASSERT_EQ (runStartup (*f.second, 60000), MarlDatabase::initStateCompleted);
    EXPECT_GT (restores(), restoredBefore) << serverLog.loadFileAsString();
    // The restored server must hold the inserted documents too, not just their indexes.
    EXPECT_EQ (f.catalogue (*f.second)["sounds"].count_documents (make_document (kvp ("tags", "door"))), 11000);
}

TEST (ServerIntegration, BulkJobsRunInBoundedPasses)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    ASSERT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);
    auto sounds = f.catalogue (db)["sounds"];
    // Two groups that do not overlap: 2500 sounds with an empty userLib for the delete job and 250
    // with two entries for the update job. Neither job's filter matches the other's sounds.
    insertSounds (sounds, 2500, make_document (kvp ("userLib", make_array())).view());
    insertSounds (sounds, 250, make_document (kvp ("userLib", make_array ("c1", "c2"))).view());

    LogCapture log;
    juce::StringArray finished;
    auto del = std::make_unique<DatabaseThreadJob::DeleteManyAsyncJob> (db.getPool(), &db, "sounds", make_document (kvp ("userLib", make_document (kvp ("$size", 0)))));
    del->batchSize = 1000;
    del->onJobFinished = [&finished] (juce::String uuid) { finished.add (uuid); };
    del->saveJobToQueue();
    // The uuid is copied and the saved document checked before the job is handed over. From addJob
    // on, the pool owns the job and deletes it when it has finished, so del must not be used after
    // release.
    const auto delUuid = juce::String (del->uuid);
    EXPECT_EQ (f.catalogue (db)["dbOpsQueue"].count_documents (make_document (kvp ("uuid", del->uuid))), 1);
    MarlDatabaseTestAccess::bulkJobQueue (db).addJob (del.release(), true);

    auto upd = MarlDatabaseTestAccess::bulkJobMaker (db)->createUpdateManyAsyncJob ("sounds", make_document (kvp ("userLib", "c1")),
                                                                                    make_document (kvp ("$pull", make_document (kvp ("userLib", "c1")))));
    // Each pass takes "c1" out of the sounds it updates, so they no longer match the filter and
    // the next pass finds others. 250 sounds in batches of 100 make passes of 100, 100 and 50.
    upd->batchSize = 100;
    upd->onJobFinished = [&finished] (juce::String uuid) { finished.add (uuid); };
    MarlDatabaseTestAccess::bulkJobQueue (db).addJob (upd.release(), true);

    ASSERT_TRUE (waitForJobs (db));
    // The callbacks arrive as messages and can still be on their way when the queue is already
    // empty.
    pumpMessagesUntil ([&finished] { return finished.size() == 2; }, 5000);
    EXPECT_EQ (finished.size(), 2);
    // The delete job was added first and must be reported first.
    EXPECT_EQ (finished[0], delUuid);

    EXPECT_EQ (sounds.count_documents (make_document (kvp ("userLib", make_document (kvp ("$size", 0))))), 0);
    EXPECT_EQ (sounds.count_documents (make_document (kvp ("userLib", "c1"))), 0);
    // The update removes "c1" from the array but leaves the sound and its "c2" alone, so the 250
    // sounds are still there.
    EXPECT_EQ (sounds.count_documents (make_document (kvp ("userLib", "c2"))), 250);
    // A saved job's document is removed when the job completes; if it stayed, the next start would
    // run the job again.
    EXPECT_EQ (f.catalogue (db)["dbOpsQueue"].count_documents ({}), 0);
    // 2500 sounds in batches of 1000 make two full passes and a last one of 500, each logged with
    // its size.
    EXPECT_EQ (log.count ("Deleting N sounds permanently: 1000"), 2);
    EXPECT_EQ (log.count ("Deleting N sounds permanently: 500"), 1);
    EXPECT_EQ (log.count ("Updating N sounds: 100"), 2);
    EXPECT_EQ (log.count ("Updating N sounds: 50"), 1);
}

TEST (ServerIntegration, BulkJobWithoutProgressEndsInsteadOfLooping)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    ASSERT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);
    auto sounds = f.catalogue (db)["sounds"];
    insertSounds (sounds, 25, make_document (kvp ("flag", true)).view());

    LogCapture log;
    // The update raises a counter but leaves "flag" true, so the updated sounds still match the
    // filter. With 25 sounds and batches of 10, there would be something to update for ever.
    auto upd = MarlDatabaseTestAccess::bulkJobMaker (db)->createUpdateManyAsyncJob ("sounds", make_document (kvp ("flag", true)),
                                                                                    make_document (kvp ("$inc", make_document (kvp ("touched", 1)))));
    upd->batchSize = 10;
    upd->saveJobToQueue();
    MarlDatabaseTestAccess::bulkJobQueue (db).addJob (upd.release(), true);
    // The limit turns an endless job into a failed test instead of a hanging one.
    ASSERT_TRUE (waitForJobs (db, 20000));
    EXPECT_TRUE (log.contains ("The job makes no progress"));
    // The saved document goes as well, so the next start does not take up a job that cannot
    // finish.
    EXPECT_EQ (f.catalogue (db)["dbOpsQueue"].count_documents ({}), 0);
}

TEST (ServerIntegration, SavedJobsSurviveARestartForTheSameUserOnly)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    auto cat = f.catalogue (*f.db);
    auto sounds = cat["sounds"];
    // The filter of the saved job matches these 30 and not the 5 inserted next, whose userLib has
    // one entry.
    insertSounds (sounds, 30, make_document (kvp ("userLib", make_array())).view());
    insertSounds (sounds, 5, make_document (kvp ("userLib", make_array ("keep"))).view());

    // Saved but never run (the application ended first).
    DatabaseThreadJob::DeleteManyAsyncJob job (f.db->getPool(), f.db.get(), "sounds", make_document (kvp ("userLib", make_document (kvp ("$size", 0)))));
    // This job object is never given to a pool. Saving it writes the document that the next start
    // has to find, and the object stays around for its uuid, which is checked at the end.
    job.batchSize = 1000;
    job.saveJobToQueue();
    auto queue = cat["dbOpsQueue"];
    // Another user's job, a job on another collection and one with an empty
    // filter stay untouched.
    queue.insert_one (bsoncxx::from_json (R"({"uuid": "b", "mongoCollectionName": "sounds", "userId": "userB", "type": "delete",
                                             "filter": {"userLib": {"$size": 0}}, "batchSize": 10})")
                          .view());
    queue.insert_one (bsoncxx::from_json (R"({"uuid": "c", "mongoCollectionName": "system", "userId": "userA", "type": "delete",
                                             "filter": {"x": 1}, "batchSize": 10})")
                          .view());
    // An empty filter matches the whole collection, so running this one would also delete the 5
    // sounds that have to remain.
    queue.insert_one (bsoncxx::from_json (R"({"uuid": "d", "mongoCollectionName": "sounds", "userId": "userA", "type": "delete",
                                             "filter": {}, "batchSize": 10})")
                          .view());
    shutDown (*f.db);

    f.second = f.makeDatabase ("userA");
    ASSERT_EQ (runStartup (*f.second, 60000), MarlDatabase::initStateCompleted);
    ASSERT_TRUE (waitForJobs (*f.second));
    pumpMessages (100);
    auto cat2 = f.catalogue (*f.second);
    // 35 sounds were inserted and the saved job deletes 30 of them.
    EXPECT_EQ (cat2["sounds"].count_documents ({}), 5);
    EXPECT_EQ (cat2["dbOpsQueue"].count_documents (make_document (kvp ("uuid", job.uuid))), 0);
    // The documents left are "b", "c" and "d"; the completed job has removed its own.
    EXPECT_EQ (cat2["dbOpsQueue"].count_documents ({}), 3);
}

// A catalogue whose sounds were stored without completion words (an earlier
// version) gets them at the next completed start-up, in passes of a saved job
// that is gone once done; the catalogue is marked so no later start repeats it.
TEST (ServerIntegration, SoundsWithoutCompletionWordsAreFilledOnceAtStartUp)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    // The first start queues a fill job of its own. It must have ended before the sounds are
    // inserted, or it could fill them and leave nothing for the second start.
    ASSERT_TRUE (waitForJobs (*f.db));
    auto cat = f.catalogue (*f.db);
    auto sounds = cat["sounds"];
    insertSounds (sounds, 1200, make_document (kvp ("searchableForAutocomplete", "Door slam, \"heavy wood\" x")).view());
    // These have no text to take words from. They must get the field as well, because the check
    // below allows no sound without it.
    insertSounds (sounds, 3, make_document().view());
    // Without this marker the next start treats the catalogue as not yet filled.
    cat["misc"].delete_many (make_document (kvp ("key", "searchableTokensFilled")));
    shutDown (*f.db);

    f.second = f.makeDatabase ("userA");
    ASSERT_EQ (runStartup (*f.second, 60000), MarlDatabase::initStateCompleted);
    ASSERT_TRUE (waitForJobs (*f.second));
    pumpMessages (100);
    auto cat2 = f.catalogue (*f.second);
    EXPECT_EQ (cat2["sounds"].count_documents (make_document (kvp ("searchableTokens", make_document (kvp ("$exists", false))))), 0);
    const auto one = cat2["sounds"].find_one (make_document (kvp ("searchableForAutocomplete", make_document (kvp ("$exists", true)))));
    ASSERT_TRUE (one.has_value());
    std::vector<std::string> words;
    for (const auto& w : one->view()["searchableTokens"].get_array())
        words.emplace_back (w.get_string());
    // "Door slam, "heavy wood" x" becomes three words: letters are lowered, the comma is dropped,
    // the quoted phrase stays whole with its quotes, and the single letter x is left out.
    EXPECT_EQ (words, (std::vector<std::string> { "door", "slam", "\"heavy wood\"" }));
    EXPECT_EQ (cat2["dbOpsQueue"].count_documents ({}), 0) << "the finished job's document is gone";
    EXPECT_EQ (cat2["misc"].count_documents (make_document (kvp ("key", "searchableTokensFilled"))), 1);
}

TEST (ServerIntegration, ForcedRestartAfterTwentyOneFailedChecks)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    // Each failing check waits this long for the dead server, so a short limit keeps the 21 checks
    // below quick.
    MarlDatabaseTestAccess::mongoTimeoutMs (db) = 150;
    LogCapture log;

    // Up to the availability check, then the server dies under it.
    pumpMessagesUntil ([&db] {
        // The step is skipped once the state is reached; another one could find the server
        // available and move on before it is killed.
        if (MarlDatabaseTestAccess::initState (db) != MarlDatabase::initStateWaitingForDatabaseToBecomeAvailable)
            db.runStartupTimerStep();
        return MarlDatabaseTestAccess::initState (db) == MarlDatabase::initStateWaitingForDatabaseToBecomeAvailable;
    },
                       30000);
    ASSERT_EQ (db.getInitState(), MarlDatabase::initStateWaitingForDatabaseToBecomeAvailable);
    // The server watch would notice the end first and start over at once;
    // this is about a server that stops answering without ending.
    MarlDatabaseTestAccess::serverWatch (db).stop();
    MarlDatabaseTestAccess::mongodProcess (db).signal (SIGKILL);
    // The ticks may start only when the process has really ended, otherwise the first could still
    // get an answer and not count as an error.
    pumpMessagesUntil ([&db] { return ! db.isDaemonRunning(); }, 5000);

    // Twenty failures in a row are tolerated: the state stays the same and the counter rises by
    // one with each tick.
    for (int i = 1; i <= 20; ++i)
    {
        db.timerTick();
        ASSERT_EQ (db.getInitState(), MarlDatabase::initStateWaitingForDatabaseToBecomeAvailable) << i;
        ASSERT_EQ (MarlDatabaseTestAccess::availabilityErrorCount (db), i);
    }
    // The twenty-first failure crosses the threshold. Start-up goes back to waiting for launch,
    // with the counter at 0 and initialization marked as not begun.
    db.timerTick();
    EXPECT_EQ (db.getInitState(), MarlDatabase::initStateWaitingForLaunch);
    EXPECT_EQ (MarlDatabaseTestAccess::availabilityErrorCount (db), 0);
    EXPECT_FALSE (MarlDatabaseTestAccess::initializationBegun (db));
    EXPECT_EQ (MarlDatabaseTestAccess::lastForcedRestartPort (db), f.port);
    // The port is remembered as the one of the forced restart but not marked as failed, so the new
    // server may use it again, as the last check of this test confirms.
    EXPECT_FALSE (db.isPortFailed (f.port));
    EXPECT_TRUE (log.contains ("Error threshold reached; Force-quitting database and retrying..."));

    // The next ticks start over: probe, launch, ready.
    MarlDatabaseTestAccess::mongoTimeoutMs (db) = 12000;
    EXPECT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);
    EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (db).load(), f.port);
}

TEST (ServerIntegration, LargeServerLogIsRotated)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    ASSERT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);
    const auto logFile = MarlDatabase::getServerLogFile();
    ASSERT_TRUE (logFile.existsAsFile());
    for (auto name : { "mongo.log.1", "mongo.log.2" })
        logFile.getSiblingFile (name).replaceWithText ("old");
    {
        // The stream appends to the log that the server has open. The inner scope closes it before
        // the rotation is asked for.
        juce::FileOutputStream out (logFile);
        juce::HeapBlock<char> block (1 << 20, true);
        // getSize looks at the file on disk, so each block is flushed; without that the loop would
        // measure a size that lags behind what was written.
        while (logFile.getSize() <= MarlDatabase::maximumServerLogSize)
            out.write (block, 1 << 20), out.flush();
    }
    LogCapture log;
    db.checkLogSize();
    EXPECT_FALSE (log.contains ("Failed to send logrotate")) << log.text();
    EXPECT_LT (logFile.getSize(), MarlDatabase::maximumServerLogSize);
    // The new log and one older one remain.
    EXPECT_EQ (logFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "mongo.log.*").size(), 1);
}

TEST (ServerIntegration, StarvedPoolKeepsTheJobForLaterAndReportsTheEnd)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    ASSERT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);
    // Forgetting the version makes the later request ask the server again, which needs a client
    // from the pool.
    MarlDatabaseTestAccess::mongodVersion (db) = {};
    // The start-up's own job (the completion words' fill) has its client back.
    ASSERT_TRUE (waitForJobs (db));

    // Every client of the pool taken.
    std::vector<mongocxx::pool::entry> taken;
    // With a wait of zero, an empty pool gives an empty optional at once, which ends the loop.
    while (auto entry = db.acquireClient (std::chrono::milliseconds (0)))
        taken.push_back (std::move (*entry));
    EXPECT_EQ (taken.size(), 99u); // the message thread holds the hundredth

    LogCapture log;
    // With no client to be had, the text falls back to "unknown" instead of waiting or throwing.
    EXPECT_EQ (db.getMongodVersionString(), "mongod: unknown");

    auto job = std::make_unique<DatabaseThreadJob::DeleteManyAsyncJob> (db.getPool(), &db, "sounds", make_document (kvp ("x", 1)));
    job->batchSize = 10;
    // The limit for a pass that finds no free client; it keeps the direct call of runJob below
    // short.
    job->clientWaitLimit = std::chrono::milliseconds (200);
    juce::Array<DatabaseThreadJob::JobResult> results;
    job->onJobFinished = [&results] (DatabaseThreadJob::FinishedJob end) { results.add (end.result); };
    const auto start = juce::Time::getMillisecondCounter();
    job->saveJobToQueue();
    // Saving runs on the message thread and must not wait for a client. The bound of 100 ms is
    // below the job's own wait limit of 200 ms, so a save that waited that long would fail here.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 100u);
    EXPECT_TRUE (log.contains ("Job will still run, but will not be persisted for restart recovery."));

    // The document saved while a client was free stays when a pass gets none.
    taken.pop_back();
    job->saveJobToQueue();
    // The one free client is taken again after the save, so the pool is empty when the job runs.
    auto entry = db.acquireClient (std::chrono::milliseconds (0));
    ASSERT_TRUE (entry.has_value());
    EXPECT_EQ (job->runJob(), juce::ThreadPoolJob::jobHasFinished);
    EXPECT_TRUE (log.contains ("Timed out acquiring mongo client from pool (pool starved). Aborting delete job."));
    // The clients go back before messages are pumped, so what follows runs with a pool that can
    // serve again.
    entry.reset();
    taken.clear();
    // The maker hears of the end once, with its result, and the work is kept.
    pumpMessages (50);
    EXPECT_EQ (results, (juce::Array<DatabaseThreadJob::JobResult> { DatabaseThreadJob::JobResult::starved }));
    EXPECT_EQ (f.catalogue (db)["dbOpsQueue"].count_documents (make_document (kvp ("uuid", job->uuid))), 1);
    // Destroying a job that has already reported its end must not report it a second time; the
    // count of results stays at 1.
    job.reset();
    pumpMessages (50);
    EXPECT_EQ (results.size(), 1);

    // A job dropped from the pool before it ran (as at quit) and one without
    // a pool are reported as stopped.
    juce::StringArray ends;
    auto track = [&ends] (DatabaseThreadJob::FinishedJob end) { ends.add (end.uuid + (end.result == DatabaseThreadJob::JobResult::stopped ? " stopped" : " other")); };
    // One thread, which the blocker occupies, so the job added behind it is certain to be still
    // waiting when it is removed.
    juce::ThreadPool idle { 1 };
    {
        juce::WaitableEvent release;
        struct Blocker : juce::ThreadPoolJob
        {
            explicit Blocker (juce::WaitableEvent& e) : juce::ThreadPoolJob ("blocker"), event (e) {}
            JobStatus runJob() override
            {
                event.wait (5000);
                return jobHasFinished;
            }
            juce::WaitableEvent& event;
        };
        idle.addJob (new Blocker (release), true);
        auto dropped = std::make_unique<DatabaseThreadJob::DeleteManyAsyncJob> (db.getPool(), &db, "sounds", make_document (kvp ("x", 1)));
        dropped->onJobFinished = track;
        const auto droppedUuid = juce::String (dropped->uuid);
        // The pool owns the job after addJob; the bare pointer serves just to name it in
        // removeJob.
        auto* raw = dropped.release();
        idle.addJob (raw, true);
        EXPECT_TRUE (idle.removeJob (raw, true, 1000));
        release.signal();
        // The blocker refers to the event, a local of this block, so the pool must be rid of the
        // blocker before the block ends.
        EXPECT_TRUE (idle.removeAllJobs (true, 5000));

        // The job lives on the stack and is run directly. With a null pool it has no client to ask
        // for and must still finish normally and report its end.
        DatabaseThreadJob::DeleteManyAsyncJob unconnected (nullptr, &db, "sounds", make_document (kvp ("x", 1)));
        unconnected.onJobFinished = track;
        EXPECT_EQ (unconnected.runJob(), juce::ThreadPoolJob::jobHasFinished);
        pumpMessages (50);
        EXPECT_EQ (ends, (juce::StringArray { droppedUuid + " stopped", juce::String (unconnected.uuid) + " stopped" }));
    }
}

TEST (ServerIntegration, DoesNotAdoptTheServerOfAnotherInstance)
{
    // Another instance of the program (its own home and application-data
    // folder, the product's name in its path) runs its server on the first
    // port: it holds another catalogue, so this one starts its own.
    ServerFixture f;
    REQUIRE_SERVER (f);
    TemporaryFolder otherHome;
    // The product's name is in this path on purpose: a check for the name alone would adopt this
    // server, so the data folder itself has to be compared.
    const auto otherData = otherHome.get().getChildFile (".config/Holtmark/Harkwell/data/db");
    otherData.createDirectory();
    ServerChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { realServerExecutable().getFullPathName(), "--dbpath", otherData.getFullPathName(), "--port",
                                                  juce::String (f.port), "--bind_ip", "127.0.0.1", "--logpath",
                                                  otherHome.get().getChildFile ("mongo.log").getFullPathName() }));
    // The lock shows that this very process, and no other, serves the folder.
    pumpMessagesUntil ([&] { return ServerProcessSweep::findLockHolder (otherData) == other.getProcessId(); }, 10000);
    // The server takes its folder's lock before it listens: the start-up must
    // meet it answering on the port, not find the port still free.
    pumpMessagesUntil ([&] {
        juce::StreamingSocket probe;
        return probe.connect ("127.0.0.1", f.port, 200);
    },
                       20000);

    LogCapture log;
    EXPECT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted) << log.text();
    EXPECT_TRUE (log.contains ("does not belong to Harkwell! dbPath: " + otherData.getFullPathName())) << log.text();
    // The foreign server keeps f.port, so the own one is launched on the next.
    EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (*f.db).load(), f.port + 1);
    EXPECT_TRUE (f.db->isDaemonRunning());

    // Quitting stops only the own server.
    shutDown (*f.db);
    f.db->killDaemon(); // its own child has ended: a sweep
    // Gives a wrongly sent signal time to take effect; checking at once could see the other server
    // running although it was about to end.
    pumpMessages (300);
    EXPECT_TRUE (other.isRunning());
    other.signal (SIGKILL);
    pumpMessagesUntil ([&] { return ! other.isRunning(); }, 5000);
}

TEST (ServerIntegration, AServerThatEndsWhileInUseIsRestartedWithItsDocuments)
{
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    std::vector<MarlDatabase::ServerEvent> events;
    // Set before start-up so that no event is missed. Since events[0] must be the end of the
    // server, an ordinary start may not report one.
    MarlDatabaseTestAccess::onServerEvent (db) = [&events] (MarlDatabase::ServerEvent e) { events.push_back (e); };
    ASSERT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);

    // An acknowledged write, then the server is killed from outside.
    f.catalogue (db)["sounds"].insert_one (make_document (kvp ("marlUUID", "kept"), kvp ("userId", "userA")).view());
    // Kept for comparison: a different process id later shows that a new server was started.
    const auto firstServer = MarlDatabaseTestAccess::mongodProcess (db).getProcessId();
    LogCapture log;
    ::kill (firstServer, SIGKILL);

    // Nothing here calls start-up again; pumping messages is enough for the server watch to notice
    // the end and bring up a new server.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return events.size() >= 2; }, 20000)) << log.text();
    EXPECT_EQ (events[0], MarlDatabase::ServerEvent::ended);
    EXPECT_EQ (events[1], MarlDatabase::ServerEvent::restarted);
    EXPECT_TRUE (log.contains ("The database server ended unexpectedly (signal 9)")) << log.text();
    EXPECT_TRUE (db.isReady());
    EXPECT_TRUE (db.isDaemonRunning());
    EXPECT_NE (MarlDatabaseTestAccess::mongodProcess (db).getProcessId(), firstServer);
    // The ended server was collected, not left a zombie.
    EXPECT_FALSE (ServerProcessSweep::readProcess (firstServer).has_value());
    ASSERT_TRUE (MarlDatabaseTestAccess::client (db).has_value());
    // The document was written before the kill and must be found by the new process, on the same
    // data folder.
    EXPECT_EQ (f.catalogue (db)["sounds"].count_documents (make_document (kvp ("marlUUID", "kept"))), 1);

    // A server that keeps ending is given up: the failure path.
    MarlDatabaseTestAccess::maximumServerRestarts (db) = 1;
    ::kill (MarlDatabaseTestAccess::mongodProcess (db).getProcessId(), SIGKILL);
    // With the maximum set to 1 and one restart already used, the second end leads to "failed"
    // instead of another "restarted", which makes four events in all.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return events.size() >= 4; }, 20000)) << log.text();
    EXPECT_EQ (events[2], MarlDatabase::ServerEvent::ended);
    EXPECT_EQ (events[3], MarlDatabase::ServerEvent::failed);
    EXPECT_EQ (db.getInitState(), MarlDatabase::initStateFailed);
}

TEST (ServerIntegration, AServerThatEndsDuringStartUpIsStartedAgain)
{
    // The server ends while start-up waits for the sign-in: start-up begins
    // again instead of completing on a server that is gone.
    ServerFixture f;
    REQUIRE_SERVER (f);
    auto& db = *f.db;
    bool signedIn = false;
    // The flag is captured by reference, so the test can sign the user in later. Until then the
    // status is 0 and start-up stops at the login state with its server already running.
    MarlDatabaseTestAccess::account (db).getStatus = [&signedIn] { return signedIn ? MarlDatabase::signedInStatus : 0; };
    pumpMessagesUntil ([&db] {
        db.runStartupTimerStep();
        return MarlDatabaseTestAccess::initState (db) == MarlDatabase::initStateWaitingForUserLogin;
    },
                       60000);
    ASSERT_EQ (db.getInitState(), MarlDatabase::initStateWaitingForUserLogin);

    const auto firstServer = MarlDatabaseTestAccess::mongodProcess (db).getProcessId();
    ::kill (firstServer, SIGKILL);
    // The user is signed in only after the watch has noticed the end and reset the start-up.
    // Signing in earlier could let the old start-up go on to completion with a dead server.
    ASSERT_TRUE (pumpMessagesUntil ([&db] { return ! MarlDatabaseTestAccess::initializationBegun (db); }, 5000));
    signedIn = true;
    EXPECT_EQ (runStartup (db, 60000), MarlDatabase::initStateCompleted);
    EXPECT_TRUE (db.isDaemonRunning());
    EXPECT_NE (MarlDatabaseTestAccess::mongodProcess (db).getProcessId(), firstServer);
    ASSERT_TRUE (MarlDatabaseTestAccess::client (db).has_value());
    // Listing the databases needs an answer from the server, so it shows that the client reaches
    // the new process and not the one that was killed.
    EXPECT_NO_THROW ((**MarlDatabaseTestAccess::client (db)).list_databases());
}

TEST (ServerIntegration, ACatalogueWhoseCreationWasCutShortIsFinishedNotFailed)
{
    // A catalogue database without a version document (its creation ended
    // with the server before the version was written) and without sounds is
    // a new catalogue, not one of version 0 that no step migrates.
    ServerFixture f;
    REQUIRE_SERVER (f);
    ASSERT_EQ (runStartup (*f.db, 60000), MarlDatabase::initStateCompleted);
    (**MarlDatabaseTestAccess::client (*f.db))["holtHarkwell_half"].create_collection ("system");

    LogCapture log;
    f.second = f.makeDatabase();
    auto& next = *f.second;
    EXPECT_EQ (runStartup (next, 60000), MarlDatabase::initStateCompleted) << log.text();
    // This message would mean that the half-made catalogue was taken for an old one to be
    // migrated.
    EXPECT_FALSE (log.contains ("No migration of"));
    auto version = (**MarlDatabaseTestAccess::client (next))["holtHarkwell_half"]["misc"].find_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
    ASSERT_TRUE (version.has_value());
    // The missing version has been written as the current one, so later starts treat the catalogue
    // like a complete one.
    EXPECT_EQ ((*version)["version"].get_int32(), MarlDatabase::currentDatabaseVersion);
}

TEST (ServerIntegration, StartUpCompletesWhenOtherProgramsHoldTheThreeUsualPorts)
{
    // A local replica set, or any other programs, on the three ports the
    // launch tries first: plain listeners that never answer.
    ServerFixture f;
    REQUIRE_SERVER (f);
    // A range of its own, apart from the fixture's ports: three to be held by the test and five
    // behind them for the launch to move on to.
    const int first = freeTestPorts (8);
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
    for (int port = first; port < first + 3; ++port)
    {
        held.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (held.back()->createListener (port, "127.0.0.1")) << port;
    }
    auto& db = *f.db;
    useTestPorts (db, first);
    // A plain listener lets a connection be made but sends no reply, so each probe runs until its
    // time limit. Short limits keep three held ports from using up the start-up time.
    MarlDatabaseTestAccess::existingServiceTimeoutMs (db) = 500;
    MarlDatabaseTestAccess::mongoTimeoutMs (db) = 500;
    LogCapture log;

    ASSERT_EQ (runStartup (db, 120000), MarlDatabase::initStateCompleted) << log.text();
    // The first three ports are held, so first + 3 is the lowest possible; the test leaves open
    // which later one is used.
    EXPECT_GE (MarlDatabaseTestAccess::portUsedForMongod (db).load(), first + 3);
    EXPECT_TRUE (db.isDaemonRunning());
    // The search for a running server stays on the usual ports.
    EXPECT_FALSE (log.contains ("checking port: " + juce::String (first + 3))) << log.text();
}

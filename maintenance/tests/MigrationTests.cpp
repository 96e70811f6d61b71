#include "MaintenanceTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include <MarlDatabaseUpdater.h>
#include <StoreTestFixture.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using namespace maintenance::test;

namespace
{
class MigrationTest : public harkwell::test::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        juce::MessageManager::getInstance();
        MarlDatabaseUpdater::registerDefaultSteps();
    }

    void TearDown() override
    {
        MarlDatabaseUpdater::clearSteps();
        MarlDatabaseUpdater::registerDefaultSteps();
        StoreTest::TearDown();
    }

    /** The current catalogue as an older program left it: a few sounds and
        the stored version (and "inprogress" when given). */
    void makeCatalogueAt (int version, std::optional<bool> inProgress = {})
    {
        auto misc = server->collection ("misc");
        misc.delete_many (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
        bsoncxx::builder::basic::document doc;
        doc.append (kvp ("version", version));
        if (inProgress)
            doc.append (kvp ("inprogress", *inProgress));
        misc.insert_one (doc.extract());
        if (sounds().count_documents ({}) == 0)
            for (auto id : { "m-1", "m-2" })
                sounds().insert_one (make_document (kvp ("marlUUID", id), kvp ("userId", "user1"), kvp ("filePath", std::string ("/x/") + id + ".wav")));
    }

    /** Runs a migration of the current catalogue to its end. */
    bool migrate()
    {
        MarlDatabaseUpdater updater ({ db().getCurrentDatabaseName() }, **MarlDatabaseTestAccess::client (db()),
                                     { "sounds", "misc", "system", "user1_user", "userLibs" }, db());
        updater.startThread();
        EXPECT_TRUE (pumpUntil ([&] { return ! updater.isThreadRunning(); }));
        lastDone = updater.stepsDone;
        lastTotal = updater.stepsTotal;
        return updater.success;
    }

    /** The version document's "version" and "inprogress" (-1 / false when absent). */
    std::pair<int, bool> stored()
    {
        auto doc = server->collection ("misc").find_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
        if (! doc)
            return { -1, false };
        auto flag = (*doc)["inprogress"];
        return { (int) (*doc)["version"].get_int32(), flag && flag.type() == bsoncxx::type::k_bool && flag.get_bool() };
    }

    int lastDone = 0, lastTotal = 0;
};
} // namespace

TEST_F (MigrationTest, CataloguesFromSixAndThirteenAreStampedStepByStepToFourteen)
{
    for (int from : { 6, 13 })
    {
        server->useFreshDatabase();
        makeCatalogueAt (from);
        EXPECT_TRUE (migrate()) << from;
        EXPECT_EQ (stored(), std::make_pair (14, false)) << from;
        EXPECT_EQ (lastDone, 14 - from);
        EXPECT_EQ (lastTotal, 14 - from);
        EXPECT_EQ (sounds().count_documents ({}), 2);
    }

    // Already current: nothing to do.
    EXPECT_TRUE (migrate());
    EXPECT_EQ (lastTotal, 0);
}

TEST_F (MigrationTest, AStepCutShortRunsAgainAtTheNextStart)
{
    makeCatalogueAt (9);

    // The step from 10 dies half way: the version stays at 10, marked in progress.
    int attempts = 0;
    MarlDatabaseUpdater::registerStep (10, [&attempts] (MarlDatabaseUpdater&, const juce::String&) { return ++attempts > 1; });
    EXPECT_FALSE (migrate());
    EXPECT_EQ (stored(), std::make_pair (10, true));

    // The next start resumes with that step and goes on to the end.
    EXPECT_TRUE (migrate());
    EXPECT_EQ (attempts, 2);
    EXPECT_EQ (stored(), std::make_pair (14, false));

    // A flag left at the newest version is only cleared.
    makeCatalogueAt (14, true);
    EXPECT_TRUE (migrate());
    EXPECT_EQ (stored(), std::make_pair (14, false));
}

TEST_F (MigrationTest, UnreadableOrTooOldCataloguesFailUntouched)
{
    // Collections in the legacy collection: refused before anything is written.
    makeCatalogueAt (8);
    server->collection ("userLibs").insert_one (make_document (kvp ("name", "Old Favourites"), kvp ("sounds", make_array ("m-1"))));
    EXPECT_FALSE (migrate());
    EXPECT_EQ (stored(), std::make_pair (8, false));
    EXPECT_EQ (server->collection ("userLibs").count_documents ({}), 1);

    // An empty legacy collection holds nothing to lose.
    server->collection ("userLibs").delete_many ({});
    EXPECT_TRUE (migrate());
    EXPECT_EQ (stored(), std::make_pair (14, false));

    // Older than any step.
    server->useFreshDatabase();
    makeCatalogueAt (5);
    EXPECT_FALSE (migrate());
    EXPECT_EQ (stored(), std::make_pair (5, false));
}

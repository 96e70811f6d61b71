// The central failure handler: log lines, flags, the failed-port list and
// the sort-memory steps, also when failures arrive from several threads.

#include "DatabaseTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include <gtest/gtest.h>

#include <thread>

using namespace harkwell::test;

namespace
{
// Puts the code in the driver's server error category, so the handler sees it as a number reported
// by the server. The message matters only to tests that check the logged text.
mongocxx::exception driverError (int code, const char* message = "boom")
{
    return mongocxx::exception (std::error_code (code, mongocxx::server_error_category()), message);
}
} // namespace

// The second argument chooses between the failure and the warning wording; either way both flags
// are raised.
TEST (MongoFailure, FailureAndWarningLinesAndFlags)
{
    LogCapture log;
    MarlDatabase db;

    db.mongoFailure (driverError (2, "bad value"), true);
    EXPECT_TRUE (MarlDatabaseTestAccess::mongoErrorOccurred (db));
    EXPECT_TRUE (MarlDatabaseTestAccess::lastOperationFailed (db));
    EXPECT_EQ (db.getLastErrorMessage(), "Database Failure: bad value:2");
    EXPECT_TRUE (log.contains ("MarlDatabase::mongoFailure:\tError: Database Failure: bad value:2"));

    // Cleared by hand, so that the warning call has to raise them again itself.
    MarlDatabaseTestAccess::mongoErrorOccurred (db) = false;
    MarlDatabaseTestAccess::lastOperationFailed (db) = false;
    db.mongoFailure (driverError (13053, "no server"), false);
    EXPECT_TRUE (MarlDatabaseTestAccess::mongoErrorOccurred (db));
    EXPECT_TRUE (MarlDatabaseTestAccess::lastOperationFailed (db));
    EXPECT_TRUE (log.contains ("MarlDatabase::mongoWarning:\tWarning: Database Warning: no server:13053"));

    // Without an exception there is no code or message to quote, so a fixed text is logged and
    // also replaces the last error message.
    db.mongoFailure();
    EXPECT_TRUE (log.contains ("MarlDatabase::mongoFailure:\tError: Generic Mongo error."));
    EXPECT_EQ (db.getLastErrorMessage(), "Generic Mongo error.");
    EXPECT_FALSE (log.contains ("Potential race condition"));
}

TEST (MongoFailure, RaceWarningOnlyAfterStartUpCompleted)
{
    LogCapture log;
    MarlDatabase db;
    db.mongoFailure (driverError (1), true);
    EXPECT_EQ (log.count ("Warning!  Potential race condition detected during database initialization."), 0);
    MarlDatabaseTestAccess::initState (db) = MarlDatabase::initStateCompleted;
    // Once start-up counts as completed, the failure and the warning each add one line, hence 2.
    // The call before it added none.
    db.mongoFailure (driverError (1), true);
    db.mongoFailure (driverError (1), false);
    EXPECT_EQ (log.count ("Warning!  Potential race condition detected during database initialization."), 2);
}

TEST (MongoFailure, Codes14And15MarkTheCurrentPortOnce)
{
    MarlDatabase db;
    MarlDatabaseTestAccess::portUsedForMongod (db) = 27018;
    for (int i = 0; i < 3; ++i)
        db.mongoFailure (driverError (15), true);
    // Codes 14 and 15 both mark port 27018, and four such calls leave one entry; code 16 marks
    // nothing.
    db.mongoFailure (driverError (14), false);
    db.mongoFailure (driverError (16), true);
    EXPECT_EQ (db.getFailedPorts(), juce::Array<int> { 27018 });
    // The search begins at 27017, which has not failed yet. Once that is marked as well, 27017 and
    // 27018 are both skipped and 27019 is next.
    EXPECT_EQ (db.getFirstViablePort(), 27017);
    MarlDatabaseTestAccess::portUsedForMongod (db) = 27017;
    db.mongoFailure (driverError (14), true);
    EXPECT_EQ (db.getFirstViablePort(), 27019);
}

TEST (MongoFailure, Code96RaisesTheSortMemoryStepUpToSeven)
{
    LogCapture log;
    MarlDatabase db;
    // The limit is the multiplier times 671088640 bytes. It starts at 2, giving 1342177280, and
    // ends at 7, giving 4697620480. Five failures make that climb; the sixth finds the top step
    // reached, so it changes and logs nothing.
    EXPECT_EQ (db.getSortMemoryLimitBytes(), 1342177280LL);
    for (int i = 0; i < 6; ++i)
        db.mongoFailure (driverError (96), true);
    EXPECT_EQ (db.getSortMemoryMultiplier(), 7);
    EXPECT_EQ (db.getSortMemoryLimitBytes(), 4697620480LL);
    // Without a client nothing is sent: only the verbose line, five times.
    EXPECT_EQ (log.count ("MarlDatabase::adjustMemoryUsage:"), 5);
}

TEST (MongoFailure, SafeFromWorkerThreads)
{
    LogCapture log;
    MarlDatabase db;
    MarlDatabaseTestAccess::portUsedForMongod (db) = 27019;
    std::vector<std::thread> threads;
    // 80 failures of each kind arrive at once, while isPortFailed reads the port list that the
    // others write to. The result must equal that of a single thread: one failed port and
    // multiplier 7.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&db] {
            for (int i = 0; i < 10; ++i)
            {
                db.mongoFailure (driverError (15), true);
                db.mongoFailure (driverError (96), true);
                (void) db.isPortFailed (27017);
            }
        });
    // The threads hold a reference to db, and the checks below need their calls finished.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (db.getFailedPorts(), juce::Array<int> { 27019 });
    EXPECT_EQ (db.getSortMemoryMultiplier(), 7);
    // The memory commands were handed to the message thread, one per step.
    pumpMessages (100);
    // Still five lines, for the steps from 2 to 7. Before the message loop has run, the count
    // could be too low.
    EXPECT_EQ (log.count ("MarlDatabase::adjustMemoryUsage:"), 5);
}

TEST (MongoFailure, AdjustMemoryUsageWithoutPoolSendsNothing)
{
    LogCapture log;
    MarlDatabase db;
    db.adjustMemoryUsage();
    EXPECT_EQ (log.count ("MarlDatabase::adjustMemoryUsage:"), 1);
    EXPECT_FALSE (MarlDatabaseTestAccess::mongoErrorOccurred (db));
    // Even a multiplier of 0 must not raise the error flag when there is no pool to send through.
    MarlDatabaseTestAccess::sortMemoryMultiplier (db) = 0;
    db.adjustMemoryUsage();
    EXPECT_FALSE (MarlDatabaseTestAccess::mongoErrorOccurred (db));
}

TEST (DatabaseNames, FullNameReplacesBlanksAndDots)
{
    // MongoDB does not accept blanks or dots in a database name, so each becomes an underscore
    // behind the fixed prefix.
    EXPECT_EQ (MarlDatabase::makeFullDatabaseName ("My Lib.v2 x"), "holtHarkwell_My_Lib_v2_x");
    EXPECT_EQ (MarlDatabase::makeFullDatabaseName ("0123abcd"), "holtHarkwell_0123abcd");

    MarlDatabase db;
    db.createDatabase ("x", "X"); // no client: nothing at all
    EXPECT_TRUE (db.getCurrentDatabaseName().isEmpty());
    db.createDatabase ("", "X");
    EXPECT_TRUE (db.getCurrentDatabaseName().isEmpty());
}

TEST (DatabaseNames, UserCollectionName)
{
    MarlDatabase db;
    EXPECT_EQ (db.getUserCollectionDbName ("abc"), "abc_user");
    // With no ID given and none from the account, the name is empty rather than a bare "_user".
    // Once the account hook supplies one, it is used.
    EXPECT_EQ (db.getUserCollectionDbName ({}), "");
    MarlDatabaseTestAccess::account (db).getUserId = [] { return juce::String ("u42"); };
    EXPECT_EQ (db.getUserCollectionDbName ({}), "u42_user");
}

TEST (AcquireClient, NoPoolGivesNothingAtOnce)
{
    MarlDatabase db;
    const auto start = juce::Time::getMillisecondCounter();
    // Waiting cannot help without a pool, so the 500 ms of the second call must not be used up:
    // both calls together stay below 200 ms.
    EXPECT_FALSE (db.acquireClient (std::chrono::milliseconds (0)).has_value());
    EXPECT_FALSE (db.acquireClient (std::chrono::milliseconds (500)).has_value());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 200u);
}

TEST (StartUpFailures, SortMemoryCommandThatKeepsFailingStopsHoldingStartUp)
{
    // A pool on a port where nothing answers: every command fails quickly.
    LogCapture log;
    MarlDatabase db;
    const int port = freeTestPorts (1);
    useTestPorts (db, port);
    MarlDatabaseTestAccess::mongoTimeoutMs (db) = 50;
    // Reports a started daemon by hand, although none runs, because this is what creates the pool.
    db.onDaemonStarted (true, port);
    ASSERT_NE (db.getPool(), nullptr);
    MarlDatabaseTestAccess::initState (db) = MarlDatabase::initStateWaitingMemoryAdjustment;

    // Ticks 1 to 19 fail and leave the state as it is; the 20th, after the loop, gives up and lets
    // start-up go on without the limit.
    for (int tick = 1; tick < MarlDatabase::maximumMemoryAdjustmentTicks; ++tick)
    {
        db.timerTick();
        ASSERT_EQ (db.getInitState(), MarlDatabase::initStateWaitingMemoryAdjustment) << tick;
    }
    db.timerTick();
    EXPECT_EQ (db.getInitState(), MarlDatabase::initStateUpdatingDatabase);
    EXPECT_TRUE (log.contains ("Could not set the sort memory limit after 20 attempts"));
    // The client goes before the pool, since a client taken from a mongocxx pool must not outlive
    // it.
    MarlDatabaseTestAccess::client (db).reset();
    MarlDatabaseTestAccess::pool (db).reset();
}

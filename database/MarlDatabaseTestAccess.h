#pragma once

#include "BatchThread.h"
#include "MarlDatabase.h"

/** For tests and benchmarks only: the database object's private state, by
    reference, so that a test can attach the object to a server it started
    itself, shorten its timings or look at its workers. The program never
    includes this header.

    Each call takes the object and returns the member of that name:
    `MarlDatabaseTestAccess::client (db) = pool->acquire();` */
class MarlDatabaseTestAccess
{
public:
#define HARKWELL_DATABASE_TEST_MEMBER(name) \
    static auto& name (MarlDatabase& database) noexcept { return database.name; }

    HARKWELL_DATABASE_TEST_MEMBER (account)
    HARKWELL_DATABASE_TEST_MEMBER (makeMigrationProgressView)
    HARKWELL_DATABASE_TEST_MEMBER (onServerEvent)
    HARKWELL_DATABASE_TEST_MEMBER (maximumServerRestarts)
    HARKWELL_DATABASE_TEST_MEMBER (serverWatch)
    HARKWELL_DATABASE_TEST_MEMBER (portUsedForMongod)
    HARKWELL_DATABASE_TEST_MEMBER (mongodVersion)
    HARKWELL_DATABASE_TEST_MEMBER (mongodProcess)
    HARKWELL_DATABASE_TEST_MEMBER (pool)
    HARKWELL_DATABASE_TEST_MEMBER (client)
    HARKWELL_DATABASE_TEST_MEMBER (lastOperationFailed)
    HARKWELL_DATABASE_TEST_MEMBER (firstPort)
    HARKWELL_DATABASE_TEST_MEMBER (portLimit)
    HARKWELL_DATABASE_TEST_MEMBER (furtherLaunchPorts)
    HARKWELL_DATABASE_TEST_MEMBER (numFilesRecountTimer)
    HARKWELL_DATABASE_TEST_MEMBER (initState)
    HARKWELL_DATABASE_TEST_MEMBER (initializationBegun)
    HARKWELL_DATABASE_TEST_MEMBER (mongoErrorOccurred)
    HARKWELL_DATABASE_TEST_MEMBER (mongoTimeoutMs)
    HARKWELL_DATABASE_TEST_MEMBER (existingServiceTimeoutMs)
    HARKWELL_DATABASE_TEST_MEMBER (launchCheckDelayMs)
    HARKWELL_DATABASE_TEST_MEMBER (launchPollMs)
    HARKWELL_DATABASE_TEST_MEMBER (serverStopGraceMs)
    HARKWELL_DATABASE_TEST_MEMBER (processSweep)
    HARKWELL_DATABASE_TEST_MEMBER (databaseNames)
    HARKWELL_DATABASE_TEST_MEMBER (databaseDisplayNames)
    HARKWELL_DATABASE_TEST_MEMBER (availabilityErrorCount)
    HARKWELL_DATABASE_TEST_MEMBER (lastForcedRestartPort)
    HARKWELL_DATABASE_TEST_MEMBER (memoryAdjustmentFailures)
    HARKWELL_DATABASE_TEST_MEMBER (databaseUpdaters)
    HARKWELL_DATABASE_TEST_MEMBER (sortMemoryMultiplier)
    HARKWELL_DATABASE_TEST_MEMBER (maxSortMemoryMultiplier)
    HARKWELL_DATABASE_TEST_MEMBER (onMembershipRefused)
    HARKWELL_DATABASE_TEST_MEMBER (upsertFlushThreshold)
    HARKWELL_DATABASE_TEST_MEMBER (autocompleteText)
    HARKWELL_DATABASE_TEST_MEMBER (autocompleteRequested)
    HARKWELL_DATABASE_TEST_MEMBER (autocompleteBusy)
    HARKWELL_DATABASE_TEST_MEMBER (autocompleteEnabled)
    HARKWELL_DATABASE_TEST_MEMBER (autocompleteResults)
    HARKWELL_DATABASE_TEST_MEMBER (autocompleteBroadcaster)

#undef HARKWELL_DATABASE_TEST_MEMBER

    // The workers, by what they do.

    /** The autocomplete's thread. */
    static AutocompleteThread& autocompleteWorker (MarlDatabase& database) noexcept { return database.autocompleteThread; }
    /** The batch operation's thread (startBatchThread makes it). */
    static std::unique_ptr<juce::Thread>& batchWorker (MarlDatabase& database) noexcept { return database.batchThread; }
    /** The same as the batch operation it runs; null before the first start. */
    static BatchThread* batchOperation (MarlDatabase& database) noexcept { return dynamic_cast<BatchThread*> (database.batchThread.get()); }
    /** The restartable bulk jobs' one-thread pool and their maker. */
    static juce::ThreadPool& bulkJobQueue (MarlDatabase& database) noexcept { return database.dbOpsPool; }
    static auto& bulkJobMaker (MarlDatabase& database) noexcept { return database.dbOpManager; }
    /** How many local finds the search pool still owns. */
    static int numFindsHeld (MarlDatabase& database) { return database.searchJobPool->getNumListedJobs(); }
};

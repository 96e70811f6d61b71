// MarlDatabase: the start-up state machine, advanced one step per tick of the
// application controller's 500 ms start-up timer.

#include "MarlDatabase.h"

#include "DatabaseLog.h"
#include "MarlDatabaseUpdater.h"

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
const juce::String tickSource ("MarlDatabase::timerTick:");

/** Splits at every "|" that does not lie between double quotes; empty
        pieces and quote characters stay. */
juce::StringArray splitHistory (const juce::String& text)
{
    // A quote flips `inQuotes` and is still copied into the piece, so a|"b|c"|d gives the three
    // pieces a, "b|c" and d. After an unclosed quote no further bar splits, and an empty text
    // gives one empty piece.
    juce::StringArray pieces;
    juce::String current;
    bool inQuotes = false;
    for (auto c : text)
    {
        if (c == '"')
            inQuotes = ! inQuotes;
        if (c == '|' && ! inQuotes)
        {
            pieces.add (current);
            current = {};
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    pieces.add (current);
    return pieces;
}
} // namespace

// Does one thing per call: nothing once start-up has failed or completed, the launch attempt while
// `initializationBegun` is false, and otherwise a pass through timerTick. Nothing in these steps
// leaves the failed state again.
void MarlDatabase::runStartupTimerStep()
{
    if (initState == initStateFailed)
        return;
    if (! initializationBegun)
    {
        DatabaseLog::verbose ("MarlComponent::timerCallback:", "starting database initialization...");
        beginInitialization();
        return;
    }
    if (initState != initStateCompleted)
        timerTick();
}

// The states are tested in start-up order with separate ifs, and `initState` is read afresh for
// each, so a step that advances the state lets the next one run in the same tick. A successful
// availability check, for instance, goes straight on to the memory adjustment and from there to
// the updater check. Reordering the blocks would break this chain.
void MarlDatabase::timerTick()
{
    DatabaseLog::verbose (tickSource, "initState: " + juce::String (initState.load()));

    // Steers nothing but the log line at the end; which step runs depends on `initState` alone.
    bool handled = false;
    if (initState == initStateCheckingForExistingService)
    {
        findOrStartServer();
        handled = true;
    }

    if (initState == initStateCompleted)
    {
        DatabaseLog::verbose (tickSource, "initStateCompleted");
        return;
    }

    if (initState == initStateWaitingForDatabaseToBecomeAvailable)
    {
        checkForDatabaseAvailability();
        handled = initState != initStateWaitingForDatabaseToBecomeAvailable && initState != initStateWaitingForLaunch;
    }
    else if (initState == initStateWaitingForLaunch)
    {
        DatabaseLog::verbose (tickSource, "Waiting for mongod to launch successfully...");
        handled = true;
    }

    if (initState == initStateWaitingMemoryAdjustment)
    {
        runMemoryAdjustmentState();
        handled = initState != initStateWaitingMemoryAdjustment;
    }

    if (initState == initStateUpdatingDatabase)
    {
        runUpdatingDatabaseState();
        handled = true;
    }

    if (initState == initStateWaitingForUserLogin)
    {
        runWaitingForUserLoginState();
        handled = true;
    }

    if (! handled)
        DatabaseLog::verbose (tickSource, "unhandled initState: " + juce::String (initState.load()));
}

// Uses a listing of the server's databases as a probe. A failed probe leaves the state as it is,
// so the next tick probes again, until the failures add up to a forced restart.
void MarlDatabase::checkForDatabaseAvailability()
{
    const juce::String source ("MarlDatabase::checkForDatabaseAvailability:");
    // Cleared first, so that an error left over from an earlier operation is not counted against
    // this probe.
    mongoErrorOccurred = false;
    lastOperationFailed = false;
    DatabaseLog::verbose (source, "Checking for database availability...");

    if (client.has_value())
    {
        try
        {
            // The type is tested before get_string is called, because that call throws on an
            // element of another type.
            for (const auto& db : (**client).list_databases())
                if (auto name = db["name"]; name && name.type() == bsoncxx::type::k_string)
                    DatabaseLog::verbose (source, "Found Db: " + juce::String (std::string (name.get_string())));
        }
        catch (const mongocxx::exception& e)
        {
            DatabaseLog::error (source, "failure: " + juce::String (e.code().value()) + " - " + e.what());
            mongoFailure (e, true);
        }
    }

    if (mongoErrorOccurred)
    {
        ++availabilityErrorCount;
        DatabaseLog::warning (tickSource, "checkForDatabaseAvailability failure. error count: " + juce::String (availabilityErrorCount));
        // Counting from 0, twenty failed probes are let pass, one per tick. The twenty-first goes
        // on to the forced restart, which sets the count back to 0 for the next server.
        if (availabilityErrorCount <= 20)
            return;

        DatabaseLog::error (tickSource, "Error threshold reached; Force-quitting database and retrying...");
        killDaemon();
        juce::Thread::sleep (2);
        initState = initStateWaitingForLaunch;
        availabilityErrorCount = 0;
        // The first forced restart on a port merely remembers it. Two in a row on port 5000, say,
        // report 5000 as failed, while one on 5000 followed by one on 5001 reports neither.
        if (lastForcedRestartPort == portUsedForMongod)
            addFailedPort (portUsedForMongod);
        lastForcedRestartPort = portUsedForMongod;
        DatabaseLog::verbose (tickSource, "Killed mongod, retry initialization...");
        // In the waiting-for-launch state timerTick just logs. Clearing this flag is what makes
        // runStartupTimerStep call beginInitialization on the next tick.
        initializationBegun = false;
        return;
    }

    DatabaseLog::verbose (tickSource, "checkForDatabaseAvailability succeeded.");
    initState = initStateWaitingMemoryAdjustment;
    DatabaseLog::verbose (tickSource, "entered [initStateWaitingMemoryAdjustment]");
}

// Runs once the server answers. While the memory setting fails, the method returns before the
// later steps and runs again from its top on the next tick, so whatever stands above that return
// has to bear repetition.
void MarlDatabase::runMemoryAdjustmentState()
{
    mongoErrorOccurred = false;
    lastOperationFailed = false;
    DatabaseLog::verbose (tickSource, "updating db names...");
    updateDatabaseNames();

    // Cleared a second time, so that a failure while reading the names is not taken for a refused
    // memory setting.
    mongoErrorOccurred = false;
    lastOperationFailed = false;
    adjustMemoryUsage();

    if (mongoErrorOccurred)
    {
        // A server that keeps refusing the setting must not hold start-up for
        // ever: after a bounded number of ticks go on with its default.
        if (++memoryAdjustmentFailures < maximumMemoryAdjustmentTicks)
            return;
        DatabaseLog::warning (tickSource, "Could not set the sort memory limit after " + juce::String (memoryAdjustmentFailures)
                                              + " attempts; continuing with the server's default.");
    }

    updateDatabaseNames();
    if (getCurrentDatabaseName().isEmpty() && ! databaseNames.isEmpty())
    {
        setCurrentDatabaseName (databaseNames[0]);
        databaseNamesBroadcaster.sendSynchronousChangeMessage();
    }

    // Reads from the current catalogue, so it has to follow the selection above; without a current
    // name it does nothing.
    readSearchHistory();

    if (databaseNames.isEmpty())
        createDatabase (juce::Uuid().toString(), "LocalDatabase");

    initState = initStateUpdatingDatabase;
}

// Replaces the history in memory by the stored one. A missing document, a value that is not a
// string or an empty string leaves the present history untouched.
void MarlDatabase::readSearchHistory()
{
    const auto current = getCurrentDatabaseName();
    if (current.isEmpty() || ! client.has_value())
        return;
    try
    {
        auto misc = (**client)[current.toStdString()]["misc"];
        if (auto doc = misc.find_one (make_document (kvp ("key", "searchHistory"))))
            if (auto v = (*doc)["value"]; v && v.type() == bsoncxx::type::k_string && ! v.get_string().empty())
            {
                searchHistory.clear();
                searchHistory.addArray (splitHistory (juce::String::fromUTF8 (v.get_string().data(), (int) v.get_string().size())));
            }
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
}

// Spreads its work over several ticks by means of `databaseUpdaters`. While the list is empty it
// checks the versions, starts a migration if one is needed and stores the updater; later ticks
// poll that updater and turn its flags into the next state. A return before the updater is stored
// leaves the list empty, so the checks are repeated.
void MarlDatabase::runUpdatingDatabaseState()
{
    DatabaseLog::verbose (tickSource, "initStateUpdatingDatabase...");

    if (! databaseUpdaters.isEmpty())
    {
        auto& updater = databaseUpdaters.getReference (0);
        // The updater's flags are looked at below only when its thread no longer runs, not while a
        // migration may still change them.
        if (updater->isThreadRunning())
            return;
        if (updater->versionUnreadable)
        {
            // The migration could not read a stored version: nothing was
            // changed, and the check is made again on the next tick.
            DatabaseLog::warning (tickSource, "The catalogue version could not be read; checking again.");
            // An empty list sends the next tick back to the version checks with a new updater.
            databaseUpdaters.clear();
            return;
        }
        if (updater->success)
        {
            initState = initStateWaitingForUserLogin;
            return; // state 5 runs in the same tick (timerTick goes on)
        }
        initState = initStateFailed;
        return;
    }

    if (! client.has_value())
        return;

    // Ownership is shared so that the list can keep the updater, and with it its thread, alive
    // after this method returns. Before any thread is started it also serves the version reads
    // below.
    auto updater = std::make_shared<MarlDatabaseUpdater> (databaseNames,
                                                          **client,
                                                          juce::StringArray { "sounds", "misc", "system", getUserCollectionDbName ({}), "userLibs" },
                                                          *this);

    // A catalogue written by a newer program cannot be opened by this one.
    // Every catalogue database is checked, not only the first.
    for (const auto& name : databaseNames)
    {
        if (name.isEmpty())
            continue;
        int version = 0;
        try
        {
            version = updater->getStoredDatabaseVersion (name);
        }
        catch (const mongocxx::exception& e)
        {
            mongoFailure (e, true);
            return; // checked again on the next tick
        }
        // This loop finishes before any migration starts. If the current version were 8 and the
        // catalogues stood at 7 and 9, a single combined loop would begin to migrate the first
        // before it met the second.
        if (version > currentDatabaseVersion)
        {
            DatabaseLog::error ("MarlDatabase::updateDatabasesIfNeeded:", "Tried to open older harkwell version on a newer database version.");
            initState = initStateFailed;
            return;
        }
    }

    for (const auto& name : databaseNames)
    {
        if (name.isEmpty())
            continue;
        try
        {
            const auto version = updater->getStoredDatabaseVersion (name);
            // A catalogue already at the current version still needs the thread if a migration is
            // marked as in progress. The search stops at the first catalogue that needs work, as
            // the updater was given the whole list of names.
            if (version < currentDatabaseVersion || updater->isMigrationInProgress (name))
            {
                updater->startThread();
                break;
            }
        }
        catch (const mongocxx::exception& e)
        {
            // A version that could not be read is not version 0: nothing is
            // started on it, and the check is made again on the next tick.
            mongoFailure (e, true);
            return;
        }
    }

    // Stored whether or not the thread was started. A later tick finds it not running and decides
    // by its flags.
    databaseUpdaters.add (updater);
}

// Leaves the state alone until there is a client and the account is signed in, so start-up can
// wait here for any number of ticks.
void MarlDatabase::runWaitingForUserLoginState()
{
    DatabaseLog::verbose (tickSource, "initStateWaitingForUserLogin...");
    if (! client.has_value() || account.getStatus() != signedInStatus)
        return;

    const auto current = getCurrentDatabaseName().toStdString();
    auto db = (**client)[current];
    const auto userId = account.getUserId();
    if (userId.isNotEmpty())
    {
        try
        {
            const auto userCollection = getUserCollectionDbName (userId);
            if (! db.has_collection (userCollection.toStdString()))
            {
                db.create_collection (userCollection.toStdString());
                ensureUserCollectionIndexes (db, userCollection);
            }
            if (! db.has_collection ("sounds"))
            {
                db.create_collection ("sounds");
                ensureSoundsCollectionIndexes (db, "sounds");
            }
        }
        catch (const mongocxx::exception& e)
        {
            mongoFailure (e, true);
        }
    }

    // Unlike the calls above, these do not depend on a collection having just been created, so
    // collections from earlier runs are covered as well.
    ensureUserCollectionIndexes (db, "system");
    ensureUserCollectionIndexes (db, getUserCollectionDbName ({}));
    ensureSoundsCollectionIndexes (db, "sounds");

    numFilesRecountTimer.trigger (500);

    DatabaseLog::verbose (tickSource, "Database initialization complete!");
    initState = initStateCompleted;

    if (! removeOldLogFiles (7))
        DatabaseLog::warning (tickSource, "did not remove any old mongo log files");

    reloadSavedJobs();
}

// Keeps two lists in step: the display name at an index belongs to the database name at the same
// index.
void MarlDatabase::updateDatabaseNames()
{
    if (! client.has_value())
        return;
    try
    {
        // Fetched before the lists are cleared, so if the listing itself throws, the previous
        // names stay.
        auto listed = (**client).list_databases();
        databaseNames.clear();
        databaseDisplayNames.clear();
        for (const auto& db : listed)
            if (auto name = db["name"]; name && name.type() == bsoncxx::type::k_string)
            {
                const auto text = juce::String::fromUTF8 (name.get_string().data(), (int) name.get_string().size());
                // The server lists its own databases too; the prefix keeps those out of the
                // catalogue names.
                if (text.startsWith (databasePrefix))
                    databaseNames.add (text);
            }

        if (getCurrentDatabaseName().isEmpty() && ! databaseNames.isEmpty())
        {
            setCurrentDatabaseName (databaseNames[0]);
            databaseNamesBroadcaster.sendSynchronousChangeMessage();
        }

        for (const auto& name : databaseNames)
        {
            auto misc = (**client)[name.toStdString()]["misc"];
            // A catalogue without a stored name still adds an entry, as skipping it would shift
            // the display names of all that follow.
            juce::String display ("Unknown");
            if (auto doc = misc.find_one (make_document (kvp ("key", "name"))))
                if (auto v = (*doc)["value"]; v && v.type() == bsoncxx::type::k_string)
                    display = juce::String::fromUTF8 (v.get_string().data(), (int) v.get_string().size());
            databaseDisplayNames.add (display);
        }
    }
    catch (const mongocxx::exception& e)
    {
        DatabaseLog::error ("MarlDatabase::updateDatabaseNames:", "failure: " + juce::String (e.code().value()) + ", " + e.what());
        mongoFailure (e, true);
    }
    // Sent after a driver error too, so listeners must cope with lists that did not change or were
    // filled in part.
    databaseNamesBroadcaster.sendSynchronousChangeMessage();
}

// MarlDatabase: the central handler of driver failures and the server's
// memory limit for blocking sorts.

#include "MarlDatabase.h"

#include "DatabaseLog.h"
#include "ResourceUtilities.h"

#include <algorithm>
#include <mutex>
#include <vector>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

void MarlDatabase::mongoFailure (const mongocxx::exception& e, bool isFailure)
{
    if (initState == initStateCompleted)
        DatabaseLog::warning ("MarlDatabase::mongoFailure:", "Warning!  Potential race condition detected during database initialization.");

    const int code = e.code().value();
    const juce::String text = "Database " + juce::String (isFailure ? "Failure: " : "Warning: ") + juce::String::fromUTF8 (e.what()) + ":"
                              + juce::String (code);
    mongoErrorOccurred = true;

    if (isFailure)
    {
        mongoFailure (text);
    }
    else
    {
        DatabaseLog::warning ("MarlDatabase::mongoWarning:", "Warning: " + text);
        lastOperationFailed = true;
        const juce::ScopedLock sl (stateLock);
        lastErrorMessage = text;
    }

    serverErrorMet (e);

    if (code == 14 || code == 15)
    {
        addFailedPort (portUsedForMongod);
    }
    else if (code == 96)
    {
        // Raise the step atomically so that errors met on several threads at
        // once raise it once each, never past the highest step.
        int step = sortMemoryMultiplier.load();
        while (step < maxSortMemoryMultiplier && ! sortMemoryMultiplier.compare_exchange_weak (step, step + 1))
        {
        }
        if (step < maxSortMemoryMultiplier)
            adjustMemoryUsage();
    }
}

void MarlDatabase::mongoFailure (const juce::String& text)
{
    DatabaseLog::error ("MarlDatabase::mongoFailure:", "Error: " + text);
    lastOperationFailed = true;
    const juce::ScopedLock sl (stateLock);
    lastErrorMessage = text;
}

void MarlDatabase::mongoFailure()
{
    mongoFailure (juce::String ("Generic Mongo error."));
}

juce::String MarlDatabase::getLastErrorMessage() const
{
    const juce::ScopedLock sl (stateLock);
    return lastErrorMessage;
}

void MarlDatabase::adjustMemoryUsage()
{
    // The command goes through the message thread's client, so a call from a
    // worker thread (an error 96 met there) is handed to the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
    {
        juce::WeakReference<MarlDatabase> weakThis (this);
        juce::MessageManager::callAsync ([weakThis] {
            if (auto* self = weakThis.get())
                self->adjustMemoryUsage();
        });
        return;
    }

    const juce::String source ("MarlDatabase::adjustMemoryUsage:");
    DatabaseLog::verbose (source, {});

    const int step = sortMemoryMultiplier.load();
    if (step <= 0 || step > maxSortMemoryMultiplier || ! client.has_value())
        return;

    const std::int64_t limit = static_cast<std::int64_t> (step) * sortMemoryStepBytes;
    try
    {
        (**client)["admin"].run_command (make_document (kvp ("setParameter", 1),
                                                        kvp ("internalQueryMaxBlockingSortMemoryUsageBytes", bsoncxx::types::b_int64 { limit })));
    }
    catch (const mongocxx::exception& e)
    {
        DatabaseLog::error (source, "failure: " + juce::String (e.code().value()) + ", " + e.what());
        mongoFailure (e, true);
    }
}

bool MarlDatabase::isPortFailed (int port) const
{
    const juce::ScopedLock sl (stateLock);
    return failedPorts.contains (port);
}

void MarlDatabase::addFailedPort (int port)
{
    const juce::ScopedLock sl (stateLock);
    failedPorts.addIfNotAlreadyThere (port);
}

juce::Array<int> MarlDatabase::getFailedPorts() const
{
    const juce::ScopedLock sl (stateLock);
    return failedPorts;
}

juce::String MarlDatabase::getCurrentDatabaseName() const
{
    const juce::ScopedLock sl (stateLock);
    return currentDatabaseName;
}

void MarlDatabase::setCurrentDatabaseName (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    currentDatabaseName = name;
}

namespace
{
/** The database objects of the process, told of the server errors the
        driver meets (one observer for the driver, installed once). The lock
        is held while one is told, so none goes while it is. */
std::mutex liveDatabasesLock;
std::vector<MarlDatabase*> liveDatabases;
} // namespace

void MarlDatabase::observeServerErrors (MarlDatabase& database)
{
    static const bool installed = [] {
        mongocxx::set_server_error_observer ([] (const mongocxx::exception& e) {
            if (e.code().value() != outOfDiskSpaceCode)
                return;
            const std::lock_guard<std::mutex> sl (liveDatabasesLock);
            for (auto* db : liveDatabases)
                db->serverErrorMet (e);
        });
        return true;
    }();
    juce::ignoreUnused (installed);
    const std::lock_guard<std::mutex> sl (liveDatabasesLock);
    liveDatabases.push_back (&database);
}

void MarlDatabase::forgetServerErrors (MarlDatabase& database)
{
    const std::lock_guard<std::mutex> sl (liveDatabasesLock);
    liveDatabases.erase (std::remove (liveDatabases.begin(), liveDatabases.end(), &database), liveDatabases.end());
}

void MarlDatabase::serverErrorMet (const mongocxx::exception& e)
{
    if (e.code().value() != outOfDiskSpaceCode)
        return;
    // Every refused write is a failure of the catalogue, also where its
    // caller only logs it: the handler's flags and last text tell it.
    mongoErrorOccurred = true;
    lastOperationFailed = true;
    {
        const juce::ScopedLock sl (stateLock);
        lastErrorMessage = "Database Failure: " + juce::String::fromUTF8 (e.what()) + ":" + juce::String (outOfDiskSpaceCode);
    }
    if (catalogueDiskFull.exchange (true))
        return;
    DatabaseLog::error ("MarlDatabase::mongoFailure:", "The disk that holds the catalogue is full; changes are not saved until it has room: "
                                                           + juce::String::fromUTF8 (e.what()));
    diskFullNotice.triggerAsyncUpdate();
}

void MarlDatabase::checkDiskRoom()
{
    if (! catalogueDiskFull.load())
        return;
    if (ResourceUtilities::getDatabaseDirectory().getBytesFreeOnVolume() < diskRoomBytes)
    {
        diskRoomCheck.trigger (2000);
        return;
    }
    catalogueDiskFull = false;
    DatabaseLog::warning ("MarlDatabase::mongoFailure:", "The disk that holds the catalogue has room again.");
    sendChangeMessage();
}

// MarlDatabase: noticing a server that ends while the program uses it, and
// starting a new one on the same data folder.

#include "MarlDatabase.h"

#include "DatabaseLog.h"
#include "ResourceUtilities.h"

void MarlDatabase::watchServer (bool ownChild)
{
    if (ownChild)
    {
        serverWatch.watch ([this] { return mongodProcess.isRunning(); }, [this] { serverEnded(); });
        return;
    }
    // An adopted server is not our child: it is watched through the process
    // that holds the data folder's lock, when there is one to be found.
    const int holder = ServerProcessSweep::findLockHolder (ResourceUtilities::getDatabaseDirectory());
    if (holder <= 0)
        return;
    auto started = ServerProcessSweep::readProcess (holder);
    if (! started)
        return;
    const auto startTime = started->startTime;
    serverWatch.watch (
        [holder, startTime] {
            auto now = ServerProcessSweep::readProcess (holder);
            return now && now->startTime == startTime && ! now->zombie;
        },
        [this] { serverEnded(); });
}

void MarlDatabase::serverEnded()
{
    const juce::String source ("MarlDatabase::serverEnded:");
    if (initState == initStateFailed)
        return;

    const int signal = mongodProcess.getTerminationSignal();
    DatabaseLog::error (source, "The database server ended unexpectedly"
                                    + (signal != 0 ? " (signal " + juce::String (signal) + ")"
                                                   : " (exit code " + juce::String ((int) mongodProcess.getExitCode()) + ")"));

    // Calls on the message thread fail at once instead of waiting for a
    // server that is gone; jobs keep the pool they hold and give up on it.
    client.reset();
    {
        const juce::ScopedLock sl (stateLock);
        pool.reset();
    }
    tellServerEvent (ServerEvent::ended);

    if (++serverRestarts > maximumServerRestarts)
    {
        DatabaseLog::error (source, "The database server ended " + juce::String (serverRestarts) + " times; giving up.");
        initState = initStateFailed;
        tellServerEvent (ServerEvent::failed);
        return;
    }

    if (initState != initStateCompleted)
    {
        // Start-up has not completed: it begins again from the search for a
        // server, as a forced restart does.
        initState = initStateWaitingForLaunch;
        availabilityErrorCount = 0;
        initializationBegun = false;
        return;
    }

    DatabaseLog::warning (source, "Restarting the database server...");
    juce::WeakReference<MarlDatabase> weakThis (this);
    startDaemon (portUsedForMongod, 20, [weakThis] (bool success, int port) {
        if (auto* self = weakThis.get())
            self->onServerRestarted (success, port);
    });
}

void MarlDatabase::onServerRestarted (bool success, int port)
{
    const juce::String source ("MarlDatabase::serverEnded:");
    if (! success)
    {
        DatabaseLog::error (source, "The database server could not be started again.");
        initState = initStateFailed;
        tellServerEvent (ServerEvent::failed);
        return;
    }
    portUsedForMongod = port;
    buildPool (buildOwnServerConnectionString (port, mongoTimeoutMs));
    initState = initStateCompleted;
    DatabaseLog::warning (source, "The database server was restarted on port " + juce::String (port) + ".");
    watchServer (true);
    tellServerEvent (ServerEvent::restarted);
}

void MarlDatabase::tellServerEvent (ServerEvent event)
{
    if (onServerEvent != nullptr)
        onServerEvent (event);
}

// MarlDatabase: the mongod child process (port choice, launch with retries,
// the launch check, kill, quit, version, server log maintenance).

#include "MarlDatabase.h"

#include "DatabaseLog.h"
#include "DatabaseThreadJobManager.h"
#include "MarlDatabaseUpdater.h"
#include "Options.h"
#include "ResourceUtilities.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

juce::File MarlDatabase::getMongodExecutable()
{
    return ResourceUtilities::getResourcesFolder().getChildFile ("mongod");
}

juce::File MarlDatabase::getServerLogFile()
{
    return ResourceUtilities::getLogDirectory().getChildFile ("mongo.log");
}

juce::StringArray MarlDatabase::buildLaunchArguments (const juce::File& executable, int port)
{
    return { executable.getFullPathName(),
             "--dbpath",
             ResourceUtilities::getDatabaseDirectory().getFullPathName(),
             "--port",
             juce::String (port),
             "--verbose",
             "--bind_ip",
             "127.0.0.1",
             "--logpath",
             getServerLogFile().getFullPathName() };
}

// Walks up from firstPort past the ports marked as failed: with the first two marked, the result
// is firstPort + 2. No socket is tried here; whether the port can be used shows at launch.
int MarlDatabase::getFirstViablePort()
{
    int p = firstPort;
    portUsedForMongod = p;
    while (isPortFailed (p) && p <= portLimit)
    {
        ++p;
        portUsedForMongod = p;
    }
    DatabaseLog::verbose ("MarlDatabase::getFirstViablePort:", juce::String (p));
    return p;
}

void MarlDatabase::beginInitialization()
{
    // Later calls do nothing until restartStartup or serverEnded clears the flag.
    if (initializationBegun)
        return;
    portUsedForMongod = getFirstViablePort();
    initializationBegun = true;
    DatabaseLog::verbose ("MarlDatabase::beginInitialization:", "Beginning initialization; checking for existing database...");
    initState = initStateCheckingForExistingService;
    DatabaseLog::verbose ("MarlDatabase::beginInitialization:", "entered [initStateCheckingForExistingService]");
}

// Finds the first port, from the given one up, that can be bound on the loopback address. When
// there is none the result is launchPortLimit(), which startDaemon treats as failure. The test
// socket is closed again, so the port is not reserved: if another process takes it first, the
// launch has to find out.
int MarlDatabase::nextFreeFurtherPort (int port) const
{
    for (; port < launchPortLimit(); ++port)
    {
        // Close-on-exec keeps the test socket out of any process started meanwhile. When no socket
        // can be made the port is returned untested and the launch itself decides.
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return port;
        // As the server binds: a port left in TIME_WAIT is free for it.
        const int yes = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);
        const bool free = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::close (fd);
        if (free)
            return port;
    }
    return port;
}

// Returns before the outcome is known, unless it fails at once: watchLaunch waits, launchCheck
// judges, and either calls onFinished or comes back here for another try. attemptsLeft counts only
// tries repeated on the same port; moving to the next port does not use one up, and that path ends
// at launchPortLimit().
void MarlDatabase::startDaemon (int port, int attemptsLeft, std::function<void (bool, int)> onFinished)
{
    const juce::String source ("MarlDatabase::startDaemon:");

    // Past the usual ports only ports that are free now are tried: each
    // launch on a taken one would cost a server start.
    if (port >= portLimit)
        port = nextFreeFurtherPort (port);

    if (port < firstPort || attemptsLeft == 0 || port >= launchPortLimit())
    {
        DatabaseLog::error (source, "Failed to launch Mongod! Last port tried was: " + juce::String (port));
        if (attemptsLeft == 0)
            DatabaseLog::error (source, "Maximum number of attempts tried with no success.");
        onFinished (false, port);
        return;
    }

    DatabaseLog::verbose (source, "port: " + juce::String (port));
    initState = initStateWaitingForLaunch;
    // The watch on an earlier server must be off during a launch, or its ending would reach
    // serverEnded and begin a second launch beside this one.
    serverWatch.stop();

    const auto dataFolder = ResourceUtilities::getDatabaseDirectory();
    const auto executable = getMongodExecutable();
    const auto logFile = getServerLogFile();
    DatabaseLog::verbose (source, "database path: " + dataFolder.getFullPathName()
                                      + "\n...mongod path : " + executable.getFullPathName()
                                      + "\n...mongod log path: " + logFile.getFullPathName());

    // Without the executable every port would fail alike, so this ends the launch without a retry.
    if (executable.getFullPathName().isEmpty() || ! executable.existsAsFile())
    {
        onFinished (false, port);
        return;
    }

    // Taken before the child starts, so that readDataFolderRefusal can skip whatever earlier
    // launches wrote.
    serverLogSizeAtLaunch = logFile.existsAsFile() ? logFile.getSize() : 0;
    const auto arguments = buildLaunchArguments (executable, port);
    DatabaseLog::verbose (source, "command: " + arguments.joinIntoString (","));

    // The server writes its own log file; its standard streams go to the null
    // device, so a chatty server can never block on a pipe.
    const bool started = mongodProcess.start (arguments);
    DatabaseLog::verbose (source, "success: " + juce::String (started ? "1" : "0"));
    if (! started)
        DatabaseLog::error (source, "The server could not be run: " + juce::String (std::strerror (mongodProcess.getStartError())));

    // A start that failed goes the same way as one that worked: the outcome is decided in
    // launchCheck, so onFinished is called from there or from a later startDaemon.
    watchLaunch (port, attemptsLeft, std::move (onFinished), juce::Time::getMillisecondCounter() + (juce::uint32) launchCheckDelayMs);
}

// Each look is a one-shot timer that sets up the next one with the same deadline, so the message
// thread is never blocked while the server starts.
void MarlDatabase::watchLaunch (int port, int attemptsLeft, std::function<void (bool, int)> onFinished, juce::uint32 deadline)
{
    // The check runs as soon as the child has ended (a refused launch is
    // known at once, however busy the machine), and otherwise once the
    // launch delay is over.
    juce::WeakReference<MarlDatabase> weakThis (this);
    // The timer cannot be called off, so it may fire after the database object is gone; the weak
    // reference notices that, and onFinished is then not called.
    juce::Timer::callAfterDelay (launchPollMs, [weakThis, port, attemptsLeft, onFinished, deadline] {
        auto* self = weakThis.get();
        if (self == nullptr)
            return;
        // isRunning reaps an ended child and keeps its status for
        // getExitCode: it is asked once per look, and launchCheck is given
        // what it found.
        const bool running = self->mongodProcess.isRunning();
        if (running && juce::Time::getMillisecondCounter() < deadline)
            self->watchLaunch (port, attemptsLeft, onFinished, deadline);
        else
            self->launchCheck (port, attemptsLeft, onFinished, running, running ? 0 : (int) self->mongodProcess.getExitCode());
    });
}

// A running server is handed in with exit code 0, so the exit code tests concern ended children.
// Success means only that the child was still alive when the launch delay was over, not that it
// already answers connections.
void MarlDatabase::launchCheck (int port, int attemptsLeft, std::function<void (bool, int)> onFinished, bool running, int exitCode)
{
    const juce::String source ("MarlDatabase::startDaemon:");
    DatabaseLog::verbose (source, "mongod isRunning: " + juce::String (running ? "1" : "0") + " exitCode: " + juce::String (exitCode));

    if (exitCode == damagedDataFolderExitCode)
    {
        // The folder itself cannot be used: every further launch, on this
        // port or another, would meet it again.
        auto cause = readDataFolderRefusal (getServerLogFile(), serverLogSizeAtLaunch);
        const auto folder = ResourceUtilities::getDatabaseDirectory();
        // A full disk can keep the server from writing its log.
        if (cause.isEmpty() && folder.getBytesFreeOnVolume() < diskRoomBytes)
            cause = "No space left on device: the disk that holds " + folder.getFullPathName() + " is full";
        if (cause.isEmpty())
            cause = "The database server could not use the data folder " + folder.getFullPathName() + " and left no reason in its log";
        // Kept beside the failure result so that the cause outlives this call; restartStartup
        // clears it.
        dataFolderProblem = cause;
        DatabaseLog::error (source, "Exit code: " + juce::String (exitCode) + ", the data folder cannot be used: " + cause);
        onFinished (false, port);
    }
    else if (exitCode == 100)
    {
        DatabaseLog::error (source, "Exit code: " + juce::String (exitCode) + ", killing mongo daemon...");
        killDaemon();
        // The same port is tried again at the cost of one attempt: started with 20, the twentieth
        // such exit passes 0 and startDaemon gives up.
        startDaemon (port, attemptsLeft - 1, onFinished);
    }
    else if (running)
    {
        onFinished (true, port);
    }
    else
    {
        DatabaseLog::error (source, "Launching Mongod failed with exit code: " + juce::String (exitCode));
        DatabaseLog::error (source, "Trying next port: " + juce::String (port + 1));
        // Once port + 1 reaches portLimit, startDaemon moves on to the next port that is free at
        // that moment.
        startDaemon (port + 1, attemptsLeft, onFinished);
    }
}

void MarlDatabase::killDaemon()
{
    DatabaseLog::verbose ("MarlDatabase::killDaemon:", "Killing mongo daemon...");
    signalDaemon (SIGKILL);
}

// The child process is signalled first; the sweep through the running processes is the fallback
// when that reports failure, as it may for a server this program did not start itself.
void MarlDatabase::signalDaemon (int signal)
{
    // A server the program stops itself has not ended unexpectedly.
    serverWatch.stop();
    if (mongodProcess.signal (signal))
        return;
    // Only a server of this program's own data folder is swept: other
    // instances of the program keep theirs.
    processSweep.dataFolder = ResourceUtilities::getDatabaseDirectory();
    processSweep.sweep();
}

// SIGTERM lets the server shut down in order, while killDaemon's SIGKILL gives it no chance to.
// Neither call waits for the server to end.
void MarlDatabase::stopDaemon()
{
    DatabaseLog::verbose ("MarlDatabase::stopDaemon:", "Stopping mongo daemon...");
    signalDaemon (SIGTERM);
}

bool MarlDatabase::isDaemonRunning()
{
    return mongodProcess.isRunning();
}

// The order matters: the watch goes first so that the server's ending is not taken for a crash and
// answered with a restart, then the work that uses the server is told to stop, then the
// connections are dropped, and only then is the server stopped.
void MarlDatabase::aboutToQuit()
{
    serverWatch.stop();
    // Quitting must not create the options object just to leave its listener list.
    if (auto* options = Options::getInstanceWithoutCreating())
        options->removeOptionListener (this);

    if (batchThread != nullptr)
        batchThread->signalThreadShouldExit();
    autocompleteThread.signalThreadShouldExit();

    // Jobs are asked to stop and get up to 1000 ms; if some are still running after that, it is
    // logged and quitting goes on. With no jobs and no connection the step is skipped.
    if (dbOpsPool.getNumJobs() > 0 || client.has_value() || pool != nullptr)
        if (! dbOpsPool.removeAllJobs (true, 1000))
            DatabaseLog::error ("Quitting app without letting dbOps finish up", {});

    if (currentSearchJob != nullptr)
    {
        currentSearchJob->signalJobShouldExit();
        currentSearchJob = nullptr;
    }

    client.reset();
    {
        const juce::ScopedLock sl (stateLock);
        pool.reset();
    }
    stopDaemon();
}

bool MarlDatabase::isSearchBusy() const
{
    // The pool's count covers a job that stopFind has let go of but that has not finished yet.
    return currentSearchJob != nullptr || (searchJobPool != nullptr && searchJobPool->getThreadPool().getNumJobs() > 0);
}

// An open connection counts as busy even when no job runs, so this turns false only after the
// client and the pool have been dropped, as aboutToQuit does, and the last job has left.
bool MarlDatabase::isStoreBusy() const
{
    return dbOpsPool.getNumJobs() > 0 || client.has_value() || getPool() != nullptr;
}

juce::String MarlDatabase::getMongodVersion (mongocxx::client& c)
{
    // Cleared first, so a failed query leaves an empty version and getMongodVersionString asks
    // again next time.
    mongodVersion = {};
    try
    {
        auto reply = c["admin"].run_command (make_document (kvp ("serverStatus", 1)));
        // Presence and type are checked before the string is read; a reply without a usable
        // version leaves the result empty.
        if (auto v = reply["version"]; v && v.type() == bsoncxx::type::k_string && ! v.get_string().empty())
            mongodVersion = juce::String (std::string (v.get_string()));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
    return mongodVersion;
}

juce::String MarlDatabase::getMongodVersionString()
{
    if (mongodVersion.isNotEmpty())
        return "mongod: " + mongodVersion;

    // A wait of zero: when no client is free the caller gets "unknown" at once instead of being
    // held up.
    if (auto entry = acquireClient (std::chrono::milliseconds (0)))
        return "mongod: " + getMongodVersion (**entry);

    DatabaseLog::error ("MarlDatabase::getMongodVersionString:", "Could not acquire mongo client from pool (pool starved).");
    return "mongod: unknown";
}

void MarlDatabase::checkLogSize()
{
    if (! client.has_value())
        return;
    const auto logFile = getServerLogFile();
    if (! logFile.existsAsFile() || logFile.getSize() <= maximumServerLogSize)
        return;
    try
    {
        (**client)["admin"].run_command (make_document (kvp ("logRotate", 1)));
        // Reached only when the rotation did not throw, so a failed rotation removes no older log.
        // One rotated file is kept.
        removeOldLogFiles (1);
    }
    catch (const mongocxx::exception&)
    {
        DatabaseLog::error ("MarlDatabase::checkLogSize:", "Failed to send logrotate commend to mongod");
    }
}

bool MarlDatabase::removeOldLogFiles (int keep)
{
    auto files = ResourceUtilities::getLogDirectory().findChildFiles (juce::File::findFiles, false, "mongo.log.*");
    // Rotated files differ only in the time stamp after "mongo.log.", so the order by name is the
    // order by age, oldest first. With three files and keep = 1, the first two are deleted. The
    // pattern's last dot leaves out the live mongo.log.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    if (files.size() <= keep)
        return false;
    for (int i = 0; i < files.size() - keep; ++i)
        files.getReference (i).deleteFile();
    return true;
}

// Looks backwards for the last exit line with the damaged-folder code, then upwards from it for
// the nearest error entry, whose message is the cause. The result is empty when the log cannot be
// opened or holds no such pair; launchCheck then words a cause itself.
juce::String MarlDatabase::readDataFolderRefusal (const juce::File& serverLog, juce::int64 from)
{
    // The refusal is among the last lines the launch wrote: read those only
    // (a refusal of an earlier launch is not this one's cause).
    juce::FileInputStream in (serverLog);
    if (! in.openedOk())
        return {};
    const juce::int64 tail = 256 * 1024;
    // A log that is now shorter than at launch is read from its end, which gives no lines.
    // Otherwise at most the last 262144 bytes are read: with from at 1000000, a log of 1100000
    // bytes is read from 1000000 and one of 2000000 bytes from 1737856.
    from = juce::jlimit ((juce::int64) 0, in.getTotalLength(), from);
    in.setPosition (juce::jmax (from, in.getTotalLength() - tail));
    juce::StringArray lines;
    lines.addLines (in.readEntireStreamAsString());

    const juce::String exitLine ("exiting with code " + juce::String (damagedDataFolderExitCode));
    for (int i = lines.size(); --i >= 0;)
    {
        if (! lines[i].contains (exitLine))
            continue;
        for (int j = i; --j >= 0;)
        {
            const auto parsed = juce::JSON::parse (lines[j]);
            // Each log line is a JSON object with its severity in "s". A line that does not parse,
            // such as one cut at the start of the tail, has no such property and is passed over.
            if (parsed.getProperty ("s", {}).toString() == "E")
                return parsed.getProperty ("msg", {}).toString();
            // The start line bounds the run that ended: an error above it belongs to another run
            // and must not be given as the cause.
            if (lines[j].contains ("MongoDB starting"))
                break;
        }
        break;
    }
    return {};
}

// Clears what stopped or delayed the last start-up. beginInitialization returns early while
// initializationBegun is set, so without clearing it the new state would lead nowhere.
void MarlDatabase::restartStartup()
{
    dataFolderProblem = {};
    availabilityErrorCount = 0;
    initializationBegun = false;
    // Neither 6 nor 7: the next start-up step begins initialization again.
    initState = initStateWaitingForLaunch;
}

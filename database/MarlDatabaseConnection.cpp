// MarlDatabase: finding a running server or starting the own one, the
// connection pool and the rule by which threads take clients from it.

#include "MarlDatabase.h"

#include "DatabaseLog.h"
#include "ResourceUtilities.h"
#include "VersionUtilities.h"

#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
/** The entry gives its client back to its pool; holding the pool in the
        entry as well keeps the pool alive for as long as the entry exists. */
mongocxx::pool::entry holdingPool (std::shared_ptr<mongocxx::pool> p, mongocxx::pool::entry entry)
{
    // release() stops the old entry from returning the client when it is destroyed; the copied
    // deleter does that later. The lambda owns the pool, so the client is given back before this
    // hold on the pool ends.
    auto* raw = entry.release();
    auto deleter = entry.get_deleter();
    return mongocxx::pool::entry (raw, [p = std::move (p), deleter] (mongocxx::client* c) { deleter (c); });
}
} // namespace

// The selection timeout limits how long a command waits for a usable server, so a port where
// nothing answers costs a bounded time.
juce::String MarlDatabase::buildProbeConnectionString (int port, int selectionTimeoutMs, int connectTimeoutMs)
{
    return "mongodb://127.0.0.1:" + juce::String (port) + "/?serverSelectionTimeoutMS=" + juce::String (selectionTimeoutMs)
           + "&connectTimeoutMS=" + juce::String (connectTimeoutMs);
}

juce::String MarlDatabase::buildOwnServerConnectionString (int port, int timeoutMs)
{
    return "mongodb://" + juce::String ("127.0.0.1") + ":" + juce::String (port) + "/?serverSelectionTimeoutMS=" + juce::String (timeoutMs)
           + "&connectTimeoutMS=" + juce::String (timeoutMs) + "&minPoolSize=" + juce::String (3) + "&maxPoolSize=" + juce::String (100);
}

// Tries the ports in order and adopts the first server that checkForClientConnectivity() accepts;
// if none is found it starts its own. The port reached is kept in a member, so after a success it
// names the server in use.
void MarlDatabase::findOrStartServer()
{
    const juce::String source ("MarlDatabase::timerTick:");
    DatabaseLog::verbose (source, "initStateCheckingForExistingService...");

    while (portUsedForMongod >= firstPort && portUsedForMongod < portLimit)
    {
        const int port = portUsedForMongod;
        if (checkForClientConnectivity (port))
        {
            DatabaseLog::verbose (source, "...using existing Mongod service found at port: " + juce::String (port));
            initState = initStateWaitingMemoryAdjustment;
            DatabaseLog::verbose (source, "entered [initStateWaitingMemoryAdjustment]");
            watchServer (false);
            return;
        }
        DatabaseLog::verbose (source, "checkForClientConnectivity:failed:port: " + juce::String (port));
        portUsedForMongod = port + 1;
    }

    // The failed probes above have set these flags, and they must not count against the server
    // started next.
    mongoErrorOccurred = false;
    lastOperationFailed = false;
    portUsedForMongod = getFirstViablePort();
    startMongoDaemon();
}

// A server has to pass in turn: it answers, its data folder is this program's own, and its version
// is not too old. Only then is the pool built, so a refused server never replaces the pool in use.
bool MarlDatabase::checkForClientConnectivity (int port)
{
    const juce::String source ("MarlDatabase::checkForClientConnectivity:");
    DatabaseLog::verbose (source, "checking port: " + juce::String (port));

    const auto connectionString = buildProbeConnectionString (port, existingServiceTimeoutMs, mongoTimeoutMs);
    std::optional<mongocxx::client> probe;
    try
    {
        probe.emplace (mongocxx::uri (connectionString.toStdString()));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, false);
        DatabaseLog::warning (source, "could not establish client connection at port: " + juce::String (port));
        return false;
    }

    mongoErrorOccurred = false;
    lastOperationFailed = false;

    // Creating a mongocxx client does not contact the server yet; this command is the first real
    // exchange and shows whether anything is listening.
    try
    {
        (*probe)["admin"].run_command (make_document (kvp ("ismaster", 1)));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, false);
    }

    // The flag was cleared just before the command, so if it is set now, that command failed.
    if (mongoErrorOccurred)
    {
        DatabaseLog::warning (source, "could not establish client connection at port: " + juce::String (port));
        return false;
    }

    DatabaseLog::verbose (source, "connected! to existing mongod service at port: " + juce::String (port));

    try
    {
        DatabaseLog::verbose (source, "...making sure existing Mongod service belongs to: " + juce::String (productName));
        auto reply = (*probe)["admin"].run_command (make_document (kvp ("getCmdLineOpts", 1)));
        // Stays empty when the reply has no dbPath string, as for a server started without that
        // option; the empty path then fails the folder check and the server is refused.
        juce::String dataPath;
        if (auto p = reply["parsed"]["storage"]["dbPath"]; p && p.type() == bsoncxx::type::k_string)
            dataPath = juce::String::fromUTF8 (p.get_string().data(), (int) p.get_string().size());

        // Only a server of this program's own data folder is adopted: a
        // server of another instance (another home or application-data
        // folder) holds another catalogue and ends with that instance.
        if (! dataPath.contains (productName) || ! isOwnDataFolder (dataPath))
        {
            DatabaseLog::error (source, "Error!  Mongod service at port: " + juce::String (port) + " does not belong to "
                                            + juce::String (productName) + "! dbPath: " + dataPath);
            addFailedPort (port);
            return false;
        }
    }
    catch (const mongocxx::exception& e)
    {
        addFailedPort (port);
        mongoFailure (e, true);
        return false;
    }

    const auto version = getMongodVersion (*probe);
    // Any difference is logged, but only an older version is refused. With a minimum of 4.2.0, a
    // server at 4.4.1 is accepted with a warning and one at 4.0.9 is turned down.
    if (version != minimumServerVersion)
    {
        DatabaseLog::warning (source, "Warning!  Mongo service at port: " + juce::String (port) + " may not be a supported version: "
                                          + version + " minimum (required) version : " + minimumServerVersion);
        if (VersionUtilities::compareVersionStrings (version, minimumServerVersion) < 0)
        {
            DatabaseLog::error (source, "Error!  Mongo service at port: " + juce::String (port) + " Unsupported Version: " + version);
            addFailedPort (port);
            return false;
        }
    }

    probe.reset();
    buildPool (buildProbeConnectionString (port, existingServiceTimeoutMs, mongoTimeoutMs) + "&minPoolSize=" + juce::String (3)
               + "&maxPoolSize=" + juce::String (100));

    // buildPool() returns nothing and leaves the pool null on failure, so the result is read back
    // here.
    if (getPool() == nullptr)
    {
        DatabaseLog::error (source, "Error!  Pool did not initialize.");
        return false;
    }
    return true;
}

// The absolute path check comes first because juce::File expects a full path; a relative one can't
// be compared reliably.
bool MarlDatabase::isOwnDataFolder (const juce::String& dataPath)
{
    return juce::File::isAbsolutePath (dataPath)
           && ServerProcessSweep::sameFolder (juce::File (dataPath), ResourceUtilities::getDatabaseDirectory());
}

void MarlDatabase::startMongoDaemon()
{
    DatabaseLog::verbose ("MarlDatabase::startMongoDaemon:",
                          "Beginning MongoD initialization; Waiting for database startup: portUsedForMongod: " + juce::String (portUsedForMongod));
    // The callback may run after this object is gone, so it holds a weak reference and does
    // nothing in that case.
    juce::WeakReference<MarlDatabase> weakThis (this);
    startDaemon (portUsedForMongod, 20, [weakThis] (bool success, int port) {
        if (auto* self = weakThis.get())
            self->onDaemonStarted (success, port);
    });
}

void MarlDatabase::onDaemonStarted (bool success, int port)
{
    const juce::String source ("MarlDatabase::startMongoDaemon:");
    if (success)
    {
        DatabaseLog::verbose (source, "mongo port used: " + juce::String (port));
        // The port reported may differ from the one asked for, so it is stored before the pool is
        // built. The state changes last, when the pool is already in place.
        portUsedForMongod = port;
        buildPool (buildOwnServerConnectionString (port, mongoTimeoutMs));
        initState = initStateWaitingForDatabaseToBecomeAvailable;
        DatabaseLog::verbose (source, "entered [initStateWaitingForDatabaseToBecomeAvailable]");
        watchServer (true);
    }
    else
    {
        DatabaseLog::error (source, "Error: ");
        initState = initStateFailed;
    }
}

// Replaces the pool and the message thread's client together. If the connection string is refused,
// both end up empty. Clients that other threads took through acquireClient() stay valid, because
// each entry keeps its old pool alive.
void MarlDatabase::buildPool (const juce::String& connectionString)
{
    client.reset();
    std::shared_ptr<mongocxx::pool> newPool;
    try
    {
        newPool = std::make_shared<mongocxx::pool> (mongocxx::uri (connectionString.toStdString()));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
    {
        // The lock covers only the pointer swap, so getPool() never waits for a pool to be
        // constructed.
        const juce::ScopedLock sl (stateLock);
        pool = newPool;
    }
    if (newPool != nullptr)
        client.emplace (holdingPool (newPool, newPool->acquire()));
}

std::shared_ptr<mongocxx::pool> MarlDatabase::getPool() const
{
    const juce::ScopedLock sl (stateLock);
    return pool;
}

// For threads that need a client of their own: the pool pointer is copied under the lock, and the
// wait then runs without it.
std::optional<mongocxx::pool::entry> MarlDatabase::acquireClient (std::chrono::milliseconds waitLimit)
{
    return acquireClientFrom (getPool(), waitLimit);
}

std::optional<mongocxx::pool::entry> MarlDatabase::acquireClientFrom (std::shared_ptr<mongocxx::pool> p, std::chrono::milliseconds waitLimit)
{
    if (p == nullptr)
        return std::nullopt;

    // The deadline is checked after each try, so even a limit of zero gets one try. With 120 ms
    // the tries come at about 0, 50, 100 and 150 ms, so the wait can run over by one pause.
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    for (;;)
    {
        if (auto entry = p->try_acquire())
            return holdingPool (p, std::move (*entry));
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

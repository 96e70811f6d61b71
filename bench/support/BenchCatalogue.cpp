/*
 * Runs a throwaway document server on an empty database in a new temporary folder and connects a
 * MarlDatabase to it, already signed in and marked as initialised. The constructor copies the
 * server, starts it and pings it until it answers, and only then gives the database its port,
 * client, account and name. If a step fails, it returns early with a text in failure and running
 * still false, so running must be checked before the database is used. The destructor ends the
 * server and deletes the folder, so no data passes from one run to the next.
 */
#include "BenchCatalogue.h"
#include <MarlDatabaseTestAccess.h>
#include "PrivateServerBundle.h"

#include "driver/BsonBuilder.h"

#include <algorithm>
#include <fstream>
#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace harkwell::bench
{
namespace
{
    int freePort()
    {
        // Port 0 lets the system pick an unused port. The socket closes on return, which frees the
        // port for the server to bind. If listening fails, the clock picks one from 28900 to
        // 29899.
        juce::StreamingSocket socket;
        return socket.createListener (0, "127.0.0.1") ? socket.getBoundPort() : 28900 + (int) (juce::Time::getMillisecondCounter() % 1000);
    }
} // namespace

BenchCatalogue::BenchCatalogue (const juce::String& name, const juce::String& userId, const juce::String& databaseName)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name + "-", "", false)),
      db (std::make_unique<MarlDatabase>())
{
    juce::MessageManager::getInstance();
    MarlDatabaseTestAccess::processSweep (*db).marker = name + "-sweep-nothing-" + juce::Uuid().toString();

    folder.getChildFile ("db").createDirectory();
    if (! usePrivateServerBundle (folder.getChildFile ("server")))
    {
        failure = "no document server to copy";
        return;
    }
    const auto exe = folder.getChildFile ("server/Contents/Resources/mongod");

    const auto port = freePort();
    if (! MarlDatabaseTestAccess::mongodProcess (*db).start ({ exe.getFullPathName(), "--dbpath", folder.getChildFile ("db").getFullPathName(), "--port", juce::String (port),
                                                               "--bind_ip", "127.0.0.1", "--logpath", folder.getChildFile ("mongo.log").getFullPathName() }))
    {
        failure = "the document server did not start";
        return;
    }
    MarlDatabaseTestAccess::pool (*db) = std::make_shared<mongocxx::pool> (mongocxx::uri (("mongodb://127.0.0.1:" + juce::String (port) + "/?maxPoolSize=10").toStdString()));
    // At most 100 attempts with 100 ms between them: about 10 s of sleeping, plus the time the
    // pings themselves take.
    for (int attempt = 0; attempt < 100 && ! running; ++attempt)
    {
        try
        {
            MarlDatabaseTestAccess::pool (*db)->acquire()->database ("admin").run_command (make_document (kvp ("ping", 1)));
            running = true;
        }
        catch (const std::exception&)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }
    if (! running)
    {
        failure = "the document server did not answer";
        return;
    }

    MarlDatabaseTestAccess::portUsedForMongod (*db) = port;
    MarlDatabaseTestAccess::client (*db) = MarlDatabaseTestAccess::pool (*db)->acquire();
    MarlDatabaseTestAccess::account (*db).getUserId = [userId] { return userId; };
    MarlDatabaseTestAccess::account (*db).getStatus = [] { return MarlDatabase::signedInStatus; };
    MarlDatabaseTestAccess::initState (*db) = MarlDatabase::initStateCompleted;
    db->setCurrentDatabaseName (databaseName);
}

BenchCatalogue::~BenchCatalogue()
{
    // The server is asked to end before the database object stops its
    // process: killing the process alone left servers running after some runs.
    if (running)
    {
        try
        {
            MarlDatabaseTestAccess::pool (*db)->acquire()->database ("admin").run_command (make_document (kvp ("shutdown", 1)));
        }
        catch (const std::exception&)
        {
            // the connection closes as the server ends
        }
        // Waits up to 5 s (100 times 50 ms) for the process to end by itself.
        for (int i = 0; i < 100 && MarlDatabaseTestAccess::mongodProcess (*db).isRunning(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    // The database goes before the folder, because its server process keeps its data and log files
    // there.
    db.reset();
    folder.deleteRecursively();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    // An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3.
    return values.empty() ? 0.0 : values[values.size() / 2];
}

juce::String loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    // If the file cannot be read, the three strings stay empty and the result is two spaces.
    return juce::String (a + " " + b + " " + c);
}
} // namespace harkwell::bench

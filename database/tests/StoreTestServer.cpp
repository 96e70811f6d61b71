#include "StoreTestServer.h"
#include <MarlDatabaseTestAccess.h>

#include "driver/BsonBuilder.h"

#include <csignal>
#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace harkwell::test
{
namespace
{
    juce::File serverExecutable()
    {
        const auto* bundle = std::getenv ("HARKWELL_BUNDLE_DIR");
        if (bundle == nullptr)
            return {};
        return juce::File (bundle).getChildFile ("Contents/Resources/mongod");
    }

    int freePort()
    {
        juce::StreamingSocket socket;
        if (socket.createListener (0, "127.0.0.1"))
            return socket.getBoundPort();
        return 28500 + (int) (juce::Time::getMillisecondCounter() % 1000);
    }
} // namespace

StoreTestServer::StoreTestServer()
{
    juce::MessageManager::getInstance();
    db = std::make_unique<MarlDatabase>();
    // Stopping the database object must stop this test's server only.
    MarlDatabaseTestAccess::processSweep (*db).marker = "store-tests-sweep-nothing-" + juce::Uuid().toString();

    const auto exe = serverExecutable();
    if (! exe.existsAsFile())
    {
        skipReason = "no document server at " + exe.getFullPathName();
        return;
    }

    // A port found free stays free only until something else binds it:
    // another test process's server probing at the same moment, or an
    // outgoing connection. A server that cannot bind its port exits, and the
    // pool would then talk to whatever listens there, another process's
    // server with the same database names that goes away when that process
    // ends. Only the server whose pid is this child's is taken; otherwise the
    // child is stopped and another port tried.
    int port = 0;
    for (int tries = 0; tries < 5 && ! running; ++tries)
    {
        port = freePort();
        // A folder of its own: the server that gave up may have left its lock there.
        const auto dataFolder = folder.getChildFile (tries == 0 ? juce::String ("db") : "db" + juce::String (tries));
        dataFolder.createDirectory();
        const juce::StringArray args { exe.getFullPathName(), "--dbpath", dataFolder.getFullPathName(), "--port", juce::String (port),
                                       "--bind_ip", "127.0.0.1", "--logpath", folder.getChildFile ("mongo.log").getFullPathName(),
                                       // fail points for the tests of store failures
                                       "--setParameter", "enableTestCommands=1" };
        if (! MarlDatabaseTestAccess::mongodProcess (*db).start (args))
        {
            skipReason = "the document server did not start";
            return;
        }

        MarlDatabaseTestAccess::pool (*db) = std::make_shared<mongocxx::pool> (mongocxx::uri (("mongodb://127.0.0.1:" + juce::String (port)
                                                                                               + "/?serverSelectionTimeoutMS=2000&connectTimeoutMS=2000&maxPoolSize=20")
                                                                                                  .toStdString()));
        for (int attempt = 0; attempt < 100 && ! running && MarlDatabaseTestAccess::mongodProcess (*db).isRunning(); ++attempt)
        {
            try
            {
                auto entry = MarlDatabaseTestAccess::pool (*db)->acquire();
                const auto status = entry->database ("admin").run_command (make_document (kvp ("serverStatus", 1)));
                const auto pid = status["pid"];
                running = pid && pid.type() == bsoncxx::type::k_int64 && pid.get_int64() == (std::int64_t) MarlDatabaseTestAccess::mongodProcess (*db).getProcessId();
            }
            catch (const std::exception&)
            {
            }
            if (! running)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        if (! running)
        {
            MarlDatabaseTestAccess::pool (*db).reset();
            if (MarlDatabaseTestAccess::mongodProcess (*db).signal (SIGTERM) && ! MarlDatabaseTestAccess::mongodProcess (*db).waitForEnd (5000))
                MarlDatabaseTestAccess::mongodProcess (*db).signal (SIGKILL);
            MarlDatabaseTestAccess::mongodProcess (*db).waitForEnd (1000);
        }
    }
    if (! running)
    {
        skipReason = "the document server did not answer";
        return;
    }

    MarlDatabaseTestAccess::portUsedForMongod (*db) = port;
    MarlDatabaseTestAccess::client (*db) = MarlDatabaseTestAccess::pool (*db)->acquire();
    testClient = MarlDatabaseTestAccess::pool (*db)->acquire();
    MarlDatabaseTestAccess::account (*db).getUserId = [] { return juce::String (userId); };
    MarlDatabaseTestAccess::account (*db).getStatus = [] { return MarlDatabase::signedInStatus; };
    MarlDatabaseTestAccess::initState (*db) = MarlDatabase::initStateCompleted;
    useFreshDatabase();
}

StoreTestServer::~StoreTestServer()
{
    testClient.reset();
    db.reset();
}

void StoreTestServer::useFreshDatabase()
{
    const auto name = "holtHarkwell_store" + juce::String (++databaseCounter);
    db->setCurrentDatabaseName (name);
    // the application's own index set, so tests and benchmarks meet the
    // catalogue the application has
    db->ensureSoundsCollectionIndexes ((**testClient).database (name.toStdString()), "sounds");
}

mongocxx::collection StoreTestServer::collection (const std::string& name)
{
    return (**testClient).database (db->getCurrentDatabaseName().toStdString())[name];
}
} // namespace harkwell::test

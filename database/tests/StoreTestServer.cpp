#include "StoreTestServer.h"

#include "driver/BsonBuilder.h"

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
    db->processSweep.marker = "store-tests-sweep-nothing-" + juce::Uuid().toString();

    const auto exe = serverExecutable();
    if (! exe.existsAsFile())
    {
        skipReason = "no document server at " + exe.getFullPathName();
        return;
    }

    const auto port = freePort();
    const auto dataFolder = folder.getChildFile ("db");
    dataFolder.createDirectory();
    const juce::StringArray args { exe.getFullPathName(), "--dbpath", dataFolder.getFullPathName(), "--port", juce::String (port),
                                   "--bind_ip", "127.0.0.1", "--logpath", folder.getChildFile ("mongo.log").getFullPathName(),
                                   // fail points for the tests of store failures
                                   "--setParameter", "enableTestCommands=1" };
    if (! db->mongodProcess.start (args))
    {
        skipReason = "the document server did not start";
        return;
    }

    db->pool = std::make_shared<mongocxx::pool> (mongocxx::uri (("mongodb://127.0.0.1:" + juce::String (port)
                                                                 + "/?serverSelectionTimeoutMS=2000&connectTimeoutMS=2000&maxPoolSize=20")
                                                                    .toStdString()));
    for (int attempt = 0; attempt < 100 && ! running; ++attempt)
    {
        try
        {
            auto entry = db->pool->acquire();
            entry->database ("admin").run_command (make_document (kvp ("ping", 1)));
            running = true;
        }
        catch (const std::exception&)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }
    if (! running)
    {
        skipReason = "the document server did not answer";
        return;
    }

    db->portUsedForMongod = port;
    db->client = db->pool->acquire();
    testClient = db->pool->acquire();
    db->account.getUserId = [] { return juce::String (userId); };
    db->account.getStatus = [] { return MarlDatabase::signedInStatus; };
    db->initState = MarlDatabase::initStateCompleted;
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

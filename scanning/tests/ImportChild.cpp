// The import as a program of its own, so that a test can kill it part way
// and start it again on the same catalogue:
//     scanning_import_child <catalogue folder> <library folder> import|import-section|inspect
// It starts the bundle's document server on the catalogue folder (as its own
// child, which the system stops when this process dies, as it does the
// application's), connects the database object as start-up leaves it and
// then either imports the library folder into the user's collection
// "Import Target" with folder structure on, printing "scanned <n>" lines, or
// prints the stored sounds and collections as JSON after a line "JSON:".
// "import-section" imports straight into the System section heading, with
// folder structure off, before the collection sync has stored the heading
// (a new account's first session).

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "MarlDatabase.h"
#include "MarlDatabaseTestAccess.h"
#include "MarlDatabaseScanCatalogue.h"
#include "MarlScanner.h"
#include "Options.h"
#include "ScanCollectionsPanel.h"
#include "SoundDocument.h"
#include "driver/BsonBuilder.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <map>
#include <cstdio>
#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
const juce::String databaseName ("holtHarkwell_killtest");
const juce::String targetName ("Import Target");
const juce::String userId ("user1");

void say (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

int freePort()
{
    juce::StreamingSocket socket;
    if (socket.createListener (0, "127.0.0.1"))
        return socket.getBoundPort();
    return 0;
}

bool startServer (MarlDatabase& db, const juce::File& folder)
{
    const auto* bundle = std::getenv ("HARKWELL_BUNDLE_DIR");
    if (bundle == nullptr)
        return false;
    const auto exe = juce::File (bundle).getChildFile ("Contents/Resources/mongod");
    folder.createDirectory();

    for (int tries = 0; tries < 5; ++tries)
    {
        const int port = freePort();
        const juce::StringArray args { exe.getFullPathName(), "--dbpath", folder.getFullPathName(), "--port", juce::String (port),
                                       "--bind_ip", "127.0.0.1", "--logpath",
                                       folder.getParentDirectory().getChildFile ("mongo.log").getFullPathName() };
        if (! MarlDatabaseTestAccess::mongodProcess (db).start (args))
            return false;
        say ("server " + juce::String (MarlDatabaseTestAccess::mongodProcess (db).getProcessId()));

        MarlDatabaseTestAccess::pool (db) = std::make_shared<mongocxx::pool> (mongocxx::uri (("mongodb://127.0.0.1:" + juce::String (port)
                                                                                              + "/?serverSelectionTimeoutMS=2000&connectTimeoutMS=2000&maxPoolSize=20")
                                                                                                 .toStdString()));
        for (int attempt = 0; attempt < 150 && MarlDatabaseTestAccess::mongodProcess (db).isRunning(); ++attempt)
        {
            try
            {
                auto entry = MarlDatabaseTestAccess::pool (db)->acquire();
                const auto status = entry->database ("admin").run_command (make_document (kvp ("serverStatus", 1)));
                const auto pid = status["pid"];
                if (pid && pid.type() == bsoncxx::type::k_int64 && pid.get_int64() == (std::int64_t) MarlDatabaseTestAccess::mongodProcess (db).getProcessId())
                {
                    MarlDatabaseTestAccess::portUsedForMongod (db) = port;
                    return true;
                }
            }
            catch (const std::exception&)
            {
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        MarlDatabaseTestAccess::pool (db).reset();
        if (MarlDatabaseTestAccess::mongodProcess (db).signal (SIGTERM) && ! MarlDatabaseTestAccess::mongodProcess (db).waitForEnd (5000))
            MarlDatabaseTestAccess::mongodProcess (db).signal (SIGKILL);
        MarlDatabaseTestAccess::mongodProcess (db).waitForEnd (2000);
    }
    return false;
}

/** The collections panel's part in an import, over the real store and a
    collection tree in memory, as the application's panel does it: a new
    collection is stored under the section root, moved under its parent,
    and then hung under the parent's node, whose child list follows. */
struct StorePanel : ScanCollectionsPanel
{
    /** The user's stored tree, as the panel holds it in memory. */
    explicit StorePanel (MarlDatabase& d) : db (d)
    {
        for (auto& c : db.getUserCollections())
            nodes[c.collectionId()] = c;
        for (auto& [id, node] : nodes)
            for (auto& child : node.childIds())
            {
                auto found = nodes.find (child);
                if (found != nodes.end() && ! found->second.getTree().getParent().isValid())
                    node.getTree().addChild (found->second.getTree(), -1, nullptr);
            }
    }

    CollectionInfo find (const juce::String& name)
    {
        for (auto& [id, node] : nodes)
            if (node.name() == name)
                return node;
        return {};
    }

    CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId, const juce::File&, int index, bool, bool,
                                     bool) override
    {
        auto found = nodes.find (parentId);
        if (found == nodes.end())
            return {};
        auto parent = found->second;
        auto created = db.createNewUserCollection (name, parent, {});
        if (created.collectionId().isEmpty())
            return {};
        db.moveUserCollection (created, parent, index);
        parent.getTree().addChild (created.getTree(), index, nullptr);
        created.updateUniqueId (true);
        parent.updateChildIds();
        nodes[created.collectionId()] = created;
        return created;
    }
    bool removeCollection (const juce::String&) override { return false; }
    void markCollectionsNeedRescan (const juce::StringArray&, bool) override {}
    void refreshCollectionsTree (bool) override {}
    void triggerNewSearchWithCurrentSelections() override {}
    CollectionInfo getRootCollection() override { return db.getRootUserCollection(); }
    juce::ValueTree getCollectionNode (const juce::String& id) override
    {
        auto found = nodes.find (id);
        return found != nodes.end() ? found->second.getTree() : juce::ValueTree();
    }
    void queueCollectionToBeDeleted (juce::ValueTree) override {}

    MarlDatabase& db;
    std::map<juce::String, CollectionInfo> nodes;
};

struct Progress : MarlScanListener
{
    void fileScanned (MarlBroadcaster*, const juce::String&, int count) override
    {
        say ("scanned " + juce::String (count));
        // Past the first stored batch, a moment per file: the batch is being
        // written meanwhile, so a kill later in the import finds it stored
        // however fast this machine reads small files.
        if (count > 2000)
            juce::Thread::sleep (1);
    }
    void scanCompletedSuccessfully (MarlBroadcaster*, juce::StringArray, juce::String) override { completed = true; }
    std::atomic<bool> completed { false };
};

juce::var inspect (MarlDatabase& db)
{
    juce::Array<juce::var> sounds, collections;
    auto entry = MarlDatabaseTestAccess::pool (db)->acquire();
    for (const auto& doc : entry->database (databaseName.toStdString())["sounds"].find (bsoncxx::document::view()))
    {
        auto record = SoundDocument::readRecord (doc);
        auto* s = new juce::DynamicObject();
        s->setProperty ("uuid", record.getProperty (metadata::uuid));
        s->setProperty ("path", record.getProperty (metadata::filePath));
        s->setProperty ("userLib", record.getProperty (metadata::userLib));
        bool whole = true;
        for (auto& field : { metadata::uuid, metadata::filePath, metadata::filename, metadata::userLib, metadata::userId,
                             metadata::sampleRate, metadata::durationSeconds, metadata::maintenanceTransaction })
            whole = whole && ! record.getProperty (field).isVoid();
        s->setProperty ("whole", whole);
        sounds.add (juce::var (s));
    }
    auto stored = db.getUserCollections();
    stored.addArray (db.getSystemCollections());
    for (auto& c : stored)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", c.collectionId());
        o->setProperty ("name", c.name());
        juce::Array<juce::var> children;
        for (auto& child : c.childIds())
            children.add (child);
        o->setProperty ("children", children);
        collections.add (juce::var (o));
    }
    auto* all = new juce::DynamicObject();
    all->setProperty ("sounds", sounds);
    all->setProperty ("collections", collections);
    all->setProperty ("root", CollectionInfoConstants::sectionIdRoot);
    return juce::var (all);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const juce::File catalogueFolder (juce::String::fromUTF8 (argv[1]));
    const juce::File library (juce::String::fromUTF8 (argv[2]));
    const juce::String mode (argv[3]);

    juce::MessageManager::getInstance();
    auto db = std::make_unique<MarlDatabase>();
    MarlDatabaseTestAccess::processSweep (*db).marker = "import-child-sweeps-nothing-" + juce::Uuid().toString();
    if (! startServer (*db, catalogueFolder))
    {
        say ("no server");
        return 3;
    }
    MarlDatabaseTestAccess::client (*db) = MarlDatabaseTestAccess::pool (*db)->acquire();
    MarlDatabaseTestAccess::account (*db).getUserId = [] { return userId; };
    MarlDatabaseTestAccess::account (*db).getStatus = [] { return MarlDatabase::signedInStatus; };
    MarlScanner::signedInUserId() = [] { return userId; };
    MarlDatabaseTestAccess::initState (*db) = MarlDatabase::initStateCompleted;
    db->setCurrentDatabaseName (databaseName);
    db->ensureSoundsCollectionIndexes ((**MarlDatabaseTestAccess::client (*db)).database (databaseName.toStdString()), "sounds");
    db->createRootCollections();

    int result = 0;
    if (mode == "inspect")
    {
        say ("JSON:");
        say (juce::JSON::toString (inspect (*db), true));
    }
    else
    {
        if (StorePanel (*db).find (targetName).collectionId().isEmpty())
            db->createNewUserCollection (targetName, db->getRootUserCollection(), {});
        StorePanel panel (*db);
        auto target = panel.find (targetName);
        Options::getInstance()->writeBoolOption (Options::optionImportFolderStructure, mode != "import-section");
        if (mode == "import-section")
        {
            target = CollectionInfo (juce::ValueTree (CollectionInfoFields::collectionType));
            target.initialize();
            target.setCollectionId (CollectionInfoConstants::sectionIdSystem);
            target.setUserId (CollectionInfoFields::systemCollectionUserId);
            target.setName ("System");
        }

        MarlDatabaseScanCatalogue catalogue (*db);
        Progress progress;
        MarlScanner scanner;
        scanner.addMarlListener (&progress);
        scanner.database = &catalogue;
        scanner.panel = &panel;
        scanner.filesToScan = { library.getFullPathName() };
        scanner.targetCollection = target;
        scanner.transactionId = juce::Uuid().toString();
        scanner.startThread();
        while (scanner.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // the posted collection save
        scanner.removeMarlListener (&progress);
        result = progress.completed && scanner.lastFlushSucceeded() ? 0 : 1;
        say (result == 0 ? "done" : "failed");
    }
    db.reset();
    return result;
}

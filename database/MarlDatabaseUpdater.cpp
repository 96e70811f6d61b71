#include "MarlDatabaseUpdater.h"

#include "DatabaseLog.h"
#include "MarlDatabase.h"

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
    std::optional<bsoncxx::document::value> findVersionDocument (mongocxx::client& client, const juce::String& databaseName)
    {
        return client[databaseName.toStdString()]["misc"].find_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
    }
} // namespace

MarlDatabaseUpdater::MarlDatabaseUpdater (juce::StringArray names, mongocxx::client& c, juce::StringArray collections, MarlDatabase& db)
    : juce::Thread ("DatabaseUpdater"), databaseNames (std::move (names)), client (c), collectionNames (std::move (collections)), database (db)
{
}

MarlDatabaseUpdater::~MarlDatabaseUpdater()
{
    stopThread (10000);
}

std::map<int, MarlDatabaseUpdater::Step>& MarlDatabaseUpdater::steps()
{
    static std::map<int, Step> registered;
    return registered;
}

juce::CriticalSection& MarlDatabaseUpdater::stepsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void MarlDatabaseUpdater::registerStep (int fromVersion, Step step)
{
    const juce::ScopedLock sl (stepsLock());
    steps()[fromVersion] = std::move (step);
}

void MarlDatabaseUpdater::clearSteps()
{
    const juce::ScopedLock sl (stepsLock());
    steps().clear();
}

int MarlDatabaseUpdater::getStoredDatabaseVersion (const juce::String& databaseName)
{
    if (databaseName.isEmpty())
        return 0;
    auto doc = findVersionDocument (*workingClient, databaseName);
    if (! doc)
        return 0;
    auto v = (*doc)["version"];
    switch (v.type())
    {
        case bsoncxx::type::k_int32: return v.get_int32();
        case bsoncxx::type::k_int64: return static_cast<int> (v.get_int64());
        case bsoncxx::type::k_double: return static_cast<int> (v.get_double());
        default: return 0;
    }
}

bool MarlDatabaseUpdater::isMigrationInProgress (const juce::String& databaseName)
{
    if (databaseName.isEmpty())
        return false;
    auto doc = findVersionDocument (*workingClient, databaseName);
    if (! doc)
        return false;
    auto flag = (*doc)["inprogress"];
    return flag && flag.type() == bsoncxx::type::k_bool && flag.get_bool();
}

void MarlDatabaseUpdater::setStoredDatabaseVersion (const juce::String& databaseName, int version, bool inProgress)
{
    mongocxx::options::update upsert;
    upsert.upsert = true;
    (*workingClient)[databaseName.toStdString()]["misc"].update_one (
        make_document (kvp ("version", make_document (kvp ("$exists", true)))),
        make_document (kvp ("$set", make_document (kvp ("version", version), kvp ("inprogress", inProgress)))),
        upsert);
}

void MarlDatabaseUpdater::run()
{
    // A client is used by one thread at a time: the migration takes one of its
    // own rather than sharing the message thread's.
    auto own = database.acquireClient (std::chrono::seconds (10));
    if (! own)
    {
        DatabaseLog::error ("MarlDatabaseUpdater::run:", "Timed out acquiring mongo client from pool (pool starved).");
        success = false;
        return;
    }
    const juce::ScopedValueSetter<mongocxx::client*> restore (workingClient, own->get(), &client);

    for (const auto& name : databaseNames)
    {
        if (threadShouldExit())
            return;
        if (name.isEmpty())
            continue;
        success = migrate (name);
        if (! success)
            return;
    }
}

bool MarlDatabaseUpdater::migrate (const juce::String& databaseName)
{
    const juce::String source ("MarlDatabaseUpdater::run:");
    try
    {
        int version = getStoredDatabaseVersion (databaseName);
        if (version >= MarlDatabase::currentDatabaseVersion && ! isMigrationInProgress (databaseName))
            return true;

        // An interrupted step at the newest version only needs its flag cleared.
        if (version >= MarlDatabase::currentDatabaseVersion)
        {
            setStoredDatabaseVersion (databaseName, version, false);
            return true;
        }

        while (version < MarlDatabase::currentDatabaseVersion)
        {
            Step step;
            {
                const juce::ScopedLock sl (stepsLock());
                if (auto it = steps().find (version); it != steps().end())
                    step = it->second;
            }
            if (step == nullptr)
            {
                DatabaseLog::error (source, "No migration of " + databaseName + " from version " + juce::String (version));
                return false;
            }
            setStoredDatabaseVersion (databaseName, version, true);
            if (! step (*this, databaseName))
            {
                DatabaseLog::error (source, "Migration of " + databaseName + " from version " + juce::String (version) + " failed");
                return false;
            }
            ++version;
            setStoredDatabaseVersion (databaseName, version, false);
        }
        return true;
    }
    catch (const mongocxx::exception& e)
    {
        database.mongoFailure (e, true);
        return false;
    }
}

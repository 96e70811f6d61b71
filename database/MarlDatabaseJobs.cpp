// MarlDatabase: reloading the saved bulk jobs when start-up completes.

#include "MarlDatabase.h"

#include "DatabaseThreadJobManager.h"
#include "DatabaseLog.h"
#include "TokenFillJob.h"

#include <DatabaseFieldNames.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
/** The "misc" key that says the catalogue's sounds were given their
    completion words once. */
const std::string tokensFilledKey { "searchableTokensFilled" };
} // namespace

void MarlDatabase::reloadSavedJobs()
{
    dbOpManager = std::make_shared<DatabaseThreadJob::DatabaseThreadJobManager> (getPool(), this);
    bool fillSaved = false;
    for (auto& job : dbOpManager->getAllSavedJobs())
    {
        fillSaved = fillSaved || dynamic_cast<DatabaseThreadJob::TokenFillJob*> (job.get()) != nullptr;
        dbOpsPool.addJob (job.release(), true);
    }
    if (! fillSaved)
        fillSearchableTokensOnce();
}

void MarlDatabase::fillSearchableTokensOnce()
{
    // Sounds stored before every document carried its completion words (a
    // catalogue of an earlier version) get them once: the job is saved
    // first, so it resumes after a quit, then the catalogue is marked, so
    // later starts make no new one.
    const juce::String source ("MarlDatabase::fillSearchableTokensOnce:");
    auto entry = acquireClient (std::chrono::seconds (2));
    if (! entry)
        return;
    try
    {
        auto misc = (**entry)[getCurrentDatabaseName().toStdString()]["misc"];
        const auto key = misc::key.toString().toStdString();
        if (misc.find_one (make_document (kvp (key, tokensFilledKey))))
            return;

        auto job = std::make_unique<DatabaseThreadJob::TokenFillJob> (getPool(), this);
        job->addListener (dbOpManager.get());
        job->saveJobToQueue();
        dbOpsPool.addJob (job.release(), true);
        mongocxx::options::replace upsert;
        upsert.upsert = true;
        misc.replace_one (make_document (kvp (key, tokensFilledKey)),
                          make_document (kvp (key, tokensFilledKey), kvp (misc::value.toString().toStdString(), true)), upsert);
    }
    catch (const mongocxx::exception& e)
    {
        DatabaseLog::error (source, "Could not start filling the completion words: " + juce::String (e.what()));
    }
}

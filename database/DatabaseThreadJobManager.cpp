/*
 * Hands bulk jobs the pool and database they work with, either for a new update or for jobs
 * rebuilt from the signed-in user's documents in "dbOpsQueue". On a reload each document must
 * first pass isKnownJobShape; its type text then picks the job class, and loadFromSaveDoc fills
 * the job. A document that fails either step is skipped, not removed. Nothing here queues or runs
 * a job: the caller owns what it gets.
 */
#include "DatabaseThreadJobManager.h"

#include "DatabaseLog.h"
#include "DatabaseThreadJobConstants.h"
#include "MarlDatabase.h"
#include "TokenFillJob.h"

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
namespace Fields = DatabaseThreadJob::Constants::Fields;

namespace DatabaseThreadJob
{
namespace
{
    bool isNonEmptyDocument (const bsoncxx::document::element& e)
    {
        // A missing field gives an invalid element, whose type() throws, so e itself must be
        // tested first.
        return e && e.type() == bsoncxx::type::k_document && ! e.get_document().empty();
    }

    /** An update document made only of update operators ("$set", "$pull", ...). */
    bool isOperatorUpdate (const bsoncxx::document::element& e)
    {
        // The loop below would accept an empty document, so it is refused here.
        if (! isNonEmptyDocument (e))
            return false;
        // One plain key refuses the whole update: with "$set" followed by "name" the loop returns
        // false at "name".
        for (const auto& op : e.get_document())
            if (op.key().empty() || op.key()[0] != '$')
                return false;
        return true;
    }
} // namespace

DatabaseThreadJobManager::DatabaseThreadJobManager (std::shared_ptr<mongocxx::pool> p, MarlDatabase* db) : pool (std::move (p)), database (db)
{
}

DatabaseThreadJobManager::~DatabaseThreadJobManager() = default;

std::unique_ptr<UpdateManyAsyncJob> DatabaseThreadJobManager::createUpdateManyAsyncJob (std::string mongoCollectionName,
                                                                                        bsoncxx::document::value filter,
                                                                                        bsoncxx::document::value update)
{
    auto job = std::make_unique<UpdateManyAsyncJob> (pool, database, std::move (mongoCollectionName), std::move (filter), std::move (update));
    // The job keeps a plain pointer to this manager, so the manager must still exist when the job
    // is told to exit.
    job->addListener (this);
    return job;
}

bool DatabaseThreadJobManager::isKnownJobShape (const bsoncxx::document::view& doc)
{
    auto collection = doc[Fields::MongoCollectionName];
    // get_string throws on a value of another type, so the type is tested before the text is read.
    if (! collection || collection.type() != bsoncxx::type::k_string || collection.get_string() != Constants::SoundsCollection)
        return false;
    auto type = doc[Fields::Type];
    if (! type || type.type() != bsoncxx::type::k_string)
        return false;
    // An empty filter would touch every sound of the catalogue.
    if (! isNonEmptyDocument (doc[Fields::Filter]))
        return false;
    // A delete needs no update field, so its check ends here.
    if (type.get_string() == Constants::DbOpType::Delete)
        return true;
    if (type.get_string() == Constants::DbOpType::Update || type.get_string() == Constants::DbOpType::FillSearchableTokens)
        return isOperatorUpdate (doc[Fields::Update]);
    return false;
}

std::vector<std::unique_ptr<DatabaseThreadJob>> DatabaseThreadJobManager::getAllSavedJobs()
{
    const juce::String source ("DatabaseThreadJobManager::getAllSavedJobs:");
    std::vector<std::unique_ptr<DatabaseThreadJob>> jobs;

    // This can hold the calling thread for up to ten seconds.
    auto entry = MarlDatabase::acquireClientFrom (pool, std::chrono::seconds (10));
    if (! entry || database == nullptr)
    {
        DatabaseLog::error (source, "Timed out acquiring mongo client from pool (pool starved). Returning no saved jobs.");
        return jobs;
    }

    try
    {
        auto queue = (**entry)[database->getCurrentDatabaseName().toStdString()][Constants::QueueCollection];
        mongocxx::options::find options;
        options.sort = make_document (kvp ("$natural", 1));
        auto cursor = queue.find (make_document (kvp (std::string (Fields::UserId), database->getAccount().getUserId().toStdString())), options);
        for (const auto& doc : cursor)
        {
            if (! isKnownJobShape (doc))
                continue;

            std::unique_ptr<DatabaseThreadJob> job;
            // isKnownJobShape lets only three type texts through, so the last branch is reached by
            // "update" alone.
            if (doc[Fields::Type].get_string() == Constants::DbOpType::Delete)
                job = std::make_unique<DeleteManyAsyncJob>();
            else if (doc[Fields::Type].get_string() == Constants::DbOpType::FillSearchableTokens)
                job = std::make_unique<TokenFillJob>();
            else
                job = std::make_unique<UpdateManyAsyncJob>();

            // A default-made job has neither pool nor database, so both are set before it is
            // handed out.
            job->pool = pool;
            job->database = database;
            if (! job->loadFromSaveDoc (doc))
                continue;
            job->addListener (this);
            jobs.push_back (std::move (job));
        }
    }
    catch (const mongocxx::exception& e)
    {
        // Jobs loaded before the error are still returned.
        DatabaseLog::error (source, "Error retrieving job list: " + juce::String (e.code().message()));
    }
    return jobs;
}
} // namespace DatabaseThreadJob

/*
 * Updates or deletes many catalogue documents in batches on a thread pool, with a queue collection
 * that lets unfinished work resume after a restart. A job can store itself there first; runPasses
 * then finds a batch matching the filter, writes it in bulk and repeats until a batch comes back
 * short, and finishUp removes the queue entry. A run that is stopped, gets no client or meets a
 * database error leaves the entry in place. However a job ends, its maker is told once, on the
 * message thread.
 */
#include "DatabaseThreadJob.h"

#include "DatabaseLog.h"
#include "DatabaseThreadJobConstants.h"
#include "MarlDatabase.h"

#include <juce_events/juce_events.h>

#include <algorithm>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
namespace Fields = DatabaseThreadJob::Constants::Fields;

namespace DatabaseThreadJob
{
namespace
{
    juce::String errorText (const mongocxx::exception& e)
    {
        return juce::String (e.code().message()) + "\n...Error: " + juce::String::fromUTF8 (e.what());
    }
} // namespace

std::string makeJobUuid()
{
    return juce::Uuid().toString().toStdString();
}

// The pool and database have to be set before runPasses, which otherwise ends at once as stopped.
DatabaseThreadJob::DatabaseThreadJob() : juce::ThreadPoolJob ("DatabaseThreadJob"), uuid (makeJobUuid())
{
}

DatabaseThreadJob::DatabaseThreadJob (std::shared_ptr<mongocxx::pool> p, MarlDatabase* db, std::string collectionName)
    : juce::ThreadPoolJob ("DatabaseThreadJob"), uuid (makeJobUuid()), pool (std::move (p)), database (db), mongoCollectionName (std::move (collectionName))
{
}

DatabaseThreadJob::~DatabaseThreadJob()
{
    // A job removed from the pool before it ran (quit) still tells its maker.
    reportEnd (JobResult::stopped);
}

void DatabaseThreadJob::reportEnd (JobResult result)
{
    reportEnd (result, juce::String (uuid));
}

void DatabaseThreadJob::reportEnd (JobResult result, const juce::String& jobUuid)
{
    // The first report wins, atomically, so the destructor's "stopped" does nothing after a run
    // that has already reported its end.
    if (endReported.exchange (true))
        return;

    // Callback and result are copied into the lambda because the job may be deleted before the
    // message thread runs it.
    auto callback = onJobFinished;
    FinishedJob end { jobUuid, result };
    juce::MessageManager::callAsync ([callback, end] {
        if (callback != nullptr)
            callback (end);
    });
}

bsoncxx::document::value DatabaseThreadJob::createSaveDoc()
{
    return {};
}

bool DatabaseThreadJob::loadFromSaveDoc (const bsoncxx::document::view&)
{
    return false;
}

// The counterpart of readSaveDoc, which expects these same types. A null update means the job has
// none, as for a deletion; the update and upsert fields are then left out.
bsoncxx::document::value DatabaseThreadJob::buildSaveDoc (const bsoncxx::document::value& filter,
                                                          const bsoncxx::document::value* update,
                                                          int batchSize,
                                                          bool upsert)
{
    const auto userId = database != nullptr ? database->getAccount().getUserId().toStdString() : std::string();
    bsoncxx::builder::basic::document doc;
    doc.append (kvp (std::string (Fields::Uuid), uuid),
                kvp (std::string (Fields::MongoCollectionName), mongoCollectionName),
                kvp (std::string (Fields::UserId), userId),
                kvp (std::string (Fields::Type), std::string (getTypeText())),
                kvp (std::string (Fields::Filter), filter.view()));
    if (update != nullptr)
        doc.append (kvp (std::string (Fields::Update), update->view()));
    doc.append (kvp (std::string (Fields::BatchSize), static_cast<std::int32_t> (batchSize)));
    if (update != nullptr)
        doc.append (kvp (std::string (Fields::Upsert), upsert));
    return doc.extract();
}

bool DatabaseThreadJob::readSaveDoc (const bsoncxx::document::view& doc,
                                     bsoncxx::document::value& filter,
                                     bsoncxx::document::value* update,
                                     bool* upsert,
                                     int& batchSize)
{
    // The stored type must be this job's own, or nothing is read. After that each field is
    // optional: an absent or wrongly typed one leaves the member or argument with the value it
    // had, so the caller has to preset its arguments.
    auto type = doc[Fields::Type];
    if (! type || type.type() != bsoncxx::type::k_string || type.get_string() != getTypeText())
        return false;

    if (auto e = doc[Fields::MongoCollectionName]; e && e.type() == bsoncxx::type::k_string)
        mongoCollectionName = std::string (e.get_string());
    // Taking over the stored uuid ties the job to its existing queue entry; with a new one
    // finishUp would find nothing to delete.
    if (auto e = doc[Fields::Uuid]; e && e.type() == bsoncxx::type::k_string)
        uuid = std::string (e.get_string());
    if (auto e = doc[Fields::Filter]; e && e.type() == bsoncxx::type::k_document)
        filter = bsoncxx::document::value (e.get_document());
    if (update != nullptr)
        if (auto e = doc[Fields::Update]; e && e.type() == bsoncxx::type::k_document)
            *update = bsoncxx::document::value (e.get_document());
    if (upsert != nullptr)
        if (auto e = doc[Fields::Upsert]; e && e.type() == bsoncxx::type::k_bool)
            *upsert = e.get_bool();
    if (auto e = doc[Fields::BatchSize]; e && e.type() == bsoncxx::type::k_int32)
        batchSize = e.get_int32();
    return true;
}

void DatabaseThreadJob::saveJobToQueue()
{
    const juce::String source ("DatabaseThreadJob::saveJobToQueue:");
    // With a wait of zero a busy pool does not hold up the caller. finishUp waits up to
    // clientWaitLimit instead.
    auto entry = MarlDatabase::acquireClientFrom (pool, std::chrono::milliseconds (0));
    if (! entry || database == nullptr)
    {
        DatabaseLog::error (source, "Timed out acquiring mongo client from pool (pool starved). Job will still run, but will not be persisted for restart recovery.");
        return;
    }
    try
    {
        auto db = (**entry)[database->getCurrentDatabaseName().toStdString()];
        db[Constants::QueueCollection].insert_one (createSaveDoc().view());
    }
    catch (const mongocxx::exception& e)
    {
        DatabaseLog::error (source, "Error saving thread job to db queue (job will still run, but will not be persisted for restart recovery): " + errorText (e));
    }
}

// Called after the last pass. The end is reported as completed even if the queue entry could not
// be deleted, since the work itself is done.
void DatabaseThreadJob::finishUp (juce::String jobUuid)
{
    const juce::String source ("DatabaseThreadJob::finishUp:");
    if (auto entry = MarlDatabase::acquireClientFrom (pool, clientWaitLimit); entry && database != nullptr)
    {
        try
        {
            auto db = (**entry)[database->getCurrentDatabaseName().toStdString()];
            db[Constants::QueueCollection].delete_one (make_document (kvp (std::string (Fields::Uuid), jobUuid.toStdString())));
        }
        catch (const mongocxx::exception& e)
        {
            DatabaseLog::error (source, "Error removing thread job from db queue: " + errorText (e));
        }
    }
    else
    {
        DatabaseLog::error (source, "Timed out acquiring mongo client from pool (pool starved). Job entry was not removed from db queue.");
    }

    reportEnd (JobResult::completed, jobUuid);
}

juce::ThreadPoolJob::JobStatus DatabaseThreadJob::runPasses (const PassKind& kind,
                                                             const bsoncxx::document::value& filter,
                                                             const bsoncxx::document::value* update,
                                                             bool upsert,
                                                             int batchSize)
{
    if (pool == nullptr || database == nullptr)
    {
        reportEnd (JobResult::stopped);
        return jobHasFinished;
    }

    // A pass that finds only documents the previous pass already found has
    // made no progress: the job would loop for ever.
    std::set<std::string> previousIds;
    bool keepGoing = true;
    while (keepGoing)
    {
        // Asked between passes only, so a batch that has begun is finished first. The queue entry
        // stays, as finishUp is skipped.
        if (shouldExit())
        {
            reportEnd (JobResult::stopped);
            return jobHasFinished;
        }

        auto entry = MarlDatabase::acquireClientFrom (pool, clientWaitLimit);
        if (! entry)
        {
            // The queue document stays, so the work resumes after the next
            // start-up instead of being lost; the maker still hears the end.
            DatabaseLog::error (kind.logSource, kind.starvedMessage);
            reportEnd (JobResult::starved);
            return jobHasFinished;
        }

        try
        {
            auto collection = (**entry)[database->getCurrentDatabaseName().toStdString()][mongoCollectionName];
            mongocxx::options::find options;
            if (batchSize > 0)
                options.limit = batchSize;

            // Writes go out in groups of at most 100: a batch size of 500 gives 100, 20 gives 20,
            // and 0 (no limit) gives 1, so each write is sent alone.
            const int threshold = std::max (1, std::min (batchSize, 100));
            auto bulk = collection.create_bulk_write();
            int n = 0;
            std::set<std::string> ids;
            auto cursor = collection.find (filter.view(), options);
            for (const auto& doc : cursor)
            {
                ++n;
                auto idElement = doc["_id"];
                const bool isObjectId = idElement && idElement.type() == bsoncxx::type::k_oid;
                const auto id = isObjectId ? idElement.get_oid() : bsoncxx::oid();
                if (isObjectId)
                    ids.insert (id.to_string());
                else if (idElement)
                    ids.insert (bsoncxx::to_json (make_document (kvp ("_id", idElement))));

                const auto idFilter = make_document (kvp ("_id", id));
                if (kind.deletes)
                    bulk.delete_one (idFilter.view());
                else if (auto own = updateForDocument (doc))
                    bulk.update_one (idFilter.view(), own->view(), upsert);
                else
                    bulk.update_one (idFilter.view(), update->view(), upsert);

                if (bulk.size() >= threshold)
                {
                    bulk.execute();
                    bulk = collection.create_bulk_write();
                }
            }
            // Sends what stayed below the threshold: of 250 documents in groups of 100, the last
            // 50.
            if (! bulk.empty())
                bulk.execute();

            DatabaseLog::verbose ((kind.deletes ? "Deleting N sounds permanently: " : "Updating N sounds: ") + juce::String (n), {});

            // A short batch means nothing is left, and a batch size below 1 means this pass had no
            // limit. With 200 matches in batches of 100, a third, empty pass is needed to find the
            // end.
            keepGoing = ! (n < batchSize || batchSize < 1);
            // std::includes needs sorted ranges, which the sets give. An empty set is contained in
            // any other, hence the test for empty ids. Ending here still leads to finishUp, so the
            // queue entry goes and the job does not come back at the next start.
            if (keepGoing && ! ids.empty() && std::includes (previousIds.begin(), previousIds.end(), ids.begin(), ids.end()))
            {
                DatabaseLog::error (kind.logSource, "The job makes no progress: its documents still match its filter after being processed. Ending the job.");
                keepGoing = false;
            }
            previousIds = std::move (ids);
        }
        catch (const mongocxx::exception& e)
        {
            DatabaseLog::error (kind.deletes ? "DatabaseThreadJob::DeleteManyAsyncJob:" : "DatabaseThreadJob::updateManyAsync:",
                                "Mongo error while updating async: " + errorText (e));
            // finishUp is skipped, so the queue entry survives a failed run. Groups already
            // executed in this pass stay written.
            reportEnd (JobResult::failed);
            return jobHasFinished;
        }
    }

    finishUp (juce::String (uuid));
    return jobHasFinished;
}
} // namespace DatabaseThreadJob

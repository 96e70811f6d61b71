/*
 * Holds the settings of an update job and hands them to the base class, which runs the passes and
 * converts the settings to and from the saved form.
 */
#include "UpdateManyAsyncJob.h"

#include "DatabaseThreadJobConstants.h"

namespace DatabaseThreadJob
{
// batchSize and upsert keep their defaults, 0 and false, until set on the finished object.
UpdateManyAsyncJob::UpdateManyAsyncJob (std::shared_ptr<mongocxx::pool> p,
                                        MarlDatabase* db,
                                        std::string collectionName,
                                        bsoncxx::document::value f,
                                        bsoncxx::document::value u)
    : DatabaseThreadJob (std::move (p), db, std::move (collectionName)), filter (std::move (f)), update (std::move (u))
{
}

const char* UpdateManyAsyncJob::getTypeText() const
{
    return Constants::DbOpType::Update;
}

juce::ThreadPoolJob::JobStatus UpdateManyAsyncJob::runJob()
{
    static const PassKind kind { "DatabaseThreadJob::UpdateManyAsyncJob:",
                                 "Timed out acquiring mongo client from pool (pool starved). Aborting update job.",
                                 false };
    return runPasses (kind, filter, &update, upsert, batchSize);
}

bsoncxx::document::value UpdateManyAsyncJob::createSaveDoc()
{
    // Saves the same four settings that loadFromSaveDoc reads; one left out of either would not
    // survive a restart.
    return buildSaveDoc (filter, &update, batchSize, upsert);
}

bool UpdateManyAsyncJob::loadFromSaveDoc (const bsoncxx::document::view& doc)
{
    return readSaveDoc (doc, filter, &update, &upsert, batchSize);
}
} // namespace DatabaseThreadJob

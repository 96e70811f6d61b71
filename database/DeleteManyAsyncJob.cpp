/*
 * Supplies the delete side of a bulk job: the filter and batch size are its own, while the base
 * class runs the passes and converts to and from the queue document. A delete has no update and no
 * upsert, hence the null and false arguments.
 */
#include "DeleteManyAsyncJob.h"

#include "DatabaseThreadJobConstants.h"

namespace DatabaseThreadJob
{
DeleteManyAsyncJob::DeleteManyAsyncJob (std::shared_ptr<mongocxx::pool> p, MarlDatabase* db, std::string collectionName, bsoncxx::document::value f)
    : DatabaseThreadJob (std::move (p), db, std::move (collectionName)), filter (std::move (f))
{
}

const char* DeleteManyAsyncJob::getTypeText() const
{
    // getAllSavedJobs compares a document's type with this same constant to choose this class.
    return Constants::DbOpType::Delete;
}

juce::ThreadPoolJob::JobStatus DeleteManyAsyncJob::runJob()
{
    static const PassKind kind { "DatabaseThreadJob::DeleteManyAsyncJob:",
                                 "Timed out acquiring mongo client from pool (pool starved). Aborting delete job.",
                                 true };
    return runPasses (kind, filter, nullptr, false, batchSize);
}

bsoncxx::document::value DeleteManyAsyncJob::createSaveDoc()
{
    return buildSaveDoc (filter, nullptr, batchSize, false);
}

bool DeleteManyAsyncJob::loadFromSaveDoc (const bsoncxx::document::view& doc)
{
    return readSaveDoc (doc, filter, nullptr, nullptr, batchSize);
}
} // namespace DatabaseThreadJob

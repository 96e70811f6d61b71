#pragma once

#include "DeleteManyAsyncJob.h"
#include "UpdateManyAsyncJob.h"

#include <memory>
#include <vector>

namespace DatabaseThreadJob
{
/** Makes update jobs and reloads the signed-in user's saved jobs; listens to
    every job it makes or reloads. Message thread. */
class DatabaseThreadJobManager : public juce::Thread::Listener
{
public:
    DatabaseThreadJobManager (std::shared_ptr<mongocxx::pool> pool, MarlDatabase* database);
    ~DatabaseThreadJobManager() override;

    /** A new update job (batchSize 0, upsert false), owned by the caller until
        it is queued. */
    std::unique_ptr<UpdateManyAsyncJob> createUpdateManyAsyncJob (std::string mongoCollectionName,
                                                                  bsoncxx::document::value filter,
                                                                  bsoncxx::document::value update);

    /** The signed-in user's saved jobs in storage order, ready to queue. Only
        documents that name the "sounds" collection and hold a known job
        shape become jobs; the others stay in the queue untouched. */
    std::vector<std::unique_ptr<DatabaseThreadJob>> getAllSavedJobs();

    /** Whether a queue document describes a job this program may run. */
    static bool isKnownJobShape (const bsoncxx::document::view& doc);

    void exitSignalSent() override {}

    std::shared_ptr<mongocxx::pool> pool;
    MarlDatabase* database = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatabaseThreadJobManager)
};
} // namespace DatabaseThreadJob

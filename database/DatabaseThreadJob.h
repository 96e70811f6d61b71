#pragma once

#include "Mongo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class MarlDatabase;

namespace DatabaseThreadJob
{
/** How a job ended. */
enum class JobResult
{
    completed, // every pass done; the queue document removed
    starved,   // no pooled client within the wait limit; the queue document stays
    failed,    // a driver error ended a pass; the queue document stays
    stopped,   // asked to stop, dropped before it ran, or without pool or database
};

/** What onJobFinished receives. It converts to the job's uuid, so a callback
    that takes only the uuid text can be given as well. */
struct FinishedJob
{
    juce::String uuid;
    JobResult result = JobResult::completed;

    operator juce::String() const { return uuid; }
};

/** A restartable bulk change of the catalogue, run on MarlDatabase's
    one-thread dbOpsPool in passes of a bounded batch. Saved in "dbOpsQueue"
    (saveJobToQueue) before it is queued when it must survive a restart; the
    document is removed by finishUp when the job ends normally.

    The base class does nothing useful; DeleteManyAsyncJob and
    UpdateManyAsyncJob are the jobs. Each job holds its own reference to the
    connection pool, so a replaced pool stays valid until the job is gone. */
class DatabaseThreadJob : public juce::ThreadPoolJob
{
public:
    /** For reloading a saved job: no pool, no database, no collection. */
    DatabaseThreadJob();
    DatabaseThreadJob (std::shared_ptr<mongocxx::pool> pool, MarlDatabase* database, std::string mongoCollectionName);
    ~DatabaseThreadJob() override;

    JobStatus runJob() override { return jobHasFinished; }
    /** The job's "dbOpsQueue" document. */
    virtual bsoncxx::document::value createSaveDoc();
    /** Fills the job from a queue document; false when the document is not
        this kind of job (nothing changed then). */
    virtual bool loadFromSaveDoc (const bsoncxx::document::view& doc);

    /** Inserts the job's document into "dbOpsQueue" (one try for a client;
        the caller's thread, normally the message thread). */
    void saveJobToQueue();
    /** Removes the job's queue document and posts onJobFinished(uuid) to the
        message thread. The job's thread. */
    void finishUp (juce::String uuid);

    /** Called once on the message thread, with the uuid and the result, on
        every way out of the job: finished passes, a starved pool, a driver
        error, a stop request, or being dropped from the pool before it ran
        (then from the destructor). Not saved. */
    std::function<void (FinishedJob)> onJobFinished = [] (FinishedJob) {};
    /** 32 lower-case hexadecimal digits; the saved value for a reloaded job. */
    std::string uuid;
    std::shared_ptr<mongocxx::pool> pool;
    /** Not owned; outlives the job (the database object stops its pool first). */
    MarlDatabase* database = nullptr;
    std::string mongoCollectionName;
    /** How long a pass and finishUp wait for a pooled client. */
    std::chrono::milliseconds clientWaitLimit { 10000 };

protected:
    /** Posts onJobFinished with the result, the first time only. */
    void reportEnd (JobResult result);
    void reportEnd (JobResult result, const juce::String& jobUuid);

    /** What the pass logic asks of a job. */
    struct PassKind
    {
        const char* logSource;      // error source of a pass
        const char* starvedMessage; // no client within 10 s
        bool deletes;               // delete job, else update job
    };

    /** Runs passes until a short pass, a stop request, a failure or a pass
        without progress. */
    JobStatus runPasses (const PassKind& kind,
                         const bsoncxx::document::value& filter,
                         const bsoncxx::document::value* update,
                         bool upsert,
                         int batchSize);

    /** The type text of the job's queue document. */
    virtual const char* getTypeText() const { return ""; }

    /** The update of one found document of an update job's pass; none: the
        job's own update. A job whose update follows each document's fields
        gives it here (the pass's thread). */
    virtual std::optional<bsoncxx::document::value> updateForDocument (const bsoncxx::document::view&) { return std::nullopt; }

    bsoncxx::document::value buildSaveDoc (const bsoncxx::document::value& filter,
                                           const bsoncxx::document::value* update,
                                           int batchSize,
                                           bool upsert);
    bool readSaveDoc (const bsoncxx::document::view& doc,
                      bsoncxx::document::value& filter,
                      bsoncxx::document::value* update,
                      bool* upsert,
                      int& batchSize);

private:
    std::atomic<bool> endReported { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatabaseThreadJob)
};

/** A new random uuid as 32 lower-case hexadecimal digits. */
std::string makeJobUuid();
} // namespace DatabaseThreadJob

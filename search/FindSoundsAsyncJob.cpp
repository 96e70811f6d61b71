#include "FindSoundsAsyncJob.h"

#include <MarlDatabase.h>
#include <MarlLogger.h>
#include <SoundDocument.h>

#include <exception>
#include <future>
#include <thread>
#include <utility>
#include <vector>

FindSoundsAsyncJob::FindSoundsAsyncJob (std::shared_ptr<mongocxx::pool> p, MarlDatabase* db, juce::String name, Callback cb)
    : connectionPool (std::move (p)), database (db), collectionName (std::move (name)), callback (std::move (cb))
{
    addListener (this);
}

FindSoundsAsyncJob::~FindSoundsAsyncJob()
{
    removeListener (this);
    releaseClientAndCursor();
}

void FindSoundsAsyncJob::exitSignalSent()
{
    exitSignalled = true;
    // Between blocks nothing else will end the job: it is done now.
    if (resultDelivered)
    {
        if (letGoAfterThisMessage)
        {
            // Finished (and so deletable) only once the cursor and the client
            // are given back; a pool that goes first deletes the job, which
            // gives them back then.
            postToMessageThread ([this]
                                 {
                                     releaseClientAndCursor();
                                     finished = true;
                                 });
            return;
        }
        finished = true;
        releaseClientAndCursor();
        return;
    }
    // The thread pool drops a queued job that was told to stop without
    // running it, so its last answer is sent from here.
    if (! isRunning())
        postStopAnswer();
}

void FindSoundsAsyncJob::postStopAnswer()
{
    if (stopAnswerPosted.exchange (true))
        return;
    postToMessageThread ([this, cb = callback]
                         {
                             resultDelivered = true;
                             if (cb != nullptr)
                                 cb ({}, exhausted, true);
                             finished = true;
                         });
}

void FindSoundsAsyncJob::releaseClientAndCursor()
{
    const juce::ScopedLock sl (connectionLock);
    position = {};
    positionStarted = false;
    cursor.reset();
    client.reset();
}

juce::ThreadPoolJob::JobStatus FindSoundsAsyncJob::runJob()
{
    if (connectionPool == nullptr || database == nullptr || shouldExit() || exhausted)
    {
        handleShouldExit ({});
        return jobHasFinished;
    }
    if (batchSize < 1)
    {
        exhausted = true;
        handleShouldExit ({});
        return jobHasFinished;
    }

    if (! client.has_value())
    {
        auto entry = MarlDatabase::acquireClientFrom (connectionPool, clientWaitLimit);
        if (! entry.has_value())
        {
            MarlLogger::getInstance().logError ("FindSoundsAsyncJob::runJob:",
                                                "Timed out acquiring mongo client from pool (pool starved). Failing this search gracefully.");
            handleShouldExit ({});
            return jobHasFinished;
        }
        const juce::ScopedLock sl (connectionLock);
        client = std::move (entry);
    }

    juce::Array<MarlSound> sounds;
    try
    {
        if (cursor == nullptr)
        {
            auto coll = (**client)[database->getCurrentDatabaseName().toStdString()][collectionName.toStdString()];
            auto& logger = MarlLogger::getInstance();
            if (logger.getCurrentLevel() >= MarlLogger::Verbose)
                logger.logVerbose ("FIND SOUNDS ASYNC:", bsoncxx::to_json (filter.view()));

            mongocxx::options::find options;
            if (! sort.empty())
                options.sort = sort;
            options.limit = limit;
            options.batch_size = batchSize;
            auto found = std::make_unique<mongocxx::cursor> (coll.find (filter.view(), options));
            const juce::ScopedLock sl (connectionLock);
            cursor = std::move (found);
            positionStarted = false;
        }

        if (! readBlock (sounds))
        {
            handleShouldExit ({});
            return jobHasFinished;
        }
    }
    catch (const std::exception& e)
    {
        const auto* mongoError = dynamic_cast<const mongocxx::exception*> (&e);
        MarlLogger::getInstance().logError ("Error while running search query.Database Failure: " + juce::String (e.what()) + ":"
                                                + juce::String (mongoError != nullptr ? mongoError->code().value() : 0),
                                            {});
        releaseClientAndCursor();
        handleShouldExit ({});
        return jobHasFinished;
    }

    handleShouldExit (std::move (sounds));
    return jobHasFinished;
}

namespace
{
/** Makes the records of the later part of a block on a thread of its own
    while the reading thread makes those of the first part. It starts before
    the block is read, so that it is ready when the documents arrive; its
    destructor hands it an empty part if it has none yet and joins it. */
class LaterRecordsMaker
{
public:
    explicit LaterRecordsMaker (const juce::ThreadPoolJob& job)
        : thread ([this, &job]
                  {
                      const auto part = startFuture.get();
                      try
                      {
                          for (size_t i = part.first; i < part.second; ++i)
                          {
                              if (job.shouldExit())
                              {
                                  stopped = true;
                                  return;
                              }
                              records.push_back (SoundDocument::readRecord ((*documents)[i].view()));
                          }
                      }
                      catch (...)
                      {
                          failure = std::current_exception();
                      }
                  })
    {
    }

    ~LaterRecordsMaker()
    {
        if (! started)
            start.set_value ({ 0, 0 });
        if (thread.joinable())
            thread.join();
    }

    /** Makes the records of documents [from, to); `documents` stay untouched until finish(). */
    void begin (const std::vector<bsoncxx::document::value>& blockDocuments, size_t from, size_t to)
    {
        documents = &blockDocuments;
        started = true;
        start.set_value ({ from, to });
    }

    /** Waits for the part; its records, or nothing once told to stop. Rethrows its failure. */
    std::vector<MarlSound> finish (bool& wasStopped)
    {
        if (! started)
            start.set_value ({ 0, 0 });
        started = true;
        thread.join();
        if (failure != nullptr)
            std::rethrow_exception (failure);
        wasStopped = stopped;
        return std::move (records);
    }

private:
    std::promise<std::pair<size_t, size_t>> start;
    std::future<std::pair<size_t, size_t>> startFuture { start.get_future() };
    bool started = false;
    const std::vector<bsoncxx::document::value>* documents = nullptr;
    std::vector<MarlSound> records;
    bool stopped = false;
    std::exception_ptr failure;
    std::thread thread;
};
} // namespace

bool FindSoundsAsyncJob::readBlock (juce::Array<MarlSound>& sounds)
{
    // Making a record (a value tree of a few dozen properties) costs more
    // than reading its document, so the block's documents are taken out of
    // the cursor first and then made into records on two threads.
    // The documents outlive the helper, which may still read them when this
    // returns early.
    std::vector<bsoncxx::document::value> documents;
    documents.reserve (static_cast<size_t> (batchSize));
    LaterRecordsMaker laterPart (*this);

    // The cursor moves on only when the next document is wanted, so a block
    // never waits for the server's next batch it does not need.
    for (int n = 0; n < batchSize; ++n)
    {
        if (shouldExit())
            return false;
        if (! positionStarted)
        {
            position = cursor->begin();
            positionStarted = true;
            positionConsumed = false;
        }
        else if (positionConsumed)
        {
            ++position;
            positionConsumed = false;
        }
        if (position == cursor->end())
        {
            exhausted = true;
            break;
        }
        documents.emplace_back (*position);
        positionConsumed = true;
    }

    const size_t firstPart = (documents.size() + 1) / 2;
    laterPart.begin (documents, firstPart, documents.size());
    sounds.ensureStorageAllocated (static_cast<int> (documents.size()));
    for (size_t i = 0; i < firstPart; ++i)
    {
        if (shouldExit())
            return false;
        sounds.add (SoundDocument::readRecord (documents[i].view()));
    }
    bool laterStopped = false;
    for (auto& record : laterPart.finish (laterStopped))
        sounds.add (std::move (record));
    return ! laterStopped;
}

void FindSoundsAsyncJob::handleShouldExit (juce::Array<MarlSound> sounds)
{
    if (exhausted || exitSignalled || shouldExit())
        releaseClientAndCursor();

    // Once stopped, one answer only (the signal may have sent it already).
    if ((exitSignalled || shouldExit()) && stopAnswerPosted.exchange (true))
        return;

    // The block is handed over, not copied: a record's copy is a deep copy
    // of its whole tree, and nothing here reads the block again.
    postToMessageThread ([this, sounds = std::move (sounds), cb = callback]() mutable
                         {
                             resultDelivered = true;
                             if (cb != nullptr)
                                 cb (std::move (sounds), exhausted, exitSignalled);
                             if (exitSignalled)
                                 finished = true;
                         });
}

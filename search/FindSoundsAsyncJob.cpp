#include "FindSoundsAsyncJob.h"

#include <MarlDatabase.h>
#include <MarlLogger.h>

#include <exception>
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
            // Run once more on the search pool, behind the job queued by
            // then (the next query's), only to give the cursor and the client
            // back. Finished (and so deletable) only once that is done; a
            // pool that goes first deletes the job, which gives them back then.
            postToMessageThread ([this] {
                if (auto life = poolLife.lock(); life != nullptr && life->pool != nullptr)
                {
                    onlyLetGo = true;
                    life->pool->runJobAgain (this);
                }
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
    postToMessageThread ([this, cb = callback] {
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
    if (onlyLetGo)
    {
        releaseClientAndCursor();
        finished = true;
        return jobHasFinished;
    }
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

bool FindSoundsAsyncJob::readBlock (juce::Array<MarlSound>& sounds)
{
    // Making a record (a value tree of a few dozen properties) costs more
    // than reading its document, so the block's documents are taken out of
    // the cursor first and then made into records on two threads (this one
    // and the database object's records thread, asked for before reading).
    return database->readFindBlock (
        *this, batchSize > 1, [this] (std::vector<bsoncxx::document::value>& documents) {
            documents.reserve (static_cast<size_t> (batchSize));
            // The cursor moves on only when the next document is wanted, so a
            // block never waits for the server's next batch it does not need.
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
            return true;
        },
        sounds);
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
    postToMessageThread ([this, sounds = std::move (sounds), cb = callback]() mutable {
        resultDelivered = true;
        if (cb != nullptr)
            cb (std::move (sounds), exhausted, exitSignalled);
        if (exitSignalled)
            finished = true;
    });
}

#include "FindSoundsAsyncJob.h"

#include <MarlDatabase.h>
#include <MarlLogger.h>
#include <SoundDocument.h>

#include <exception>
#include <mutex>
#include <optional>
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

namespace
{
/** Makes the records of a block's documents on two threads: the reading
    thread and the database object's records thread take the next document
    in turn, so that neither waits for a share of the other's when that one
    starts late.

    The records thread is asked for before the documents are read, while the
    server is still answering: it waits for them, first spinning for a short
    while and then asleep. A thread woken only once the documents are in
    hand starts late, often after most records are made, and a processor
    that was idle runs slowly for a while; one that is already running when
    the documents arrive starts on them at once.

    Waits, however it leaves, until the records thread is done with the
    block or its unstarted run has been dropped, so the documents and the
    job outlive their use there. */
class BlockRecordsMaker
{
public:
    BlockRecordsMaker (const juce::ThreadPoolJob& owner, juce::ThreadPool& recordsPool)
        : job (owner), pool (recordsPool)
    {
    }

    ~BlockRecordsMaker() { endHelper(); }

    /** Asks the records thread to wait for the documents; call before reading them. */
    void startHelper()
    {
        helper = new Helper (*this);
        pool.addJob (helper, true);
    }

    /** Appends the records of the documents read, in order; false once told
        to stop. Rethrows a failure of either thread. */
    bool make (std::vector<bsoncxx::document::value>&& blockDocuments, juce::Array<MarlSound>& sounds)
    {
        documents = std::move (blockDocuments);
        records.resize (documents.size());
        // Published to the records thread here: neither changes until both are done.
        ready = true;
        readyEvent.signal();
        makeRecords();
        endHelper();
        if (failure != nullptr)
            std::rethrow_exception (failure);
        if (stopped)
            return false;
        sounds.ensureStorageAllocated (sounds.size() + static_cast<int> (records.size()));
        for (auto& record : records)
            sounds.add (std::move (*record));
        return true;
    }

private:
    /** Signals the maker when deleted, whether it ran or was dropped unrun. */
    struct Helper : juce::ThreadPoolJob
    {
        explicit Helper (BlockRecordsMaker& m) : juce::ThreadPoolJob ("BlockRecords"), maker (m) {}
        ~Helper() override { maker.helperDone.signal(); }

        JobStatus runJob() override
        {
            if (maker.waitUntilReady())
                maker.makeRecords();
            return jobHasFinished;
        }

        BlockRecordsMaker& maker;
    };

    /** On the records thread: true once the documents are in, false when the
        block ended without them. */
    bool waitUntilReady()
    {
        // The spin covers a quick find (a rare word's, about a millisecond);
        // a longer one is waited for asleep.
        const auto spinEnd = juce::Time::getMillisecondCounterHiRes() + spinMs;
        while (! ready && ! abandoned)
        {
            if (juce::Time::getMillisecondCounterHiRes() > spinEnd)
            {
                readyEvent.wait (-1);
                break;
            }
            std::this_thread::yield();
        }
        return ready && ! abandoned;
    }

    void makeRecords()
    {
        try
        {
            for (auto i = next++; i < documents.size(); i = next++)
            {
                if (job.shouldExit())
                {
                    stopped = true;
                    return;
                }
                records[i].emplace (SoundDocument::readRecord (documents[i].view()));
            }
        }
        catch (...)
        {
            // The other thread stops at its next document.
            next = documents.size();
            const std::lock_guard<std::mutex> held (failureLock);
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }

    /** Drops the helper's run if it has not started, else waits for its end. */
    void endHelper()
    {
        if (helper == nullptr)
            return;
        // Nothing is left to take: a run that starts now makes nothing, and
        // one still waiting for documents that never came stops waiting.
        next = documents.size();
        if (! ready)
        {
            abandoned = true;
            readyEvent.signal();
        }
        pool.removeJob (helper, false, 0);
        helperDone.wait (-1);
        helper = nullptr;
    }

    static constexpr double spinMs = 2.0;

    const juce::ThreadPoolJob& job;
    juce::ThreadPool& pool;
    std::vector<bsoncxx::document::value> documents;
    std::vector<std::optional<MarlSound>> records;
    std::atomic<bool> ready { false };
    std::atomic<bool> abandoned { false };
    juce::WaitableEvent readyEvent;
    std::atomic<size_t> next { 0 };
    std::atomic<bool> stopped { false };
    std::mutex failureLock;
    std::exception_ptr failure;
    Helper* helper = nullptr; // owned by the pool, which deletes it
    juce::WaitableEvent helperDone;
};
} // namespace

bool FindSoundsAsyncJob::readBlock (juce::Array<MarlSound>& sounds)
{
    // Making a record (a value tree of a few dozen properties) costs more
    // than reading its document, so the block's documents are taken out of
    // the cursor first and then made into records on two threads (this one
    // and the database object's records thread, asked for before reading).
    BlockRecordsMaker maker (*this, database->getFindRecordsThread());
    if (batchSize > 1)
        maker.startHelper();

    std::vector<bsoncxx::document::value> documents;
    documents.reserve (static_cast<size_t> (batchSize));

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

    return maker.make (std::move (documents), sounds);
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

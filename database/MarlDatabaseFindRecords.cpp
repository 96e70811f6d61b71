// The records of a local find's block, made on two threads: the find's own
// (the search pool's) and the catalogue's records thread.

#include "MarlDatabase.h"

#include "SoundDocument.h"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

bool MarlDatabase::readFindBlock (const juce::ThreadPoolJob& find, bool useRecordsThread,
                                  const std::function<bool (std::vector<bsoncxx::document::value>& documents)>& readDocuments,
                                  juce::Array<MarlSound>& sounds)
{
    BlockRecordsMaker maker (find, searchRecordsPool);
    if (useRecordsThread)
        maker.startHelper();

    std::vector<bsoncxx::document::value> documents;
    if (! readDocuments (documents))
        return false;
    return maker.make (std::move (documents), sounds);
}

#pragma once

#include <Mongo.h>
#include <TimerDeleteThreadPool.h>
#include <sound/MarlSound.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MarlDatabase;

/** Reads one local query block by block on the database object's search
    pool. It keeps its pooled client and its cursor between blocks, so each
    run continues where the last one stopped; both go back to the pool once
    the cursor runs out or the job is told to stop.

    Threads: the creator sets the query fields before the first run, and
    replaces `callback` only between runs (when `resultDelivered` is set), on
    the message thread. runJob runs on the pool thread, which makes each
    block's records together with the database object's records thread;
    blocks are handed to the message thread. */
class FindSoundsAsyncJob : public TimerDeleteThreadJobBase,
                           private juce::Thread::Listener
{
public:
    /** A block, whether the cursor ran out, whether the job was told to stop. */
    using Callback = std::function<void (juce::Array<MarlSound> sounds, bool exhausted, bool exitSignalled)>;

    FindSoundsAsyncJob (std::shared_ptr<mongocxx::pool> connectionPool, MarlDatabase* database, juce::String collectionName, Callback callback);
    ~FindSoundsAsyncJob() override;

    JobStatus runJob() override;

    /** Gives the cursor and the client back (any thread; guarded). */
    void releaseClientAndCursor();

    std::shared_ptr<mongocxx::pool> connectionPool;
    MarlDatabase* database;
    juce::String collectionName;
    bsoncxx::document::value filter;
    int batchSize = 50;
    int limit = 100000;
    bsoncxx::document::value sort;
    Callback callback;
    std::atomic<bool> exhausted { false };
    std::atomic<bool> exitSignalled { false };

    /** When the job is told to stop between blocks, give the cursor and the
        client back on the search pool's thread, queued from a message posted
        to the message thread, instead of at once: ending the server's cursor
        is a round trip, which neither a new search queued meanwhile nor the
        message thread need wait for. Set on the message thread before
        signalling. */
    bool letGoAfterThisMessage = false;

    /** How long runJob waits for a free pooled client (10 s). */
    std::chrono::milliseconds clientWaitLimit { 10000 };

private:
    void exitSignalSent() override;
    void handleShouldExit (juce::Array<MarlSound> sounds);
    /** The one answer of a stopped job. */
    void postStopAnswer();
    /** Reads up to batchSize documents; false when told to stop. */
    bool readBlock (juce::Array<MarlSound>& sounds);

    std::atomic<bool> stopAnswerPosted { false };
    /** The run queued by letGoAfterThisMessage: it only gives the cursor and the client back. */
    std::atomic<bool> onlyLetGo { false };
    juce::CriticalSection connectionLock;
    std::optional<mongocxx::pool::entry> client;
    std::unique_ptr<mongocxx::cursor> cursor;
    mongocxx::cursor::iterator position;
    bool positionStarted = false;
    bool positionConsumed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindSoundsAsyncJob)
};

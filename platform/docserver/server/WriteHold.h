#pragma once

#include "../engine/Status.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace docserver {
class Engine;

/** The server's hold on writes for file-copy backups ({fsync: 1, lock: true}
    and fsyncUnlock). While held, the storage is checkpointed and its write
    lock is kept by a thread of its own, so every writer (on any connection)
    and the index-image saver wait, while reads go on. Holds nest: each lock
    adds one, each unlock takes one away, and writes go on when the count is
    back at 0. The hold outlives the connection that took it, as in mongod. */
class WriteHold
{
public:
    explicit WriteHold(Engine& engine);
    ~WriteHold();

    /** Called with the saver stopped before the first hold and after the last
        release (the server's index-image saver); may be empty. */
    std::function<void()> pauseSaver, resumeSaver;

    /** Takes one more hold; returns the new count, or -1 with st set when
        the storage could not be checkpointed (nothing is held then). */
    int64_t lock(Status& st);
    /** Gives one hold back; returns the remaining count, or -1 when nothing
        was held. */
    int64_t unlock();
    /** Ends every hold without resuming the saver and refuses holds from
        then on (server shutdown). */
    void releaseAll();
    int64_t count();

    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

private:
    void endHolder();

    Engine& engine;
    std::mutex commandMutex; // one lock or unlock at a time
    int64_t holds = 0;
    bool closed = false;

    std::mutex stateMutex;
    std::condition_variable changed;
    bool holding = false;
    bool releaseRequested = false;
    Status holderStatus;
    std::thread holder;
};
} // namespace docserver

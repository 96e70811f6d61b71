/*
 * Keeps the engine's writes held across separate lock and unlock calls, counting nested locks. The
 * first lock starts a thread that enters engine.holdWrites and stays in its callback until the
 * last unlock or releaseAll. commandMutex runs the public calls one at a time, while stateMutex
 * and changed pass state between caller and holder thread.
 */
#include "WriteHold.h"

#include "../engine/Engine.h"

namespace docserver {
WriteHold::WriteHold(Engine& e) : engine(e) {}

WriteHold::~WriteHold()
{
    releaseAll();
}

int64_t WriteHold::lock(Status& st)
{
    std::lock_guard<std::mutex> command(commandMutex);
    if (closed)
    {
        st = Error::make(ErrorCode::OperationFailed, "the server is shutting down");
        return -1;
    }
    // A nested lock only raises the count; one hold serves them all.
    if (holds > 0)
        return ++holds;

    if (pauseSaver)
        pauseSaver();

    {
        std::lock_guard<std::mutex> state(stateMutex);
        holding = false;
        releaseRequested = false;
        holderStatus = Status::OK();
    }

    // A mutex must be released by the thread that took it, and the unlock
    // may come on another connection: a thread of its own keeps the lock.
    holder = std::thread([this] {
        engine.holdWrites([this](const Status& checkpointed) {
            std::unique_lock<std::mutex> state(stateMutex);
            holderStatus = checkpointed;
            // Set on failure too, or lock would wait for ever; holderStatus tells the two apart.
            holding = true;
            changed.notify_all();
            if (checkpointed.ok())
                changed.wait(state, [this] { return releaseRequested; });
        });
    });

    {
        std::unique_lock<std::mutex> state(stateMutex);
        changed.wait(state, [this] { return holding; });
        st = holderStatus;
    }

    if (!st.ok())
    {
        // After a failure the callback returns by itself, so the join needs no release request.
        holder.join();
        if (resumeSaver)
            resumeSaver();
        return -1;
    }
    return holds = 1;
}

int64_t WriteHold::unlock()
{
    std::lock_guard<std::mutex> command(commandMutex);
    if (holds == 0)
        return -1;
    if (--holds > 0)
        return holds;

    endHolder();
    if (resumeSaver)
        resumeSaver();
    return 0;
}

void WriteHold::releaseAll()
{
    std::lock_guard<std::mutex> command(commandMutex);
    // Refuses every later lock. The saver is not resumed here, unlike in unlock.
    closed = true;
    if (holds == 0)
        return;
    holds = 0;
    endHolder();
}

int64_t WriteHold::count()
{
    std::lock_guard<std::mutex> command(commandMutex);
    return holds;
}

void WriteHold::endHolder()
{
    {
        std::lock_guard<std::mutex> state(stateMutex);
        releaseRequested = true;
    }
    // The join relies on releaseRequested being set first, since the callback waits for it.
    changed.notify_all();
    if (holder.joinable())
        holder.join();
}
} // namespace docserver

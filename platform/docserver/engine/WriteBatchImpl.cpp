/*
 * Groups a thread's writes to one engine into a single storage transaction. The first batch on a
 * thread takes the storage mutex, begins the transaction and publishes itself in the thread-local
 * pointers; a batch nested in it for the same engine owns nothing and passes its calls on to that
 * one. Collections register through touch(), so that their memory can be reloaded when the storage
 * loses their writes.
 */
#include "WriteBatchImpl.h"

#include "EngineState.h"

namespace docserver {

namespace detail {
thread_local WriteBatchImpl* tlsBatch = nullptr;
thread_local EngineState* tlsBatchEngine = nullptr;
}

WriteBatchImpl::WriteBatchImpl(EngineState& engine) : engine_(engine)
{
    if (detail::tlsBatch != nullptr && detail::tlsBatchEngine == &engine)
    {
        owner_ = false;
        return;
    }
    owner_ = true;
    outer_ = detail::tlsBatch;
    // Locked before begin() and released at the end of commit(): another thread's batch on this
    // storage waits for the whole transaction.
    lock_ = std::unique_lock<std::mutex>(engine.storage->mutex());
    beginStatus_ = engine.storage->begin();
    detail::tlsBatch = this;
    detail::tlsBatchEngine = &engine;
}

WriteBatchImpl* WriteBatchImpl::current() { return detail::tlsBatch; }

WriteBatchImpl* WriteBatchImpl::currentFor(const EngineState& engine)
{
    return detail::tlsBatchEngine == &engine ? detail::tlsBatch : nullptr;
}

WriteBatchImpl::~WriteBatchImpl()
{
    // Leaving the scope without commit() keeps the writes, and the resulting status is dropped.
    if (owner_ && !done_) commit();
}

void WriteBatchImpl::touch(const std::shared_ptr<CollectionState>& c)
{
    WriteBatchImpl* b = owner_ ? this : detail::tlsBatch;
    for (auto& t : b->touched_) if (t == c) return;
    b->touched_.push_back(c);
}

void WriteBatchImpl::storageFailed()
{
    WriteBatchImpl* b = owner_ ? this : detail::tlsBatch;
    if (b->engine_.storage->inTransaction()) return;   // only the failed statement was lost
    // SQLite ended the transaction: every write of this batch is gone
    for (auto& c : b->touched_) c->reloadFromStorage();
    b->touched_.clear();
    b->broken_ = Error::make(ErrorCode::InternalError, "storage error: the write batch was rolled back");
    // Later writes of this batch still get a transaction, which commit() rolls back because
    // broken_ is set.
    b->beginStatus_ = b->engine_.storage->begin();
}

Status WriteBatchImpl::commit()
{
    if (!owner_) return detail::tlsBatch != nullptr ? detail::tlsBatch->broken_ : Status::OK();
    if (done_) return broken_;
    done_ = true;
    Status st = broken_;
    if (st.ok() && !beginStatus_.ok()) st = beginStatus_;
    if (st.ok())
    {
        st = engine_.storage->commit();
        if (!st.ok())
        {
            // Memory already shows the writes that the storage refused.
            for (auto& c : touched_) c->reloadFromStorage();
        }
    }
    else
        engine_.storage->rollback();
    touched_.clear();
    detail::tlsBatch = outer_;
    detail::tlsBatchEngine = outer_ != nullptr ? detail::tlsBatchEngine : nullptr;
    lock_.unlock();
    broken_ = st;
    return st;
}

} // namespace docserver

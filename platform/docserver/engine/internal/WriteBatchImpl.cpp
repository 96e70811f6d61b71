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
    if (owner_ && !done_) commit();
}

void WriteBatchImpl::touch(const std::shared_ptr<CollectionState>& c)
{
    WriteBatchImpl* b = owner_ ? this : detail::tlsBatch;
    for (auto& t : b->touched_)
        if (t == c) return;
    b->touched_.push_back(c);
}

void WriteBatchImpl::storageFailed()
{
    WriteBatchImpl* b = owner_ ? this : detail::tlsBatch;
    if (b->engine_.storage->inTransaction()) return; // only the failed statement was lost
    // SQLite ended the transaction: every write of this batch is gone
    for (auto& c : b->touched_) c->reloadFromStorage();
    b->touched_.clear();
    b->broken_ = Error::make(ErrorCode::InternalError, "storage error: the write batch was rolled back");
    b->beginStatus_ = b->engine_.storage->begin();
}

void WriteBatchImpl::writeBehind()
{
    if (!owner_ || done_ || writingBehind_ || !broken_.ok() || !beginStatus_.ok()) return;
    writingBehind_ = true;
    engine_.storage->beginWriteBehind();
}

void WriteBatchImpl::statement(int64_t number)
{
    if (writingBehind_) engine_.storage->setWriteTag(number);
}

int64_t WriteBatchImpl::settle(Status& error)
{
    if (!writingBehind_) return -1;
    writingBehind_ = false;
    int64_t failed = -1;
    Status st = engine_.storage->endWriteBehind(failed);
    if (st.ok()) return -1;
    error = st;
    if (engine_.storage->inTransaction())
    {
        // What ran before the failed write stays, as it would have had the
        // statements run one by one; what was applied in memory after it
        // was never stored: the collections are read back from storage.
        Status c = engine_.storage->commit();
        if (!c.ok()) broken_ = c;
        for (auto& t : touched_) t->reloadFromStorage();
        touched_.clear();
        beginStatus_ = engine_.storage->begin();
    }
    else
    {
        // SQLite ended the transaction: every write of this batch is gone
        for (auto& t : touched_) t->reloadFromStorage();
        touched_.clear();
        broken_ = Error::make(ErrorCode::InternalError, "storage error: the write batch was rolled back");
        beginStatus_ = engine_.storage->begin();
    }
    return failed;
}

Status WriteBatchImpl::commit()
{
    if (!owner_) return detail::tlsBatch != nullptr ? detail::tlsBatch->broken_ : Status::OK();
    if (done_) return broken_;
    Status deferred;
    if (settle(deferred) >= 0 && broken_.ok()) broken_ = deferred; // nobody settled: the command fails
    done_ = true;
    Status st = broken_;
    if (st.ok() && !beginStatus_.ok()) st = beginStatus_;
    if (st.ok())
    {
        st = engine_.storage->commit();
        if (!st.ok())
        {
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

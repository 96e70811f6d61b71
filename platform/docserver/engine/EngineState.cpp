/*
 * Keeps the in-memory catalogue of databases and collections, and the per-thread write batch that
 * carries changes to the storage. A WriteScope joins the batch its thread already has open on the
 * same engine; otherwise it opens one, which takes the storage mutex and begins a transaction.
 * Creating or dropping a collection changes the storage first, then the maps under catalogMutex,
 * and ends with finish(). Lookups take catalogMutex alone and need no batch.
 */
#include "EngineState.h"

namespace docserver {

namespace {
thread_local WriteBatchImpl* tlsBatch = nullptr;
thread_local EngineState* tlsBatchEngine = nullptr;
}

// Length counts bytes, so 200 pass and 201 do not. A dot is refused only in front: "a.b" passes,
// ".a" fails.
bool validCollectionName(const std::string& name)
{
    if (name.empty() || name.size() > 200) return false;
    if (name.find('\0') != std::string::npos || name.find('$') != std::string::npos) return false;
    if (name[0] == '.') return false;
    return true;
}

bool validDatabaseName(const std::string& name)
{
    if (name.empty() || name.size() >= 64) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '.' || c == ' ' || c == '"' || c == '$' || c == '\0' || c == '*' || c == '<' ||
            c == '>' || c == ':' || c == '|' || c == '?')
            return false;
    return true;
}

// ---------------------------------------------------------------- batches

WriteBatchImpl::WriteBatchImpl(EngineState& engine) : engine_(engine)
{
    // A nested batch on the same engine must not lock again: the storage mutex is not recursive,
    // so the thread would wait for itself. It stays a non-owner and leaves the transaction to the
    // outer batch.
    if (tlsBatch != nullptr && tlsBatchEngine == &engine)
    {
        owner_ = false;
        return;
    }
    owner_ = true;
    outer_ = tlsBatch;
    lock_ = std::unique_lock<std::mutex>(engine.storage->mutex());
    beginStatus_ = engine.storage->begin();
    tlsBatch = this;
    tlsBatchEngine = &engine;
}

WriteBatchImpl* WriteBatchImpl::current() { return tlsBatch; }

WriteBatchImpl::~WriteBatchImpl()
{
    // Leaving the scope without commit() still commits, and the outcome is lost; call commit() to
    // learn it.
    if (owner_ && !done_) commit();
}

void WriteBatchImpl::touch(const std::shared_ptr<CollectionState>& c)
{
    // A nested batch records into the thread's open batch, since that one reloads the collections
    // on failure.
    WriteBatchImpl* b = owner_ ? this : tlsBatch;
    for (auto& t : b->touched_) if (t == c) return;
    b->touched_.push_back(c);
}

void WriteBatchImpl::storageFailed()
{
    WriteBatchImpl* b = owner_ ? this : tlsBatch;
    if (b->engine_.storage->inTransaction()) return;   // only the failed statement was lost
    // SQLite ended the transaction: every write of this batch is gone
    for (auto& c : b->touched_) c->reloadFromStorage();
    b->touched_.clear();
    // The error stays for the rest of the batch, so commit() ends in a rollback even if the later
    // writes succeed in the transaction begun here.
    b->broken_ = Error::make(ErrorCode::InternalError, "storage error: the write batch was rolled back");
    b->beginStatus_ = b->engine_.storage->begin();
}

Status WriteBatchImpl::commit()
{
    // OK from a nested batch means only that nothing has broken so far; its writes become durable
    // when the owner commits.
    if (!owner_) return tlsBatch != nullptr ? tlsBatch->broken_ : Status::OK();
    // A repeated call returns the outcome that the first one stored.
    if (done_) return broken_;
    done_ = true;
    Status st = broken_;
    if (st.ok() && !beginStatus_.ok()) st = beginStatus_;
    if (st.ok())
    {
        st = engine_.storage->commit();
        if (!st.ok())
        {
            // Memory already shows the writes the storage refused, so each touched collection is
            // read back while the mutex is still held.
            for (auto& c : touched_) c->reloadFromStorage();
        }
    }
    else
        engine_.storage->rollback();
    touched_.clear();
    tlsBatch = outer_;
    tlsBatchEngine = outer_ != nullptr ? tlsBatchEngine : nullptr;
    lock_.unlock();
    broken_ = st;
    return st;
}

WriteScope::WriteScope(EngineState& engine)
{
    if (tlsBatch != nullptr && tlsBatchEngine == &engine) batch_ = tlsBatch;
    else
    {
        own_ = std::make_unique<WriteBatchImpl>(engine);
        batch_ = own_.get();
    }
}

WriteScope::~WriteScope()
{
    if (own_ && !finished_) own_->commit();
}

Status WriteScope::status() const
{
    // Checked first because storageFailed() replaces beginStatus_ with the result of a new begin,
    // which may be OK although earlier writes were lost.
    if (!batch_->broken_.ok()) return batch_->broken_;
    return batch_->beginStatus_;
}

Status WriteScope::finish()
{
    // A scope that joined a batch has nothing to commit and reports OK; the batch's owner gets the
    // real outcome.
    if (finished_ || !own_) return Status::OK();
    finished_ = true;
    return own_->commit();
}

// ---------------------------------------------------------------- catalogue

std::shared_ptr<CollectionState> EngineState::find(const std::string& db, const std::string& name)
{
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto d = collections.find(db);
    if (d == collections.end()) return nullptr;
    auto c = d->second.find(name);
    return c == d->second.end() ? nullptr : c->second.state;
}

Collection* EngineState::handle(const std::string& db, const std::string& name)
{
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto d = collections.find(db);
    if (d == collections.end()) return nullptr;
    auto c = d->second.find(name);
    // The raw pointer outlives a drop because dropped handles move to retired instead of being
    // freed.
    return c == d->second.end() ? nullptr : c->second.handle.get();
}

Status EngineState::create(const std::string& db, const std::string& name, Collection*& out, bool& existed)
{
    out = nullptr;
    existed = false;
    if (!validDatabaseName(db)) return Error::make(ErrorCode::InvalidNamespace, "Invalid database name: '" + db + "'");
    if (!validCollectionName(name)) return Error::make(ErrorCode::InvalidNamespace, "Invalid collection name: " + name);
    // Quick answer without the storage mutex. Another thread may create the same name before the
    // scope gets that mutex, so the name is looked up again below.
    if ((out = handle(db, name)) != nullptr) { existed = true; return Status::OK(); }
    WriteScope scope(*this);
    Status st = scope.status();
    if (st.ok())
    {
        std::lock_guard<std::mutex> lock(catalogMutex);
        // Adds an empty map for a new database, which is removed again if the storage refuses its
        // first collection.
        auto& dbColls = collections[db];
        auto it = dbColls.find(name);
        if (it != dbColls.end()) { out = it->second.handle.get(); existed = true; }
        else
        {
            int64_t id = 0;
            st = storage->createCollection(db, name, id);
            if (st.ok())
            {
                auto state = std::make_shared<CollectionState>(*this, db, name, id);
                Entry e;
                e.state = state;
                e.handle = std::make_unique<Collection>(state);
                out = e.handle.get();
                dbColls.emplace(name, std::move(e));
                // database() may already have made this object for a database without collections;
                // callers hold pointers to it, so it is kept.
                if (databases.find(db) == databases.end()) databases.emplace(db, std::make_unique<Database>(*this, db));
            }
            else if (dbColls.empty())
                collections.erase(db);
        }
    }
    // catalogMutex is released by now, so lookups on other threads do not wait for the commit.
    Status fin = scope.finish();
    if (st.ok() && !fin.ok())
    {
        // the catalogue row did not reach the disk: forget the collection
        std::lock_guard<std::mutex> lock(catalogMutex);
        auto d = collections.find(db);
        if (d != collections.end() && !existed)
        {
            auto c = d->second.find(name);
            if (c != d->second.end())
            {
                c->second.state->markDropped();
                retired.push_back(std::move(c->second.handle));
                d->second.erase(c);
            }
        }
        out = nullptr;
        return fin;
    }
    return st;
}

Status EngineState::drop(const std::string& db, const std::string& name)
{
    WriteScope scope(*this);
    Status st = scope.status();
    if (st.ok())
    {
        std::lock_guard<std::mutex> lock(catalogMutex);
        auto d = collections.find(db);
        if (d == collections.end() || d->second.find(name) == d->second.end())
            st = Error::make(ErrorCode::NamespaceNotFound, "ns not found");
        else
        {
            auto c = d->second.find(name);
            st = storage->dropCollection(c->second.state->storageId());
            if (st.ok())
            {
                c->second.state->markDropped();
                // The handle is moved out before the entry is erased, which would otherwise
                // destroy it under callers that still use it.
                retired.push_back(std::move(c->second.handle));
                d->second.erase(c);
                if (d->second.empty()) collections.erase(d);
            }
        }
    }
    Status fin = scope.finish();
    if (st.ok() && !fin.ok()) return fin;
    return st;
}

Database* EngineState::database(const std::string& name, bool create)
{
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto it = databases.find(name);
    // drop() leaves these objects in place, so a database is found here even after its last
    // collection has gone.
    if (it != databases.end()) return it->second.get();
    if (!create || !validDatabaseName(name)) return nullptr;
    auto db = std::make_unique<Database>(*this, name);
    Database* raw = db.get();
    databases.emplace(name, std::move(db));
    return raw;
}

} // namespace docserver

/*
 * Checks database and collection names and keeps the in-memory catalogue in step with storage.
 * Lookups take only catalogMutex, while create and drop first open a WriteScope and then lock the
 * mutex, which keeps the lock order. Both release the mutex before finishing the scope, and only
 * then is it known whether the change is durable; if it is not, the catalogue change is undone.
 * Handles leave the catalogue by moving to `retired`, so raw pointers already given out stay
 * valid.
 */
#include "EngineState.h"
#include "WriteBatchImpl.h"
#include "WriteScope.h"

namespace docserver {

bool validCollectionName(const std::string& name)
{
    // Lengths are in bytes, not characters: 200 is still accepted, 201 is not.
    if (name.empty() || name.size() > 200) return false;
    if (name.find('\0') != std::string::npos || name.find('$') != std::string::npos) return false;
    // Only a leading dot is refused; "a.b" is a valid name.
    if (name[0] == '.') return false;
    return true;
}

bool validDatabaseName(const std::string& name)
{
    // The longest accepted name has 63 bytes.
    if (name.empty() || name.size() >= 64) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '.' || c == ' ' || c == '"' || c == '$' || c == '\0' || c == '*' || c == '<' ||
            c == '>' || c == ':' || c == '|' || c == '?')
            return false;
    return true;
}

// ---------------------------------------------------------------- catalogue

std::shared_ptr<CollectionState> EngineState::find(const std::string& db, const std::string& name)
{
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto d = collections.find(db);
    if (d == collections.end()) return nullptr;
    auto c = d->second.find(name);
    // The shared_ptr keeps the state usable by the caller even if the collection is dropped once
    // the mutex is released.
    return c == d->second.end() ? nullptr : c->second.state;
}

Collection* EngineState::handle(const std::string& db, const std::string& name)
{
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto d = collections.find(db);
    if (d == collections.end()) return nullptr;
    auto c = d->second.find(name);
    return c == d->second.end() ? nullptr : c->second.handle.get();
}

Status EngineState::create(const std::string& db, const std::string& name, Collection*& out, bool& existed)
{
    out = nullptr;
    existed = false;
    if (!validDatabaseName(db)) return Error::make(ErrorCode::InvalidNamespace, "Invalid database name: '" + db + "'");
    if (!validCollectionName(name)) return Error::make(ErrorCode::InvalidNamespace, "Invalid collection name: " + name);
    // A shortcut that spares existing collections the write scope. It decides nothing for a
    // missing one: another thread may create it before the scope opens, so the name is looked up
    // again below.
    if ((out = handle(db, name)) != nullptr)
    {
        existed = true;
        return Status::OK();
    }
    WriteScope scope(*this);
    Status st = scope.status();
    if (st.ok())
    {
        std::lock_guard<std::mutex> lock(catalogMutex);
        // operator[] adds an empty map for a new database, which is why a failed createCollection
        // erases it again.
        auto& dbColls = collections[db];
        auto it = dbColls.find(name);
        if (it != dbColls.end())
        {
            out = it->second.handle.get();
            existed = true;
        }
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
                // The Database may already exist, from an earlier collection or from database().
                if (databases.find(db) == databases.end()) databases.emplace(db, std::make_unique<Database>(*this, db));
            }
            else if (dbColls.empty())
                collections.erase(db);
        }
    }
    // Runs on failure too, but its result counts only when everything before it succeeded;
    // otherwise the earlier error is returned.
    Status fin = scope.finish();
    if (st.ok() && !fin.ok())
    {
        // the catalogue row did not reach the disk: forget the collection
        std::lock_guard<std::mutex> lock(catalogMutex);
        auto d = collections.find(db);
        // With `existed` set, another call made the collection, so this failure must not remove
        // it.
        if (d != collections.end() && !existed)
        {
            auto c = d->second.find(name);
            if (c != d->second.end())
            {
                c->second.state->markDropped();
                // The entry was visible while the scope finished, so another thread may already
                // hold this handle; it is retired rather than destroyed.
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
    // Keeps the state alive past the erase and identifies the entry that this call dropped.
    std::shared_ptr<CollectionState> victim;
    if (st.ok())
    {
        std::lock_guard<std::mutex> lock(catalogMutex);
        auto d = collections.find(db);
        if (d == collections.end() || d->second.find(name) == d->second.end())
            st = Error::make(ErrorCode::NamespaceNotFound, "ns not found");
        else
        {
            victim = d->second.find(name)->second.state;
            st = storage->dropCollection(victim->storageId());
            // writers check the flag once they hold the storage lock, which this batch holds
            if (st.ok()) victim->markDropped();
        }
    }
    Status fin = scope.finish();
    if (st.ok() && !fin.ok())
    {
        victim->markDropped(false); // the drop did not reach the disk: the collection stays
        return fin;
    }
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto d = collections.find(db);
    if (d != collections.end())
    {
        auto c = d->second.find(name);
        // The mutex was free while the scope finished, so the name may by now be gone or belong to
        // a new collection. Comparing the state makes sure that only the victim's entry is
        // removed.
        if (c != d->second.end() && c->second.state == victim)
        {
            retired.push_back(std::move(c->second.handle));
            d->second.erase(c);
            // The Database object stays in `databases`, because callers hold raw pointers to it.
            if (d->second.empty()) collections.erase(d);
        }
    }
    return st;
}

Database* EngineState::database(const std::string& name, bool create)
{
    std::lock_guard<std::mutex> lock(catalogMutex);
    auto it = databases.find(name);
    if (it != databases.end()) return it->second.get();
    // An unknown name without `create` and an invalid name look the same to the caller: both give
    // nullptr.
    if (!create || !validDatabaseName(name)) return nullptr;
    auto db = std::make_unique<Database>(*this, name);
    Database* raw = db.get();
    databases.emplace(name, std::move(db));
    return raw;
}

} // namespace docserver

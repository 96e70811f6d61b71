/*
 * Looks up, creates, drops and measures the collections stored under one database name. The
 * catalogue itself belongs to EngineState; this object keeps only a reference and the name, so the
 * engine state must outlive it. Code that walks the catalogue directly holds catalogMutex.
 */
#include "Database.h"

#include "EngineState.h"

namespace docserver {

Database::Database(EngineState& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
Database::~Database() = default;

Collection* Database::getCollection(const std::string& name, bool create, Status& st)
{
    st = Status::OK();
    if (Collection* c = engine_.handle(name_, name)) return c;
    if (!create) return nullptr;
    Collection* out = nullptr;
    bool existed = false;
    // existed is ignored: if another thread created the collection since the lookup, that is no
    // error here, unlike in createCollection.
    st = engine_.create(name_, name, out, existed);
    return out;
}

Status Database::createCollection(const std::string& name)
{
    Collection* out = nullptr;
    bool existed = false;
    Status st = engine_.create(name_, name, out, existed);
    if (st.ok() && existed) return Error::make(ErrorCode::NamespaceExists, "Collection already exists. NS: " + name_ + "." + name);
    return st;
}

Status Database::dropCollection(const std::string& name) { return engine_.drop(name_, name); }

std::vector<std::string> Database::listCollections()
{
    std::lock_guard<std::mutex> lock(engine_.catalogMutex);
    std::vector<std::string> out;
    auto d = engine_.collections.find(name_);
    if (d != engine_.collections.end())
        for (auto& c : d->second) out.push_back(c.first);
    return out;
}

int64_t Database::sizeOnDisk()
{
    std::vector<std::shared_ptr<CollectionState>> states;
    {
        // Only the shared pointers are copied under the lock; they keep each state alive while its
        // size is read, even if it is dropped meanwhile.
        std::lock_guard<std::mutex> lock(engine_.catalogMutex);
        auto d = engine_.collections.find(name_);
        if (d != engine_.collections.end())
            for (auto& c : d->second) states.push_back(c.second.state);
    }
    int64_t n = 0;
    for (auto& s : states) n += s->dataSize() + s->indexSize() + 4096;
    return n;
}

bool Database::empty() { return listCollections().empty(); }

} // namespace docserver

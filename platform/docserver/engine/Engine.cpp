#include "Engine.h"

#include "EngineState.h"
#include "Pipeline.h"

#include <algorithm>
#include <malloc.h>
#include <thread>

namespace docserver {

Engine::Engine() : state_(std::make_unique<EngineState>()) {}

Engine::~Engine()
{
    if (state_ && state_->storage) flush();
}

std::unique_ptr<Engine> Engine::open(const std::string& dbpath, Status& st)
{
    // Loading allocates millions of small blocks: growing the heap in large
    // steps instead of the default 128 KiB saves most of the system calls.
    mallopt(M_TOP_PAD, 256 * 1024 * 1024);
    std::unique_ptr<Engine> e(new Engine());
    EngineState& s = *e->state_;
    s.dbpath = dbpath;
    s.storage = Storage::open(dbpath, st);
    if (!s.storage) return nullptr;
    std::vector<Storage::CollectionRecord> catalog;
    st = s.storage->loadCatalog(catalog);
    if (!st.ok()) return nullptr;
    std::vector<std::shared_ptr<CollectionState>> loaded;
    for (auto& rec : catalog)
    {
        auto state = std::make_shared<CollectionState>(s, rec.db, rec.name, rec.id);
        for (auto& ix : rec.indexes)
        {
            st = state->loadIndex(ix.spec);
            if (!st.ok()) return nullptr;
        }
        st = s.storage->loadDocuments(rec.id, [&](int64_t rowid, const uint8_t* data, uint32_t len) { state->loadDocument(rowid, data, len); });
        if (!st.ok()) return nullptr;
        EngineState::Entry entry;
        entry.state = state;
        entry.handle = std::make_unique<Collection>(state);
        s.collections[rec.db].emplace(rec.name, std::move(entry));
        if (s.databases.find(rec.db) == s.databases.end()) s.databases.emplace(rec.db, std::make_unique<Database>(s, rec.db));
        loaded.push_back(state);
    }
    // index building is independent per collection: use the cores
    const size_t workers = std::max<size_t>(1, std::min<size_t>(loaded.size(), std::thread::hardware_concurrency()));
    if (workers <= 1)
        for (auto& c : loaded) c->finishLoad();
    else
    {
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < loaded.size();) loaded[i]->finishLoad();
            });
        for (auto& t : threads) t.join();
    }
    // hand the building scratch memory (sort buffers, per-thread heaps) back
    mallopt(M_TOP_PAD, 0);
    malloc_trim(0);
    st = Status::OK();
    return e;
}

Database* Engine::getDatabase(const std::string& name, bool create) { return state_->database(name, create); }

Status Engine::dropDatabase(const std::string& name)
{
    for (;;)
    {
        std::vector<std::string> names;
        {
            std::lock_guard<std::mutex> lock(state_->catalogMutex);
            auto d = state_->collections.find(name);
            if (d == state_->collections.end()) break;
            for (auto& c : d->second) names.push_back(c.first);
        }
        if (names.empty()) break;
        for (auto& n : names)
        {
            Status st = state_->drop(name, n);
            if (!st.ok() && st.code != static_cast<int>(ErrorCode::NamespaceNotFound)) return st;
        }
    }
    return Status::OK();
}

std::vector<std::string> Engine::listDatabases()
{
    std::lock_guard<std::mutex> lock(state_->catalogMutex);
    std::vector<std::string> out;
    for (auto& d : state_->collections)
        if (!d.second.empty()) out.push_back(d.first);
    return out;
}

std::unique_ptr<Cursor> Engine::aggregate(const std::string& db, const std::string& coll, const bson_t* pipelineArray, Status& st)
{
    return aggregate(db, coll, pipelineArray, AggregateOptions(), st);
}

std::unique_ptr<Cursor> Engine::aggregate(const std::string& db, const std::string& coll, const bson_t* pipelineArray,
                                          const AggregateOptions& options, Status& st)
{
    st = Status::OK();
    auto pipeline = Pipeline::compile(pipelineArray, Pipeline::Mode::Aggregate, st);
    if (!pipeline) return nullptr;
    return pipeline->run(*state_, db, coll, options.allowDiskUse, st);
}

void Engine::setMaxBlockingSortBytes(int64_t bytes) { state_->maxBlockingSortBytes = bytes; }
int64_t Engine::maxBlockingSortBytes() const { return state_->maxBlockingSortBytes.load(); }

Status Engine::flush()
{
    std::lock_guard<std::mutex> lock(state_->storage->mutex());
    return state_->storage->checkpoint();
}

void Engine::injectStorageFailure(int nthWrite)
{
    state_->storage->injectFailure(nthWrite);   // atomic: callable inside a write batch
}

} // namespace docserver

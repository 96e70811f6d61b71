#include "Engine.h"

#include "EngineState.h"
#include "IndexImage.h"
#include "Pipeline.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <thread>

namespace docserver {

Engine::Engine() : state_(std::make_unique<EngineState>()) {}

Engine::~Engine()
{
    stopIndexImageSaver();
    if (state_ && state_->storage) flush();
}

Status Engine::saveIndexImage(int64_t minDocuments)
{
    Storage& storage = *state_->storage;
    int64_t token = 0, changes = 0;
    {
        // writers wait while the image is taken, so that it is one moment's
        std::lock_guard<std::mutex> lock(storage.mutex());
        if (storage.imageCurrent()) return Status::OK(); // the image on disk is current
        int64_t documents = 0;
        {
            std::lock_guard<std::mutex> catalog(state_->catalogMutex);
            for (auto& d : state_->collections)
                for (auto& c : d.second) documents += c.second.state->documentCount();
        }
        if (documents < minDocuments) return Status::OK();
        changes = storage.changeCount();
        Status st = IndexImage::write(*state_, token);
        if (!st.ok()) return st;
    }
    // syncing takes a while: writers need not wait for it
    Status st = IndexImage::install(state_->dbpath);
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> lock(storage.mutex());
    if (storage.changeCount() != changes) return Status::OK(); // outdated already; a later one follows
    return storage.setImageToken(token);
}

bool Engine::indexImageCurrent()
{
    std::lock_guard<std::mutex> lock(state_->storage->mutex());
    return state_->storage->imageCurrent();
}

void Engine::closeStorageForExit()
{
    stopIndexImageSaver();
    state_->storage.reset();
}

bool Engine::indexImageUsable()
{
    std::lock_guard<std::mutex> lock(state_->storage->mutex());
    return state_->storage->imageUsable();
}

void Engine::startIndexImageSaver(std::chrono::milliseconds idle, int64_t minDocuments)
{
    stopIndexImageSaver();
    std::lock_guard<std::mutex> lock(saverMutex_);
    stopSaver_ = false;
    saver_ = std::thread([this, idle, minDocuments] {
        // the data is quiet once the count of commits stops moving for `idle`
        int64_t seen = state_->storage->changeCount(), savedAt = -1;
        auto quietSince = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> wait(saverMutex_);
        while (!stopSaver_)
        {
            saverWake_.wait_for(wait, std::min<std::chrono::milliseconds>(idle, std::chrono::seconds(1)));
            if (stopSaver_) break;
            const int64_t changes = state_->storage->changeCount();
            const auto now = std::chrono::steady_clock::now();
            if (changes != seen)
            {
                seen = changes;
                quietSince = now;
            }
            if (changes == savedAt || now - quietSince < idle) continue;
            savedAt = changes;
            wait.unlock();
            [[maybe_unused]] const Status st = saveIndexImage(minDocuments); // a failed image only costs a slower start
            wait.lock();
        }
    });
}

void Engine::stopIndexImageSaver()
{
    {
        std::lock_guard<std::mutex> lock(saverMutex_);
        stopSaver_ = true;
    }
    saverWake_.notify_all();
    if (saver_.joinable()) saver_.join();
}

namespace {
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

std::unique_ptr<Engine> Engine::open(const std::string& dbpath, Status& st)
{
    const auto openStart = std::chrono::steady_clock::now();
    // Loading allocates millions of small blocks: growing the heap in large
    // steps instead of the default 128 KiB saves most of the system calls.
    mallopt(M_TOP_PAD, 256 * 1024 * 1024);
    std::unique_ptr<Engine> e(new Engine());
    EngineState& s = *e->state_;
    OpenTimes& times = e->openTimes_;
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
        EngineState::Entry entry;
        entry.state = state;
        entry.handle = std::make_unique<Collection>(state);
        s.collections[rec.db].emplace(rec.name, std::move(entry));
        if (s.databases.find(rec.db) == s.databases.end()) s.databases.emplace(rec.db, std::make_unique<Database>(s, rec.db));
        loaded.push_back(state);
    }

    // Indexes come back from the image, when one matches the data, while the
    // documents load (changes logged since are applied afterwards); else
    // they are built from the documents.
    const std::string image = IndexImage::matchingFile(dbpath, s.storage->imageToken());
    std::vector<char> restored(loaded.size(), 0);
    std::thread restorer;
    auto phase = std::chrono::steady_clock::now();
    if (!image.empty())
        restorer = std::thread([&] {
            for (size_t i = 0; i < loaded.size(); ++i) restored[i] = loaded[i]->restoreIndexes(image) ? 1 : 0;
            times.image = msSince(phase);
        });
    for (auto& c : loaded)
        if (st.ok()) st = c->loadDocuments();
    times.documents = msSince(phase);
    if (restorer.joinable()) restorer.join();
    if (!st.ok()) return nullptr;

    phase = std::chrono::steady_clock::now();
    std::map<int64_t, std::vector<int64_t>> changes;
    if (!image.empty())
    {
        st = s.storage->readImageChanges(changes);
        if (!st.ok()) return nullptr;
    }
    std::vector<CollectionState*> rebuild;
    int64_t documents = 0;
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        if (restored[i] == 0 || !loaded[i]->finishRestore(image, changes[loaded[i]->storageId()]))
            rebuild.push_back(loaded[i].get());
        documents += loaded[i]->documentCount();
    }
    times.finish = msSince(phase);
    phase = std::chrono::steady_clock::now();
    // past a few percent of the catalogue, a fresh image beats the log
    s.storage->setImageChangeLimit(std::max<int64_t>(10000, documents / 50));
    // collections are independent: use the cores
    const size_t workers = std::max<size_t>(1, std::min<size_t>(rebuild.size(), std::thread::hardware_concurrency()));
    if (workers <= 1)
        for (auto* c : rebuild) c->rebuildIndexes();
    else
    {
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < rebuild.size();) rebuild[i]->rebuildIndexes();
            });
        for (auto& t : threads) t.join();
    }
    times.rebuild = msSince(phase);
    e->indexesFromImage_ = !image.empty() && rebuild.empty();
    // an image that did not fit is never trusted again; a new one is taken later
    if (s.storage->imageToken() != 0 && (image.empty() || !rebuild.empty()))
    {
        st = s.storage->setImageToken(0);
        if (!st.ok()) return nullptr;
    }
    // hand the building scratch memory (sort buffers, per-thread heaps) back,
    // but keep growing the heap in steps large enough that a write command's
    // many small blocks do not each extend it (and fault in fresh pages) after
    // the previous command's were trimmed away.
    // The step is a whole per-thread heap (glibc reserves them 64 MiB each):
    // a thread's heap is then made at its full size, and glibc asks for huge
    // pages for all of it. With a smaller step it asked only for the first
    // part, and what the heap grew into later was backed by 4 KiB pages:
    // after a million-document write that was 1.4 GB of index entries and
    // other blocks that outlive the write, and each later single operation
    // on them missed the TLB far more often than on a small catalogue.
    constexpr size_t threadHeapBytes = 64 * 1024 * 1024;
    mallopt(M_TOP_PAD, 0);
    malloc_trim(0);
    mallopt(M_TOP_PAD, threadHeapBytes);
    // Setting the pad also fixed the threshold above which a block gets
    // mappings of its own at 128 KiB: every command's larger blocks (the
    // message, its merged statements, storage buffers) were then mapped and
    // faulted in afresh each time. From the heap they are reused.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    times.total = msSince(openStart);
    st = Status::OK();
    return e;
}

namespace {
/** Resident, anonymous and anonymous huge-page bytes of the process. */
void residentBytes(int64_t& resident, int64_t& anonymous, int64_t& huge)
{
    resident = anonymous = huge = 0;
    std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (f == nullptr) return;
    char line[256];
    while (std::fgets(line, sizeof(line), f) != nullptr)
    {
        long long kib = 0;
        if (std::sscanf(line, "Rss: %lld kB", &kib) == 1)
            resident = kib * 1024;
        else if (std::sscanf(line, "Anonymous: %lld kB", &kib) == 1)
            anonymous = kib * 1024;
        else if (std::sscanf(line, "AnonHugePages: %lld kB", &kib) == 1)
            huge = kib * 1024;
    }
    std::fclose(f);
}
} // namespace

std::vector<Engine::MemoryPart> Engine::memoryBreakdown()
{
    std::vector<std::pair<std::string, std::shared_ptr<CollectionState>>> collections;
    {
        std::lock_guard<std::mutex> lock(state_->catalogMutex);
        for (auto& d : state_->collections)
            for (auto& c : d.second) collections.emplace_back(c.first, c.second.state);
    }
    std::vector<MemoryPart> parts;
    int64_t ownDocuments = 0, slots = 0, small = 0, heapParts = 0;
    std::vector<MemoryPart> indexes;
    for (auto& c : collections)
    {
        const auto use = c.second->memoryUse();
        ownDocuments += use.ownDocumentBytes;
        slots += use.slotBytes;
        int64_t total = 0;
        for (auto& ix : use.indexes) total += ix.second;
        heapParts += total;
        // collections of less than a megabyte of indexes are summed
        if (total < (1 << 20))
        {
            small += total;
            continue;
        }
        for (size_t i = 0; i < use.indexes.size(); ++i)
            indexes.push_back({(use.text[i] ? "text postings " : use.substrings[i] ? "substring index "
                                                                                   : "index ") +
                                   c.first + "." + use.indexes[i].first,
                               use.indexes[i].second});
    }
    int64_t resident = 0, anonymous = 0, huge = 0;
    residentBytes(resident, anonymous, huge);
    const auto arena = static_cast<int64_t>(DocArena::residentBytes());
    const int64_t sqlite = sqlite3_memory_used();
    const struct mallinfo2 heap = mallinfo2();
    const auto inUse = static_cast<int64_t>(heap.uordblks + heap.hblkhd);
    heapParts += ownDocuments + slots + sqlite;
    parts.push_back({"resident", resident});
    parts.push_back({"documents (arena chunks, resident)", arena});
    parts.push_back({"documents (blocks of their own)", ownDocuments});
    parts.push_back({"document slots", slots});
    for (auto& ix : indexes) parts.push_back(ix);
    parts.push_back({"indexes of small collections", small});
    parts.push_back({"SQLite (page caches, statements)", sqlite});
    parts.push_back({"heap in use, other", inUse - heapParts});
    parts.push_back({"heap free blocks held", static_cast<int64_t>(heap.fordblks)});
    // anonymous memory outside the documents' chunks and the heap's blocks in
    // use: free blocks that were touched, and what huge pages brought in
    // around them (stacks too, which are small)
    parts.push_back({"resident, heap not in use (slack, huge-page padding)", anonymous - arena - inUse});
    parts.push_back({"anonymous memory in huge pages", huge});
    parts.push_back({"resident, files (code, libraries)", resident - anonymous});
    return parts;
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
    state_->storage->injectFailure(nthWrite); // atomic: callable inside a write batch
}

int64_t Engine::failStorageWrites(int times)
{
    return state_->storage->failWrites(times);
}

void Engine::holdWrites(const std::function<void(const Status& checkpointed)>& whileHeld)
{
    Storage& storage = *state_->storage;
    std::unique_lock<std::mutex> writes(storage.mutex());
    // the database file must not change while held: no background checkpoint either
    storage.holdCheckpoints(true);
    whileHeld(storage.checkpoint());
    storage.holdCheckpoints(false);
}

} // namespace docserver

#include "DocPtr.h"

#include "ThreadPolicy.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include <sys/mman.h>

namespace docserver {

static_assert(sizeof(DocBlock) % 8 == 0, "document bytes must start aligned");

namespace {
/** Every chunk's mapping, for residentBytes. */
std::mutex chunkListMutex;
std::set<void*>& chunkList()
{
    static std::set<void*> list;
    return list;
}
} // namespace

struct DocArena::Chunk
{
    uint8_t* base = nullptr;
    size_t used = 0;
    std::atomic<size_t> placed{0}; // blocks ever put in it (read while the written documents' arena fills it)
    // blocks in the chunk still referenced, plus one while the arena fills it
    std::atomic<size_t> live{1};
    bool written = false; // a chunk of the written documents' arena
    size_t populated = 0; // written chunks: the bytes from the start asked to be faulted in ahead

    static Chunk* create(bool written)
    {
        void* p = ::mmap(nullptr, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        // The written documents' chunks fill a document at a time over a
        // server's life: huge pages, one fault per 2 MiB. A start-up fills
        // its chunks (gigabytes) at once, in small pages: a huge page needs
        // 2 MiB free in one piece, which the system first puts together by
        // moving other pages when memory is fragmented, and on a virtual
        // machine that hands unused memory back to its host, memory in
        // pieces that large is the memory the host backs again, fault by
        // fault. A start-up's documents load in about two thirds of the
        // time this way (see the folder's README).
        if (written) ::madvise(p, chunkBytes, MADV_HUGEPAGE);
        auto* c = new Chunk();
        c->base = static_cast<uint8_t*>(p);
        c->written = written;
        ++chunksInUse_;
        if (written) ++writtenChunksInUse_;
        std::lock_guard<std::mutex> lock(chunkListMutex);
        chunkList().insert(p);
        return c;
    }
    void unref()
    {
        if (live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            {
                std::lock_guard<std::mutex> lock(chunkListMutex);
                chunkList().erase(base);
            }
            ::munmap(base, chunkBytes);
            --chunksInUse_;
            if (written) --writtenChunksInUse_;
            delete this;
        }
    }
};

std::atomic<int> DocArena::chunksInUse_{0};
std::atomic<int> DocArena::writtenChunksInUse_{0};

namespace {
size_t roundUp(size_t n) { return (n + 7) & ~size_t(7); }
} // namespace

size_t DocArena::residentBytes()
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages(chunkBytes / page);
    size_t resident = 0;
    std::lock_guard<std::mutex> lock(chunkListMutex);
    for (void* base : chunkList())
    {
        if (::mincore(base, chunkBytes, pages.data()) != 0) continue;
        for (unsigned char p : pages) resident += (p & 1) != 0 ? page : 0;
    }
    return resident;
}

size_t DocArena::blocksPlacedIn(const void* chunk)
{
    return chunk != nullptr ? static_cast<const Chunk*>(chunk)->placed.load(std::memory_order_relaxed) : 0;
}

DocPtr DocPtr::copyOf(const uint8_t* data, size_t len)
{
    void* p = ::operator new(sizeof(DocBlock) + len);
    auto* block = new (p) DocBlock(static_cast<uint32_t>(len), nullptr);
    std::memcpy(reinterpret_cast<uint8_t*>(block) + sizeof(DocBlock), data, len);
    return DocPtr(block);
}

void DocPtr::release()
{
    if (block_ == nullptr) return;
    if (block_->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    void* chunk = block_->chunk_;
    block_->~DocBlock();
    if (chunk != nullptr)
        static_cast<DocArena::Chunk*>(chunk)->unref();
    else
        ::operator delete(block_);
    block_ = nullptr;
}

DocArena::~DocArena()
{
    if (chunk_ != nullptr) chunk_->unref();
}

void DocArena::newChunk()
{
    if (chunk_ != nullptr) chunk_->unref();
    chunk_ = Chunk::create(written_);
}

uint8_t* DocArena::place(size_t need)
{
    if (chunk_ == nullptr || chunk_->used + need > chunkBytes) newChunk();
    if (chunk_ == nullptr) return nullptr;
    uint8_t* at = chunk_->base + chunk_->used;
    chunk_->used += need;
    chunk_->live.fetch_add(1, std::memory_order_relaxed);
    chunk_->placed.fetch_add(1, std::memory_order_relaxed);
    return at;
}

DocPtr DocArena::fill(uint8_t* at, const uint8_t* data, size_t len, void* chunk)
{
    auto* block = new (at) DocBlock(static_cast<uint32_t>(len), chunk);
    std::memcpy(at + sizeof(DocBlock), data, len);
    return DocPtr(block);
}

DocPtr DocArena::copyOf(const uint8_t* data, size_t len)
{
    const size_t need = roundUp(sizeof(DocBlock) + len);
    if (need > chunkBytes / 4) return DocPtr::copyOf(data, len);
    uint8_t* at = place(need);
    if (at == nullptr) return DocPtr::copyOf(data, len); // no mapping left: the ordinary heap
    return fill(at, data, len, chunk_);
}

namespace {
/** Faults in the pages of the written documents' chunk ahead of the
    documents being copied there, on a thread of its own: the first write
    to each 2 MiB huge page of a chunk had the kernel clear it (and, with
    memory fragmented, compact memory to find one) on the thread that
    applies the writes, a tenth of its time in a bulk upsert. The pages are
    faulted in as if written to (MADV_POPULATE_WRITE), their bytes
    untouched, so it does not matter whether a document got there first. */
class PagesAhead
{
public:
    /** Two huge pages past the end of what is used. */
    static constexpr size_t page = size_t{2} << 20, ahead = 2 * page;

    static PagesAhead& instance()
    {
        // never destroyed: its thread may still run at the process's exit
        static auto* pages = new PagesAhead();
        return *pages;
    }

    /** The chunk's bytes [from, to) should be faulted in (the caller holds
        a reference on the chunk for it, given back once done). */
    template <typename Chunk> void ask(Chunk* chunk, size_t from, size_t to)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!started_)
            {
                std::thread([this] { run(); }).detach();
                started_ = true;
            }
            asked_.push_back(Asked{chunk->base + from, to - from, [chunk] { chunk->unref(); }});
        }
        wake_.notify_one();
    }

private:
    struct Asked
    {
        uint8_t* at;
        size_t bytes;
        std::function<void()> done;
    };
    void run()
    {
        yieldToWaker();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            wake_.wait(lock, [this] { return !asked_.empty(); });
            Asked next = std::move(asked_.front());
            asked_.pop_front();
            lock.unlock();
            ::madvise(next.at, next.bytes, MADV_POPULATE_WRITE); // refused on older systems: the writes fault them in
            next.done();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Asked> asked_;
    bool started_ = false;
};
} // namespace

DocPtr DocArena::copyOfWritten(const uint8_t* data, size_t len)
{
    const size_t need = roundUp(sizeof(DocBlock) + len);
    if (need > chunkBytes / 4) return DocPtr::copyOf(data, len);
    // never freed: a chunk in use goes with the last document in it, and
    // the arena at the process's exit would only hand its chunk back
    static auto* written = [] {
        auto* arena = new DocArena();
        arena->written_ = true;
        return arena;
    }();
    static std::mutex writing;
    uint8_t* at = nullptr;
    void* chunk = nullptr;
    {
        // only the place is taken under the lock; the block it holds keeps
        // the chunk while the bytes are copied in
        std::lock_guard<std::mutex> lock(writing);
        at = written->place(need);
        chunk = written->chunk_;
        Chunk* c = written->chunk_;
        if (at != nullptr && c->populated < std::min(chunkBytes, c->used + PagesAhead::page))
        {
            const size_t to = std::min(chunkBytes, (c->used + PagesAhead::ahead + PagesAhead::page - 1) / PagesAhead::page * PagesAhead::page);
            c->live.fetch_add(1, std::memory_order_relaxed); // kept for the faulting
            PagesAhead::instance().ask(c, c->populated, to);
            c->populated = to;
        }
    }
    if (at == nullptr) return DocPtr::copyOf(data, len);
    return fill(at, data, len, chunk);
}

} // namespace docserver

/*
 * Keeps one thread per index position and feeds it entries in runs. An entry goes from queue()
 * into the worker's gathering list, is moved by handOver() to the queue under the worker's mutex,
 * and is put into its index by work(). settle() hands over what is left, waits until the workers
 * are idle and then clears the pending bits.
 */
#include "IndexUpkeep.h"

#include "Index.h"
#include "ThreadPolicy.h"

namespace docserver {

IndexUpkeep::IndexUpkeep() = default;

IndexUpkeep::~IndexUpkeep()
{
    settle();
    for (auto& w : workers_)
    {
        if (!w) continue;
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            // Set under the mutex, or the worker could miss the wake between testing its condition
            // and going to sleep.
            w->stopping = true;
        }
        w->wake.notify_one();
        w->thread.join();
    }
}

void IndexUpkeep::add(size_t position, Index& index, int64_t rowid, const std::vector<std::string>& keys, bool sawArray)
{
    queue(position, Entry{&index, &keys, nullptr, rowid, 0, sawArray});
}

void IndexUpkeep::addText(size_t position, Index& index, int64_t rowid, uint32_t version, const TextIndex::TermScores& terms)
{
    queue(position, Entry{&index, nullptr, &terms, rowid, version, false});
}

void IndexUpkeep::queue(size_t position, const Entry& e)
{
    if (position >= workers_.size()) workers_.resize(position + 1);
    auto& w = workers_[position];
    if (!w)
    {
        w = std::make_unique<Worker>();
        // The thread keeps the Worker's own address, which stays put when workers_ is resized.
        Worker* worker = w.get();
        w->thread = std::thread([worker] { work(*worker); });
    }
    w->gathering.push_back(e);
    // position must be below maxPositions, the width of this mask.
    pending_.fetch_or(uint64_t{1} << position, std::memory_order_release);
    if (w->gathering.size() >= handOverRun) handOver(*w);
}

void IndexUpkeep::handOver(Worker& w)
{
    if (w.gathering.empty()) return;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.queue.insert(w.queue.end(), w.gathering.begin(), w.gathering.end());
    }
    w.gathering.clear();
    w.wake.notify_one();
}

void IndexUpkeep::settle()
{
    // Shared holders may settle at once, and gathering has no lock of its own.
    std::lock_guard<std::mutex> settling(settling_);
    if (pending_.load(std::memory_order_acquire) == 0) return;
    for (auto& w : workers_)
        if (w) handOver(*w);
    for (auto& w : workers_)
    {
        if (!w) continue;
        std::unique_lock<std::mutex> lock(w->mutex);
        // An empty queue is not enough: a run taken by work() is out of it while still being
        // added.
        w->idle.wait(lock, [&w] { return !w->busy && w->queue.empty(); });
    }
    pending_.store(0, std::memory_order_release);
}

void IndexUpkeep::work(Worker& w)
{
    // woken by the applying thread every run of entries: it must not be
    // preempted for that
    yieldToWaker();
    std::vector<Entry> taken;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;)
    {
        w.wake.wait(lock, [&w] { return w.stopping || !w.queue.empty(); });
        if (w.queue.empty()) return; // stopping
        taken.swap(w.queue);
        w.busy = true;
        lock.unlock();
        for (const Entry& e : taken)
        {
            if (e.terms != nullptr)
            {
                e.index->text()->addAnalyzed(e.rowid, e.version, *e.terms);
                continue;
            }
            if (e.sawArray) e.index->noteMultikey();
            e.index->add(e.rowid, *e.keys);
        }
        taken.clear();
        lock.lock();
        // A run queued meanwhile keeps busy set and is taken next, without a sleep.
        if (w.queue.empty())
        {
            w.busy = false;
            w.idle.notify_all();
        }
    }
}

} // namespace docserver

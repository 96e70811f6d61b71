#pragma once

#include "TextIndex.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace docserver {

class Index;

/** Entries of a collection's indexes put in on threads of their own, one
    for each index's place in the collection, while the thread that applies
    a large update command goes on with its next statement. Only indexes
    that the command's statements do not read are given to it (not unique,
    not a text index, not read by the statement's filter); whoever reads or
    changes them otherwise waits for settle() first, which the collection's
    lock does (see CollectionMutex). The keys queued are read where they
    are, on the index's thread, until settle() returns.

    Calls: add() with the collection's lock held alone; settle() with the
    lock held, alone or shared (several shared holders may settle at once),
    or from the destructor. */
class IndexUpkeep
{
public:
    IndexUpkeep();
    ~IndexUpkeep();
    IndexUpkeep(const IndexUpkeep&) = delete;
    IndexUpkeep& operator=(const IndexUpkeep&) = delete;

    /** The indexes whose place is below this can be kept here. */
    static constexpr size_t maxPositions = 64;

    /** Queues keys of rowid for the index at position. sawArray: an indexed
        field held an array (the index becomes multikey on its thread). */
    void add(size_t position, Index& index, int64_t rowid, const std::vector<std::string>& keys, bool sawArray);
    /** Queues the postings of rowid's terms for the text index at position. */
    void addText(size_t position, Index& index, int64_t rowid, uint32_t version, const TextIndex::TermScores& terms);
    /** Whether entries queued for an index at one of these positions (bits)
        may not be in yet. */
    bool pendingIn(uint64_t positions) const { return (pending_.load(std::memory_order_acquire) & positions) != 0; }
    bool pending() const { return pending_.load(std::memory_order_acquire) != 0; }
    /** Waits until every entry queued is in its index. */
    void settle();

private:
    struct Entry
    {
        Index* index;
        const std::vector<std::string>* keys; // or
        const TextIndex::TermScores* terms;   // for a text index
        int64_t rowid;
        uint32_t version;
        bool sawArray;
    };
    void queue(size_t position, const Entry& e);
    struct Worker
    {
        std::mutex mutex;
        std::condition_variable wake, idle;
        std::vector<Entry> queue;     // handed over, under mutex
        std::vector<Entry> gathering; // the adding thread's, handed over in runs
        bool busy = false, stopping = false;
        std::thread thread;
    };
    /** Entries are handed to an index's thread this many at a time (and at
        settle()): the thread is through a run before the next one and
        sleeps, and waking it (a system call on the applying thread) costs
        more than a few entries do. */
    static constexpr size_t handOverRun = 256;

    void handOver(Worker& w);
    static void work(Worker& w);

    std::vector<std::unique_ptr<Worker>> workers_; // by index position
    std::atomic<uint64_t> pending_{0};
    std::mutex settling_;
};

/** The collection's reader-writer lock. Taking it, shared or alone, first
    waits for the index entries left to the collection's IndexUpkeep: what
    holds the lock sees every index whole. The thread applying a large
    update command takes it with lockLeavingUpkeep(), and waits itself for
    the entries of the indexes a statement reads. */
class CollectionMutex
{
public:
    void lock()
    {
        mutex_.lock();
        settleUpkeep();
    }
    bool try_lock()
    {
        if (!mutex_.try_lock()) return false;
        settleUpkeep();
        return true;
    }
    void unlock() { mutex_.unlock(); }
    void lock_shared()
    {
        mutex_.lock_shared();
        settleUpkeep();
    }
    bool try_lock_shared()
    {
        if (!mutex_.try_lock_shared()) return false;
        settleUpkeep();
        return true;
    }
    void unlock_shared() { mutex_.unlock_shared(); }
    /** Takes the lock alone without waiting for the index upkeep. */
    void lockLeavingUpkeep() { mutex_.lock(); }
    /** Set with the lock held alone; lives as long as this. */
    void setUpkeep(IndexUpkeep* upkeep) { upkeep_ = upkeep; }

private:
    void settleUpkeep()
    {
        if (upkeep_ != nullptr && upkeep_->pending()) upkeep_->settle();
    }
    std::shared_mutex mutex_;
    IndexUpkeep* upkeep_ = nullptr;
};

} // namespace docserver

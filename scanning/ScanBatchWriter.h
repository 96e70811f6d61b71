#pragma once

#include "sound/MarlSound.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class ScanCatalogue;

/** Writes an import's records into the catalogue on a thread of its own, a
    batch at a time: the catalogue stores one batch (queue and flush) while
    the scanner reads the files of the next. At most one batch is being
    written and one collected, so memory stays bounded when the catalogue is
    the slower side.

    A writer with nothing to write takes what the scanner has collected as
    soon as that is the smallest batch, so the catalogue starts storing
    after the first few hundred files instead of after a whole batch, and
    each later batch is what was read while the one before was stored (up
    to the batch size, where the scanner waits).

    The catalogue's contract allows its queue and flush on any importer
    thread; the records handed over are not touched by the scanner again.
    While a batch is stored the writer keeps a second reference to each
    record's tree, so the catalogue letting go of its records at the end of
    the flush frees nothing; the trees are freed on a thread of their own
    while the next batch is stored, not while the store waits for it.
    A batch whose flush fails stays in the catalogue's queue, so the
    scanner's own last flush (after finish()) still decides the outcome. */
class ScanBatchWriter
{
public:
    explicit ScanBatchWriter (ScanCatalogue& catalogue, int batchSize = 2000, int smallestBatch = 250);
    ~ScanBatchWriter();

    /** Scanner thread: takes the record; hands over a full batch (waiting
        while the previous one is still being written). */
    void add (MarlSound sound);

    /** Waits until the batch being written is stored, then queues what is
        left in the catalogue without flushing it (the caller's final flush
        does); true when every batch's flush succeeded. */
    bool finish();

private:
    void handOver();
    void run();

    ScanCatalogue& catalogue;
    const size_t batchSize, smallestBatch;
    std::vector<MarlSound> collecting, writing;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false, allFlushed = true;
    /** Nothing is being written (writing is empty); read without the lock
        by the scanner thread to hand over early. */
    std::atomic<bool> writerIdle { true };
    std::thread writer;
    /** The trees of the batch stored last, being freed (writer thread;
        waited for by the next batch's and by the destructor). */
    std::future<void> freed;
};

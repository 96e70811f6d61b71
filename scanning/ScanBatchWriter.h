#pragma once

#include "sound/MarlSound.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class ScanCatalogue;

/** Writes an import's records into the catalogue on a thread of its own, a
    batch at a time: the catalogue stores one batch (queue and flush) while
    the scanner reads the files of the next. At most one batch is being
    written and one collected, so memory stays bounded when the catalogue is
    the slower side.

    The catalogue's contract allows its queue and flush on any importer
    thread; the records handed over are not touched by the scanner again.
    A batch whose flush fails stays in the catalogue's queue, so the
    scanner's own last flush (after finish()) still decides the outcome. */
class ScanBatchWriter
{
public:
    explicit ScanBatchWriter (ScanCatalogue& catalogue, int batchSize = 2000);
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
    const size_t batchSize;
    std::vector<MarlSound> collecting, writing;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false, allFlushed = true;
    std::thread writer;
};

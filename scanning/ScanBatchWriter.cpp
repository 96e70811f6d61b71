#include "ScanBatchWriter.h"

#include "FreeBeside.h"
#include "ScanCatalogue.h"

ScanBatchWriter::ScanBatchWriter (ScanCatalogue& c, int size, int smallest)
    : catalogue (c), batchSize ((size_t) juce::jmax (1, size)), smallestBatch ((size_t) juce::jlimit (1, juce::jmax (1, size), smallest))
{
    collecting.reserve (batchSize);
    writer = std::thread ([this] { run(); });
}

ScanBatchWriter::~ScanBatchWriter()
{
    finish();
}

void ScanBatchWriter::add (MarlSound sound)
{
    collecting.push_back (std::move (sound));
    if (collecting.size() >= batchSize || (collecting.size() >= smallestBatch && writerIdle.load (std::memory_order_acquire)))
        handOver();
}

void ScanBatchWriter::handOver()
{
    std::unique_lock<std::mutex> l (lock);
    changed.wait (l, [this] { return writing.empty(); });
    writing.swap (collecting);
    writerIdle.store (false, std::memory_order_release);
    changed.notify_all();
}

bool ScanBatchWriter::finish()
{
    if (! writer.joinable())
        return allFlushed;
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return writing.empty(); });
        stopping = true;
        changed.notify_all();
    }
    writer.join();
    // the last, partial batch joins the catalogue's queue for the caller's
    // own final flush
    catalogue.addQueuedSounds (collecting);
    collecting.clear();
    return allFlushed;
}

void ScanBatchWriter::run()
{
    std::unique_lock<std::mutex> l (lock);
    for (;;)
    {
        changed.wait (l, [this] { return stopping || ! writing.empty(); });
        if (writing.empty())
            return;
        // the scanner collects the next batch meanwhile; it only waits for
        // this one when that one is full
        l.unlock();
        // Freeing a batch's trees (about 5 us a record) would otherwise fall
        // between the batch's last write and the next batch's first, with the
        // store idle: the flush lets go of its records, these references
        // keep the trees, and they are freed beside the next batch's writes.
        std::vector<juce::ValueTree> trees;
        trees.reserve (writing.size());
        for (auto& sound : writing)
            trees.push_back (sound.getMetadataTree());
        // the records are the writer's own: moved into the catalogue's queue
        catalogue.addQueuedSounds (writing);
        const bool flushed = catalogue.flushToMongo (catalogue.getCurrentDatabaseName());
        freed = freeBeside (std::move (trees));
        l.lock();
        allFlushed = allFlushed && flushed;
        writing.clear();
        writerIdle.store (true, std::memory_order_release);
        changed.notify_all();
    }
}

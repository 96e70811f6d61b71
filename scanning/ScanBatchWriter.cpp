#include "ScanBatchWriter.h"

#include "ScanCatalogue.h"

ScanBatchWriter::ScanBatchWriter (ScanCatalogue& c, int size)
    : catalogue (c), batchSize ((size_t) juce::jmax (1, size))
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
    if (collecting.size() >= batchSize)
        handOver();
}

void ScanBatchWriter::handOver()
{
    std::unique_lock<std::mutex> l (lock);
    changed.wait (l, [this] { return writing.empty(); });
    writing.swap (collecting);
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
    for (auto& sound : collecting)
        catalogue.addQueuedSound (sound);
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
        for (auto& sound : writing)
            catalogue.addQueuedSound (sound);
        const bool flushed = catalogue.flushToMongo (catalogue.getCurrentDatabaseName());
        l.lock();
        allFlushed = allFlushed && flushed;
        writing.clear();
        changed.notify_all();
    }
}

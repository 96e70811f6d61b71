#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

class MarlDatabase;
class MarlSearchManager;

/** Progress and cancel requests of a batch operation. */
class BatchThreadDelegate
{
public:
    virtual ~BatchThreadDelegate() = default;
    virtual void batchProgressChanged (int processedItems) {}
    virtual bool wantsToCancel() const { return false; }
};

/** The one batch-operation thread of the database object, "MarlBatchThread".
    The database object stores the operation's parameters here and starts it;
    the operations themselves (relink, remove, metadata write-back, artwork)
    belong to the database maintenance and run in run(). Until they are built
    the thread only reports that it processed nothing. */
class BatchThread : public juce::Thread
{
public:
    BatchThread() : juce::Thread ("MarlBatchThread") {}
    ~BatchThread() override { stopThread (4000); }

    void run() override
    {
        if (delegate != nullptr && ! threadShouldExit())
            delegate->batchProgressChanged (processedItems.load());
    }

    MarlDatabase* database = nullptr;
    MarlSearchManager* searchManager = nullptr;
    juce::SparseSet<int> rows;
    int operation = 0;
    juce::String text;
    BatchThreadDelegate* delegate = nullptr;
    std::atomic<int> processedItems { 0 };

    /** The operations' two progress messages; the database object repeats
        them on firstBatchBroadcaster and secondBatchBroadcaster. */
    juce::ChangeBroadcaster firstChangeBroadcaster;
    juce::ChangeBroadcaster secondChangeBroadcaster;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchThread)
};

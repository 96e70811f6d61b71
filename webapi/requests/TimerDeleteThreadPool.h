#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class TimerDeleteThreadPool;

/** Shared by a pool and its jobs: tells a reply posted to the message
    thread whether the pool that owns its job still exists. */
struct TimerDeletePoolLife
{
    TimerDeleteThreadPool* pool = nullptr;
};

/** The base of every job run on a TimerDeleteThreadPool, which owns it and
    deletes it once `finished` is set. */
class TimerDeleteThreadJobBase : public juce::ThreadPoolJob
{
public:
    TimerDeleteThreadJobBase();

    std::atomic<bool> finished { false };
    std::atomic<bool> resultDelivered { false };

    /** Set by the pool when the job is handed to it. */
    std::weak_ptr<TimerDeletePoolLife> poolLife;

    /** Runs `delivery` on the message thread unless the owning pool has gone
        by then (its jobs, and their callbacks, went with it). Until it has
        run, the pool keeps the job even when it is finished: a delivery
        posted behind one that finished the job still finds it. */
    void postToMessageThread (std::function<void()> delivery);

    /** Deliveries posted and not run yet. */
    int getNumPendingDeliveries() const noexcept { return pendingDeliveries.load(); }

private:
    std::atomic<int> pendingDeliveries { 0 };
};

/** Runs request jobs on its own threads and deletes them on a 500 ms
    timer once their results have been delivered (finished, and nothing they
    posted still waiting to run). Message thread only. */
class TimerDeleteThreadPool : private juce::Timer
{
public:
    explicit TimerDeleteThreadPool (int numThreads);
    ~TimerDeleteThreadPool() override;

    void addTimerDeleteJob (TimerDeleteThreadJobBase* job);
    void runJobAgain (TimerDeleteThreadJobBase* job);

    /** Takes a job out of the thread pool without interrupting it; a job that
        had not started never runs, and is deleted at once unless a delivery
        it posted is still to run. Otherwise the job stays listed and is
        deleted when it is finished or with the pool. */
    bool withdrawJob (TimerDeleteThreadJobBase* job);

    void deleteCompletedJobs();

    /** How many jobs this object still owns (for tests and diagnostics). */
    int getNumListedJobs() const { return jobs.size(); }

    juce::ThreadPool& getThreadPool() { return pool; }

private:
    void timerCallback() override;

    juce::ThreadPool pool;
    juce::Array<TimerDeleteThreadJobBase*> jobs;
    std::shared_ptr<TimerDeletePoolLife> life;

    JUCE_DECLARE_NON_COPYABLE (TimerDeleteThreadPool)
};

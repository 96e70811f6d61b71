#include "TimerDeleteThreadPool.h"

#include "MarlLogger.h"

TimerDeleteThreadJobBase::TimerDeleteThreadJobBase() : juce::ThreadPoolJob ("TimerDeleteThreadJob") {}

void TimerDeleteThreadJobBase::postToMessageThread (std::function<void()> delivery)
{
    ++pendingDeliveries;
    juce::MessageManager::callAsync ([this, weakLife = poolLife, delivery = std::move (delivery)] {
        // While the pool exists, so does the job: it is not deleted with a
        // delivery pending. A pool that has gone took the job with it.
        if (auto alive = weakLife.lock(); alive != nullptr && alive->pool != nullptr)
        {
            delivery();
            // The delivery may have deleted the pool (and the job with it).
            if (alive->pool != nullptr)
                --pendingDeliveries;
        }
    });
}

TimerDeleteThreadPool::TimerDeleteThreadPool (int numThreads)
    : pool (numThreads), life (std::make_shared<TimerDeletePoolLife>())
{
    life->pool = this;
    startTimer (500);
}

TimerDeleteThreadPool::~TimerDeleteThreadPool()
{
    stopTimer();
    // From here on, replies that were posted but have not run are dropped:
    // their jobs are deleted below.
    life->pool = nullptr;

    // Every job is told to stop (a request job cancels its stream then, a
    // search ends at its next step) and the running ones are waited for until
    // they have ended, however long that takes on a loaded machine. A job is
    // freed only once its thread has let go of it: cutting the wait short
    // left such a job behind, and the thread pool's own destructor would then
    // kill its thread in the middle of the run.
    pool.removeAllJobs (true, -1);

    // What is left either never ran (removed while queued) or ran and posted
    // a reply that will now be dropped.
    for (auto* job : jobs)
        delete job;
    jobs.clear();
}

void TimerDeleteThreadPool::addTimerDeleteJob (TimerDeleteThreadJobBase* job)
{
    if (job == nullptr)
    {
        MarlLogger::getInstance().logWarning ("addTimerDeleteJob:", "Attempted to start null job");
        return;
    }
    job->resultDelivered = false;
    job->poolLife = life;
    jobs.add (job);
    pool.addJob (job, false);
}

void TimerDeleteThreadPool::runJobAgain (TimerDeleteThreadJobBase* job)
{
    if (job == nullptr)
    {
        MarlLogger::getInstance().logWarning ("runJobAgain:", "Attempted to re-run null url job");
        return;
    }
    // A job whose run has delivered its result can still be listed for a
    // moment while its pool thread lets go of it: wait for that instead of
    // losing the new run.
    if (pool.contains (job) && ! (job->resultDelivered && pool.waitForJobToFinish (job, 2000)))
        return;
    job->resultDelivered = false;
    job->poolLife = life;
    if (! jobs.contains (job))
        jobs.add (job);
    pool.addJob (job, false);
}

bool TimerDeleteThreadPool::withdrawJob (TimerDeleteThreadJobBase* job)
{
    if (job == nullptr || ! jobs.contains (job))
        return false;
    const bool wasQueued = pool.contains (job) && ! pool.isJobRunning (job);
    pool.removeJob (job, false, 0);
    if (wasQueued && ! pool.contains (job) && job->getNumPendingDeliveries() == 0)
    {
        jobs.removeFirstMatchingValue (job);
        delete job;
    }
    return true;
}

void TimerDeleteThreadPool::deleteCompletedJobs()
{
    juce::Array<TimerDeleteThreadJobBase*> done;
    for (int i = jobs.size(); --i >= 0;)
    {
        auto* job = jobs.getUnchecked (i);
        if (pool.isJobRunning (job) || pool.contains (job) || job->getNumPendingDeliveries() > 0)
            continue;
        if (job->finished)
        {
            jobs.remove (i);
            done.add (job);
        }
    }
    for (auto* job : done)
        delete job;
}

void TimerDeleteThreadPool::timerCallback()
{
    deleteCompletedJobs();
}

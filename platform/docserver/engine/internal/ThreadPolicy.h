#pragma once

#include <pthread.h>
#include <sched.h>

namespace docserver {

/** Marks the calling thread as one that works for another (the storage's
    writer and checkpointer, the arena's page-ahead thread): woken, it no
    longer preempts the thread that woke it (SCHED_BATCH), but waits for that
    one's time slice to end or for another core. The writer is woken every
    few writes by the thread applying a large command and preempted it each
    time on that thread's own core. Its share of the cores is that of any
    other thread. Where the system refuses, nothing changes. */
inline void yieldToWaker()
{
    sched_param param{};
    param.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param);
}

} // namespace docserver

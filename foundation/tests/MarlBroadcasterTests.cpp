/*
 * Checks how MarlBroadcaster registers listeners and delivers events, above all when the list
 * changes during a delivery. Worker fires through forEachMarlListener, each Recorder appends its
 * id to a shared log, and the tests compare that log with the expected order. The onEvent hook
 * lets a Recorder remove a listener or throw in the middle of a delivery.
 */
#include "MarlBroadcaster.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{
class TestEventListener : public MarlListener
{
public:
    virtual void somethingHappened (MarlBroadcaster* source, int value) = 0;
};

class Recorder : public TestEventListener
{
public:
    explicit Recorder (std::vector<int>& logToUse, int idToUse) : log (logToUse), id (idToUse) {}

    void somethingHappened (MarlBroadcaster* source, int) override
    {
        // Logged before the hook runs, so a listener that removes itself or throws still leaves
        // its id.
        log.push_back (id);
        if (onEvent)
            onEvent (source);
    }

    std::vector<int>& log;
    int id;
    std::function<void (MarlBroadcaster*)> onEvent;
};

// Can be registered but is no TestEventListener, so a typed delivery has to pass over it.
class OtherListener : public MarlListener
{
};

class Worker : public MarlBroadcaster
{
public:
    void fire (int value)
    {
        forEachMarlListener<TestEventListener> ([&] (TestEventListener& l) { l.somethingHappened (this, value); });
    }
};
} // namespace

TEST (MarlBroadcaster, AddsEachListenerOnceInOrder)
{
    std::vector<int> log;
    Recorder a (log, 1), b (log, 2);
    Worker worker;
    worker.addMarlListener (&a);
    worker.addMarlListener (&b);
    // The repeated add must neither lengthen the list nor move a behind b, which would log 2, 1.
    worker.addMarlListener (&a);
    ASSERT_EQ (worker.getMarlListeners().size(), 2u);

    worker.fire (0);
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
}

TEST (MarlBroadcaster, WorksWithoutListenersAndSkipsOtherInterfaces)
{
    Worker worker;
    worker.fire (1);

    std::vector<int> log;
    OtherListener other;
    Recorder a (log, 1);
    worker.addMarlListener (&other);
    worker.addMarlListener (&a);
    worker.fire (2);
    EXPECT_EQ (log, (std::vector<int> { 1 }));
}

TEST (MarlBroadcaster, RemovingKeepsTheOthersInOrder)
{
    std::vector<int> log;
    Recorder a (log, 1), b (log, 2), c (log, 3), stranger (log, 9);
    Worker worker;
    for (auto* r : { &a, &b, &c })
        worker.addMarlListener (r);

    // Removing a listener that was not added leaves the list as it is.
    worker.removeMarlListener (&stranger);
    EXPECT_EQ (worker.getMarlListeners().size(), 3u);

    worker.removeMarlListener (&b);
    worker.fire (0);
    EXPECT_EQ (log, (std::vector<int> { 1, 3 }));
    EXPECT_FALSE (worker.hasMarlListener (&b));
}

TEST (MarlBroadcaster, ListenerRemovingItselfDuringDelivery)
{
    std::vector<int> log;
    Recorder a (log, 1), b (log, 2), c (log, 3);
    Worker worker;
    for (auto* r : { &a, &b, &c })
        worker.addMarlListener (r);

    // The list shrinks while it is being walked: with a plain index, c would move into b's slot
    // and be skipped.
    b.onEvent = [&] (MarlBroadcaster* source) { source->removeMarlListener (&b); };
    worker.fire (0);
    EXPECT_EQ (log, (std::vector<int> { 1, 2, 3 })) << "every other listener still hears the event once";

    log.clear();
    worker.fire (1);
    EXPECT_EQ (log, (std::vector<int> { 1, 3 })) << "the removed one hears no later events";
}

TEST (MarlBroadcaster, ListenerRemovedByAnEarlierOneIsSkipped)
{
    std::vector<int> log;
    Recorder a (log, 1), b (log, 2);
    Worker worker;
    worker.addMarlListener (&a);
    worker.addMarlListener (&b);

    // Walking a copy of the list would not be enough here: unless b is checked again before its
    // turn, the log would read 1, 2.
    a.onEvent = [&] (MarlBroadcaster* source) { source->removeMarlListener (&b); };
    worker.fire (0);
    EXPECT_EQ (log, (std::vector<int> { 1 }));
}

TEST (MarlBroadcaster, ThrowingListenerCanBeIsolatedByTheDeliveringWorker)
{
    // Sign-in delivery catches what a listener throws, so the later
    // listeners still hear the event.
    std::vector<int> log;
    Recorder a (log, 1), b (log, 2);
    a.onEvent = [] (MarlBroadcaster*) { throw std::runtime_error ("listener failure"); };

    Worker worker;
    worker.addMarlListener (&a);
    worker.addMarlListener (&b);
    // The catch sits inside the callback, so the exception does not unwind the delivery loop;
    // placed around the whole call, it would leave b without the event.
    worker.forEachMarlListener<TestEventListener> ([&] (TestEventListener& l) {
        try
        {
            l.somethingHappened (&worker, 0);
        }
        catch (...)
        {
        }
    });
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
}

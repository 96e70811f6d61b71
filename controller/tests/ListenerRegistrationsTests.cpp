/*
 * Checks a set that pairs each registration with its removal. Adding registers at once, and the
 * removals run in reverse order when the set is cleared or destroyed. Messages are sent
 * synchronously, so the counter can be read directly after each one.
 */
#include "ListenerRegistrations.h"

#include <gtest/gtest.h>

namespace
{
struct Counter : juce::ChangeListener
{
    int heard = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
};
} // namespace

TEST (ListenerRegistrations, EveryAddIsRemovedWhenTheSetGoesTheLastFirst)
{
    // Declared outside the inner scope because the removals still use them when the set is
    // destroyed.
    juce::ChangeBroadcaster first, second;
    Counter counter;
    std::vector<juce::String> order;
    {
        ListenerRegistrations registrations;
        registrations.changes (first, &counter);
        registrations.changes (second, &counter);
        registrations.add ([&] { order.push_back ("added"); }, [&] { order.push_back ("one"); });
        registrations.onClear ([&] { order.push_back ("two"); });
        // Each of the four calls counts as one entry, including onClear, which has a removal but
        // nothing to run at once.
        EXPECT_EQ (registrations.size(), 4u);

        first.sendSynchronousChangeMessage();
        second.sendSynchronousChangeMessage();
        EXPECT_EQ (counter.heard, 2);
    }
    first.sendSynchronousChangeMessage();
    second.sendSynchronousChangeMessage();
    EXPECT_EQ (counter.heard, 2);
    EXPECT_EQ (order, (std::vector<juce::String> { "added", "two", "one" }));
}

TEST (ListenerRegistrations, ClearRemovesOnceAndTheSetCanBeFilledAgain)
{
    juce::ChangeBroadcaster broadcaster;
    Counter counter;
    int removes = 0;
    // Declared last and so destroyed first, while the broadcaster and counter that its last
    // registration refers to are still alive.
    ListenerRegistrations registrations;
    registrations.changes (broadcaster, &counter);
    registrations.onClear ([&] { ++removes; });
    registrations.clear();
    // The first clear emptied the set, so this one finds nothing to remove.
    registrations.clear();
    EXPECT_EQ (removes, 1);
    broadcaster.sendSynchronousChangeMessage();
    EXPECT_EQ (counter.heard, 0);

    registrations.changes (broadcaster, &counter);
    broadcaster.sendSynchronousChangeMessage();
    EXPECT_EQ (counter.heard, 1);
}

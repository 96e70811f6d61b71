#include "StartupSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
/** A start-up driven by the sequence with a database whose state the test
    sets; searchInit waits for bits 1 and 2 as the controller's does. */
struct Harness
{
    int databaseState = 0;
    int advances = 0, completions = 0, failures = 0, timerStops = 0, readySteps = 0;
    /** Each database step moves the state on by one. */
    bool moving = false;
    double clock = 0.0;
    StartupSequence sequence { makeHooks() };

    StartupSequence::Hooks makeHooks()
    {
        StartupSequence::Hooks hooks;
        hooks.databaseState = [this] { return databaseState; };
        hooks.advanceDatabase = [this] {
            ++advances;
            if (moving && databaseState < StartupSequence::databaseReady)
                ++databaseState;
        };
        hooks.serverVersion = [this] {
            ++readySteps;
            return juce::String ("mongod: test");
        };
        hooks.databaseProgress = [this] { return (juce::int64) databaseState; };
        hooks.now = [this] { return clock; };
        hooks.searchInit = [this] {
            return sequence.hasFlag (StartupSequence::signedInBit) && sequence.hasFlag (StartupSequence::databaseLoadedBit);
        };
        hooks.onComplete = [this] { ++completions; };
        hooks.onFailure = [this] { ++failures; };
        hooks.stopTimer = [this] { ++timerStops; };
        return hooks;
    }

    /** The start-up timer's ticks from the clock's time up to `until`. */
    void runUntil (double until)
    {
        for (; nextTick <= until; nextTick += StartupSequence::tickPeriodMs)
        {
            clock = nextTick;
            sequence.tick();
        }
    }
    double nextTick = 0.0;

    /** S sign-in, D database ready, P splash shown, R a block of results;
        every event is followed by one step. */
    void apply (char event)
    {
        switch (event)
        {
            case 'S': sequence.userSignedIn(); break;
            case 'D': databaseState = StartupSequence::databaseReady; break;
            case 'P': sequence.splashShowing = true; break;
            case 'R': sequence.resultsArrived(); break;
            default: break;
        }
        sequence.step();
    }
};
} // namespace

TEST (StartupSequence, CompletesOnceInEveryOrderWhereResultsFollowTheDatabaseAndTheSplash)
{
    std::string order = "DPRS";
    std::sort (order.begin(), order.end());
    int orders = 0;
    do
    {
        Harness h;
        for (char e : order)
            h.apply (e);
        // Later ticks change nothing once the outcome is known.
        h.sequence.step();
        h.sequence.step();

        const bool resultsCount = order.find ('R') > order.find ('D') && order.find ('R') > order.find ('P');
        SCOPED_TRACE (order);
        EXPECT_EQ (h.completions, resultsCount ? 1 : 0);
        EXPECT_EQ (h.sequence.hasFlag (StartupSequence::firstResultsBit), resultsCount);
        EXPECT_TRUE (h.sequence.hasFlag (StartupSequence::signedInBit));
        EXPECT_TRUE (h.sequence.hasFlag (StartupSequence::databaseLoadedBit));
        EXPECT_EQ (h.sequence.isComplete(), resultsCount);
        EXPECT_EQ (h.timerStops, resultsCount ? 1 : 0);
        // Completion takes the splash down; otherwise it stays up.
        EXPECT_EQ (h.sequence.splashShowing, ! resultsCount);
        EXPECT_EQ (h.failures, 0);
        ++orders;
    } while (std::next_permutation (order.begin(), order.end()));
    EXPECT_EQ (orders, 24);
}

TEST (StartupSequence, LaterResultsCompleteAStartUpThatWaitedForThem)
{
    Harness h;
    for (char e : std::string ("RSDP"))
        h.apply (e);
    ASSERT_EQ (h.completions, 0);
    h.apply ('R');
    EXPECT_EQ (h.completions, 1);
}

TEST (StartupSequence, DatabaseStepsRunUntilReadyAndNothingElseHappensWithoutSignIn)
{
    Harness h;
    h.sequence.splashShowing = true;
    for (int i = 0; i < 5; ++i)
        h.sequence.step();
    EXPECT_EQ (h.advances, 5);
    EXPECT_EQ (h.sequence.getFlags(), 0u);

    h.databaseState = StartupSequence::databaseReady;
    for (int i = 0; i < 5; ++i)
    {
        h.sequence.resultsArrived();
        h.sequence.step();
    }
    EXPECT_EQ (h.advances, 5);
    EXPECT_EQ (h.sequence.getFlags(), (juce::uint64) (StartupSequence::databaseLoadedBit | StartupSequence::firstResultsBit));
    EXPECT_EQ (h.completions, 0);
    EXPECT_TRUE (h.sequence.isRunning());
}

TEST (StartupSequence, AFailedDatabaseEndsTheSequenceOnceEvenAfterSignIn)
{
    Harness h;
    h.apply ('S');
    h.apply ('P');
    h.databaseState = StartupSequence::databaseFailed;
    h.sequence.step();
    h.sequence.step();
    h.apply ('R');

    EXPECT_EQ (h.failures, 1);
    EXPECT_EQ (h.timerStops, 1);
    EXPECT_EQ (h.completions, 0);
    EXPECT_TRUE (h.sequence.hasFailed());
    EXPECT_FALSE (h.sequence.isRunning());
    // The splash is left up: the failure dialog sits over it.
    EXPECT_TRUE (h.sequence.splashShowing);
}

TEST (StartupSequence, StepsFollowAtOnceWhileTheyMoveOnAndKeepTheirPaceWhileNothingMoves)
{
    Harness h;
    h.moving = true;
    // Six database steps (states 0 to 5 and on to ready) on six ticks in a
    // row; the first tick steps at once.
    h.runUntil (50);
    EXPECT_EQ (h.advances, 6);
    EXPECT_EQ (h.databaseState, StartupSequence::databaseReady);
    EXPECT_EQ (h.readySteps, 0);

    // Ready: the step that sets the loaded bit is followed by one more;
    // then, with nobody signed in, a step every interval (at 570 and 1070).
    h.runUntil (1100);
    EXPECT_TRUE (h.sequence.hasFlag (StartupSequence::databaseLoadedBit));
    EXPECT_EQ (h.readySteps, 4);
    EXPECT_EQ (h.advances, 6);

    // Sign-in, the splash and the results are each taken on the next tick.
    h.sequence.userSignedIn();
    h.runUntil (1110);
    EXPECT_EQ (h.readySteps, 5);
    h.sequence.splashShowing = true;
    h.runUntil (1120);
    EXPECT_EQ (h.readySteps, 6);
    h.runUntil (1300);
    EXPECT_EQ (h.readySteps, 6);
    h.sequence.resultsArrived();
    h.runUntil (1310);
    EXPECT_EQ (h.completions, 1);
    EXPECT_EQ (h.timerStops, 1);
    h.runUntil (3000);
    EXPECT_EQ (h.readySteps, 7);
}

TEST (StartupSequence, AWaitingDatabaseIsSteppedEveryIntervalAndAtOnceWhenItMovesOnItsOwn)
{
    Harness h;
    h.runUntil (1000);
    EXPECT_EQ (h.advances, 3); // at 0, 500 and 1000

    // The launch check's callback moves the state between two steps.
    h.databaseState = 2;
    h.runUntil (1010);
    EXPECT_EQ (h.advances, 4);
    h.runUntil (1500);
    EXPECT_EQ (h.advances, 4);
    h.runUntil (1510);
    EXPECT_EQ (h.advances, 5);

    // A failure is taken on the next tick, once.
    h.databaseState = StartupSequence::databaseFailed;
    h.runUntil (2000);
    EXPECT_EQ (h.failures, 1);
    EXPECT_EQ (h.timerStops, 1);
    EXPECT_EQ (h.advances, 5);
}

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
    int advances = 0, completions = 0, failures = 0, timerStops = 0;
    StartupSequence sequence { makeHooks() };

    StartupSequence::Hooks makeHooks()
    {
        StartupSequence::Hooks hooks;
        hooks.databaseState = [this] { return databaseState; };
        hooks.advanceDatabase = [this] { ++advances; };
        hooks.serverVersion = [] { return juce::String ("mongod: test"); };
        hooks.searchInit = [this] {
            return sequence.hasFlag (StartupSequence::signedInBit) && sequence.hasFlag (StartupSequence::databaseLoadedBit);
        };
        hooks.onComplete = [this] { ++completions; };
        hooks.onFailure = [this] { ++failures; };
        hooks.stopTimer = [this] { ++timerStops; };
        return hooks;
    }

    /** S sign-in, D database ready, P splash shown, R a block of results;
        every event is followed by one tick. */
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
        sequence.tick();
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
        h.sequence.tick();
        h.sequence.tick();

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
        h.sequence.tick();
    EXPECT_EQ (h.advances, 5);
    EXPECT_EQ (h.sequence.getFlags(), 0u);

    h.databaseState = StartupSequence::databaseReady;
    for (int i = 0; i < 5; ++i)
    {
        h.sequence.resultsArrived();
        h.sequence.tick();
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
    h.sequence.tick();
    h.sequence.tick();
    h.apply ('R');

    EXPECT_EQ (h.failures, 1);
    EXPECT_EQ (h.timerStops, 1);
    EXPECT_EQ (h.completions, 0);
    EXPECT_TRUE (h.sequence.hasFailed());
    EXPECT_FALSE (h.sequence.isRunning());
    // The splash is left up: the failure dialog sits over it.
    EXPECT_TRUE (h.sequence.splashShowing);
}

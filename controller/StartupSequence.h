#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The start-up gate of the application controller, driven by its start-up
    timer. Each step moves the database start-up one step; once a user is
    signed in (bit 1), the database is loaded (bit 2) and the first results
    arrived while the splash showed (bit 4), start-up completes once. A
    database that failed to start ends the sequence with the failure path.
    Bits are only ever set.

    Steps come every stepIntervalMs while nothing moves, and at once (on the
    next tick) when something the steps look at has changed since the last
    step began: the step itself made progress, or the database, the sign-in,
    the splash or the results moved on in between. So a start-up whose steps
    succeed never waits out an interval, while retries (a server that does
    not answer yet, a sign-in still missing) keep the interval's pace.
    Message thread only. */
class StartupSequence
{
public:
    enum Bit : juce::uint64
    {
        signedInBit = 1,
        databaseLoadedBit = 2,
        firstResultsBit = 4,
        allBits = 7
    };

    /** Database start-up states that end the ticking. */
    static constexpr int databaseReady = 6;
    static constexpr int databaseFailed = 7;

    struct Hooks
    {
        /** The database's start-up state. */
        std::function<int()> databaseState = [] { return 0; };
        /** Begins the database start-up, or moves it one step. */
        std::function<void()> advanceDatabase = [] {};
        /** "mongod: " and the server version. */
        std::function<juce::String()> serverVersion = [] { return juce::String(); };
        /** Sets up the search sources; false while it still waits. */
        std::function<bool()> searchInit = [] { return false; };
        /** Completion: runs once, after the timer has been stopped. */
        std::function<void()> onComplete = [] {};
        /** The database could not start: runs once. */
        std::function<void()> onFailure = [] {};
        /** Stops the start-up timer. */
        std::function<void()> stopTimer = [] {};
        /** Changes whenever the database's start-up has moved on: its
            state, whether it has begun, its migration's progress. */
        std::function<juce::int64()> databaseProgress = [] { return (juce::int64) 0; };
        /** Milliseconds on a steady clock. */
        std::function<double()> now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    };

    /** The pace of steps while nothing moves. */
    static constexpr double stepIntervalMs = 500.0;
    /** The period of the start-up timer, which looks for movement. */
    static constexpr int tickPeriodMs = 10;

    explicit StartupSequence (Hooks hooksToUse) : hooks (std::move (hooksToUse)) {}

    /** One tick of the start-up timer: runs a step when one is due (the
        first tick always runs one). */
    void tick();
    /** One start-up step, due or not. */
    void step();

    /** After a failure the user dealt with (a refused catalogue folder
        replaced): the steps run again from the database's start-up. */
    void restartAfterFailure()
    {
        failed = false;
        stepped = false;
    }

    /** A user signed in (status 3). */
    void userSignedIn() { flags |= signedInBit; }
    /** A block of results arrived: counts only once the database is
        loaded and while the splash shows. */
    void resultsArrived();

    juce::uint64 getFlags() const noexcept { return flags; }
    bool hasFlag (Bit bit) const noexcept { return (flags & bit) != 0; }
    bool isComplete() const noexcept { return complete; }
    bool hasFailed() const noexcept { return failed; }
    bool isRunning() const noexcept { return ! complete && ! failed; }

    /** Set by the splash; cleared by completion. */
    bool splashShowing = false;

private:
    /** What the steps look at, in one value. */
    juce::int64 progressSignature() const;

    Hooks hooks;
    juce::uint64 flags = 0;
    bool complete = false;
    bool failed = false;
    bool stepped = false;
    juce::int64 signatureAtLastStep = 0;
    double lastStepMs = 0.0;
};

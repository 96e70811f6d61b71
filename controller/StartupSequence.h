#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The start-up gate of the application controller, driven by its 500 ms
    start-up timer. Each tick moves the database start-up one step; once a
    user is signed in (bit 1), the database is loaded (bit 2) and the first
    results arrived while the splash showed (bit 4), start-up completes once.
    A database that failed to start ends the sequence with the failure path.
    Bits are only ever set. Message thread only. */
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
    };

    explicit StartupSequence (Hooks hooksToUse) : hooks (std::move (hooksToUse)) {}

    /** One tick of the start-up timer. */
    void tick();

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
    Hooks hooks;
    juce::uint64 flags = 0;
    bool complete = false;
    bool failed = false;
};

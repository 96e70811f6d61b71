/*
 * Decides on each timer tick whether a step is due, then runs it: the database is moved on until
 * it is ready, then search is set up and the flags are checked. Completion or failure ends the
 * run, after which ticks do nothing.
 */
#include "StartupSequence.h"

#include "MarlLogger.h"

namespace
{
const juce::String source ("MarlComponent::timerCallback:");
}

void StartupSequence::resultsArrived()
{
    if (hasFlag (databaseLoadedBit) && splashShowing)
        flags |= firstResultsBit;
}

// The flags fill bits 1 to 3 and the splash bit 0: flags 3 with the splash showing and progress 0
// give 3 * 2 + 1 = 7.
juce::int64 StartupSequence::progressSignature() const
{
    // The database's progress above the gate's three bits and the splash.
    return (hooks.databaseProgress() << 4) | (juce::int64) (flags & allBits) << 1 | (splashShowing ? 1 : 0);
}

void StartupSequence::tick()
{
    if (! isRunning())
        return;

    const auto signature = progressSignature();
    const double now = hooks.now();
    if (stepped && signature == signatureAtLastStep && now - lastStepMs < stepIntervalMs)
        return;

    // Recorded before the step runs, so progress made by the step itself changes the next tick's
    // signature and skips the wait.
    stepped = true;
    signatureAtLastStep = signature;
    lastStepMs = now;
    step();
}

void StartupSequence::step()
{
    if (! isRunning())
        return;

    auto& log = MarlLogger::getInstance();
    const int state = hooks.databaseState();

    if (state == databaseFailed)
    {
        failed = true;
        hooks.stopTimer();
        log.logError (source, "Quitting Harkwell after failing to launch database.");
        hooks.onFailure();
        return;
    }

    if (state != databaseReady)
    {
        hooks.advanceDatabase();
        return;
    }

    log.logVerbose (source, "Database Loaded! Mongod version: " + hooks.serverVersion());
    flags |= databaseLoadedBit;

    if (! hooks.searchInit() || ! splashShowing || flags != allBits)
        return;

    complete = true;
    hooks.stopTimer();
    splashShowing = false;
    log.logVerbose (source, "All Startup Dependencies Loaded...");
    hooks.onComplete();
}

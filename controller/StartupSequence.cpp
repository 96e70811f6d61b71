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

void StartupSequence::tick()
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

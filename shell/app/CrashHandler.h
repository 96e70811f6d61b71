#pragma once

#include <juce_core/juce_core.h>

/** The program's crash handler, registered with the framework, which calls it
    inside the signal handler of SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and
    SIGSYS and then kills the process with SIGKILL.

    Inside a signal handler nothing may allocate or lock, so everything is
    prepared by install(): the log file is opened for appending, backtrace()
    is warmed up (its first call loads libgcc), a pipe is made through which
    the symbolised frames are turned into CR LF lines in a static buffer. The
    handler writes one error line (the frames as its source, an empty message)
    with write(2) only, when the log level lets error lines through. */
namespace CrashHandler
{
/** Prepares the handler for `logFile` and registers it with the framework. */
void install (const juce::File& logFile);

/** The handler itself (exposed for the framework's registration). */
void handleCrash (void*);
} // namespace CrashHandler

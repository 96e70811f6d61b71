#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace harkwell::test
{
/** The user and group id of "nobody". */
constexpr unsigned int unprivilegedId = 65534;

/** Runs body on a thread of its own that, when this process runs as root,
    has first dropped to user and group "nobody", so that file permissions
    bind it as they bind a user. Other threads keep their credentials: only
    that thread's are changed, through the raw system calls (the C library's
    wrappers would change every thread of the process). The thread's
    credentials die with it.

    Files the body must reach have to be readable (or writable) by others.
    Returns an empty text, or why the credentials could not be dropped (the
    body has not run then). */
juce::String runUnprivileged (const std::function<void()>& body);

/** From now on this process, every thread it starts and every program they
    run obey file permissions as a user does, root included: drops the
    capabilities that override them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
    from the calling thread and from the bounding set. Threads made before
    keep them. It cannot be undone: for a process that runs one test case
    (as CTest runs each case). Returns an empty text, or why it failed. */
juce::String obeyFilePermissionsFromNowOn();

/** Makes a file or folder writable by everybody (for a log file that an
    unprivileged body appends to). */
bool makeWritableByAll (const juce::File& file);
} // namespace harkwell::test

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

/** Makes a file or folder writable by everybody (for a log file that an
    unprivileged body appends to). */
bool makeWritableByAll (const juce::File& file);
} // namespace harkwell::test

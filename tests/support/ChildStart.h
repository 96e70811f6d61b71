#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace harkwell::test
{
/** Where a started child's standard streams go. */
struct ChildStreams
{
    /** The child's standard output: this descriptor, or /dev/null when -1. */
    int output = -1;
    /** The child's errors go to ours; otherwise to /dev/null. */
    bool keepErrors = false;
};

/** Starts a helper program of a test (an X server, a window manager, a test
    peer) that is sent SIGTERM when this process ends, so none outlives a
    crashed or killed test. `arguments[0]` is the program, searched on PATH
    when it holds no slash. Its input is /dev/null; descriptors of ours that
    are not close-on-exec stay open in it (the write end of a pipe it reports
    through). Returns its process id, or -1 when it could not be forked; a
    program that cannot be run exits with 127. The caller waits for it. */
pid_t startChild (const std::vector<std::string>& arguments, ChildStreams streams = {});

/** The script that starts a private X display (Xvfb with openbox), the one
    the end-to-end scripts source: tests/support/private_display.sh. */
const char* privateDisplayScript();
} // namespace harkwell::test

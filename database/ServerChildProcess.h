#pragma once

#include "ProcessStart.h"

#include <csignal>

/** The own database server as a child process that cannot outlive the
    program: the child asks the kernel for SIGTERM when its parent ends
    (PR_SET_PDEATHSIG), so a program that is killed or crashes takes its
    server with it instead of leaving it holding the catalogue.

    The kernel sends that signal when the *thread* that forked ends, so start
    must be called from a thread that lives as long as the program (the
    message thread). The child's standard streams go to /dev/null (the server
    writes its own log file), and it inherits no other descriptor of ours.

    Not thread-safe: one owner thread (the message thread). */
class ServerChildProcess : public ProcessStart::Child
{
public:
    ServerChildProcess() : ProcessStart::Child (serverOptions()) {}

    static ProcessStart::Options serverOptions()
    {
        ProcessStart::Options options;
        options.parentDeathSignal = SIGTERM;
        return options;
    }
};

#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** The own database server as a child process that cannot outlive the
    program: the child asks the kernel for SIGTERM when its parent ends
    (PR_SET_PDEATHSIG), so a program that is killed or crashes takes its
    server with it instead of leaving it holding the catalogue.

    The kernel sends that signal when the *thread* that forked ends, so start
    must be called from a thread that lives as long as the program (the
    message thread). The child's standard streams go to /dev/null.

    Not thread-safe: one owner thread (the message thread). */
class ServerChildProcess
{
public:
    ServerChildProcess() = default;
    /** Sends no signal: the child is left to the parent-death signal. */
    ~ServerChildProcess() = default;

    /** Starts the executable (arguments[0]) with the arguments. False when no
        process could be made; an executable that cannot be run ends at once
        with status 127. A previous child is forgotten, not signalled.
        streamFlags is accepted for the callers of juce::ChildProcess and
        ignored. */
    bool start (const juce::StringArray& arguments, int streamFlags = 0);

    /** The child exists and has not ended. Collects an ended child's status
        (so it never stays a zombie) and keeps it for getExitCode. */
    bool isRunning();
    /** SIGKILL to the child; true when the signal was delivered. */
    bool kill();
    /** SIGTERM to the child (it saves what it needs and ends); true when the
        signal was delivered. */
    bool terminate();
    /** Waits up to timeoutMs for the child to end; true when it has. Blocks
        the calling thread. */
    bool waitForEnd (int timeoutMs);
    /** The exit status of an ended child; 0 while it runs, when it was
        ended by a signal, or when there is none. */
    juce::uint32 getExitCode();
    /** The signal that ended the child; 0 when none did. */
    int getTerminationSignal();
    /** The child's process id; 0 when there is none. */
    pid_t getProcessId() const noexcept { return pid; }

private:
    void collect();

    pid_t pid = 0;
    bool ended = false;
    int status = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerChildProcess)
};

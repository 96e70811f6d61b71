#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** Starting another program, the one place in the program that forks and
    execs. The program gets an argument vector, never a shell, so quotes,
    "$(...)" or blanks in an argument are just characters. The child's
    standard input is the null device and it inherits no descriptor of ours
    but its standard streams; a program that cannot be run (not found, not
    executable) is reported to the caller with exec's own error, not by a
    child that ends at once. The child is made with vfork (no copy of the
    program's page tables); no handler of the parent's runs in it. */
namespace ProcessStart
{
struct Options
{
    /** The signal the kernel sends the child when the thread that started
        it ends (PR_SET_PDEATHSIG); 0 for none. The child ends at once when
        the parent has already gone before it asked. */
    int parentDeathSignal = 0;
    /** A program name without "/" is looked up on PATH; otherwise it is a
        path. */
    bool searchPath = false;
    /** Standard output and error stay the parent's; otherwise they go to
        the null device. */
    bool keepOutput = false;
};

/** Starts arguments[0] with the arguments. Returns the child's process id,
    or -1 with errno set when no program runs: ENOENT for a program that is
    not there, exec's own error for one that cannot run (that child has
    already been collected; exitStatus, when given, gets its wait status), or
    fork's. The caller collects a started child (waitForExit, Child). */
pid_t start (const juce::StringArray& arguments, const Options& options, int* exitStatus = nullptr);

/** Sends the signal to the process; true when it was delivered. Never to a
    process id below 1 (which would name a group or every process). */
bool signal (pid_t pid, int signalNumber);

/** Waits for the child to end and collects it; its wait status, or -1 when
    it is not a child of this process. */
int waitForExit (pid_t pid);

/** A started child that its owner collects, signals and waits for. Only
    a child that has not been collected is ever signalled, so its process id
    still names it. Not thread-safe: one owner thread. */
class Child
{
public:
    explicit Child (Options childOptions = {}) : options (childOptions) {}
    /** Sends no signal: the child is left to run (or to the parent-death
        signal). */
    ~Child() = default;

    /** Starts the program (arguments[0]) with the arguments. False when no
        program runs; getStartError tells why. A previous child is forgotten,
        not signalled. */
    bool start (const juce::StringArray& arguments);
    /** errno of the last start that failed; 0 after one that worked. */
    int getStartError() const noexcept { return startError; }

    /** The child exists and has not ended. Collects an ended child's status
        (so it never stays a zombie) and keeps it for getExitCode. */
    bool isRunning();
    /** Sends the signal to the running child; true when it was delivered. */
    bool signal (int signalNumber);
    /** Waits up to timeoutMs for the child to end; true when it has. Blocks
        the calling thread. */
    bool waitForEnd (int timeoutMs);
    /** The exit status of an ended child (127 for a program that could not
        be run); 0 while it runs, when a signal ended it, or when there is
        none. */
    juce::uint32 getExitCode();
    /** The signal that ended the child; 0 when none did. */
    int getTerminationSignal();
    /** The child's process id; 0 when there is none. */
    pid_t getProcessId() const noexcept { return pid; }

private:
    void collect();

    Options options;
    pid_t pid = 0;
    bool ended = false;
    int status = 0;
    int startError = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Child)
};
} // namespace ProcessStart

#include "ProcessStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace
{
/** The file that runs for a program name: a name with "/" as it stands,
    otherwise the first executable file of that name on PATH. Empty when
    there is none. */
std::string resolve (const std::string& program, bool searchPath)
{
    if (! searchPath || program.find ('/') != std::string::npos)
        return program;
    const char* path = std::getenv ("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    for (;;)
    {
        const auto to = folders.find (':', from);
        auto folder = folders.substr (from, to == std::string::npos ? std::string::npos : to - from);
        const auto candidate = (folder.empty() ? std::string (".") : folder) + "/" + program;
        struct stat info
        {
        };
        if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
        if (to == std::string::npos)
            return {};
        from = to + 1;
    }
}

/** In the child: every descriptor above the standard streams closes at
    exec (the error pipe's write end stays open until then). Only calls that
    are safe between fork and exec. */
void closeInheritedDescriptorsAtExec()
{
    if (::close_range (3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    rlimit limit {};
    const int last = ::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536
                         ? (int) limit.rlim_cur
                         : 65536;
    for (int fd = 3; fd < last; ++fd)
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void childFailed (int errorPipe)
{
    const int error = errno;
    while (::write (errorPipe, &error, sizeof error) < 0 && errno == EINTR)
    {
    }
    ::_exit (127);
}
} // namespace

namespace ProcessStart
{
pid_t start (const juce::StringArray& arguments, const Options& options, int* exitStatus)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
    {
        errno = ENOENT;
        return -1;
    }

    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a child of a threaded program.
    const auto program = resolve (arguments[0].toStdString(), options.searchPath);
    if (program.empty())
    {
        errno = ENOENT;
        return -1;
    }
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // The child writes exec's error into the pipe; a successful exec closes
    // it, so the parent reads nothing.
    int errorPipe[2];
    if (::pipe2 (errorPipe, O_CLOEXEC) != 0)
        return -1;

    // vfork: the child borrows the parent's memory until it has exec'd, so
    // a start costs no copy of a large program's page tables (tens of
    // milliseconds under load). The parent thread's signals are blocked
    // meanwhile, and the child resets every handled signal to its default
    // before it unblocks them, so no handler of the parent's ever runs in the
    // borrowed memory.
    const pid_t parent = ::getpid();
    sigset_t all, previous;
    sigfillset (&all);
    ::pthread_sigmask (SIG_SETMASK, &all, &previous);
    const pid_t child = ::vfork();

    if (child == 0)
    {
        if (options.parentDeathSignal != 0)
        {
            ::prctl (PR_SET_PDEATHSIG, options.parentDeathSignal);
            // The parent may have ended before the request above was made.
            if (::getppid() != parent)
                ::_exit (1);
        }

        for (int sig = 1; sig < NSIG; ++sig)
        {
            struct sigaction action;
            if (::sigaction (sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN)
            {
                action.sa_handler = SIG_DFL;
                action.sa_flags = 0;
                ::sigaction (sig, &action, nullptr);
            }
        }
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);

        const int devNull = ::open ("/dev/null", O_RDWR);
        if (devNull < 0)
            childFailed (errorPipe[1]);
        ::dup2 (devNull, STDIN_FILENO);
        if (! options.keepOutput)
        {
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
        }
        closeInheritedDescriptorsAtExec();
        ::execv (program.c_str(), argv.data());
        childFailed (errorPipe[1]);
    }

    const int forkError = errno;
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    ::close (errorPipe[1]);
    if (child < 0)
    {
        ::close (errorPipe[0]);
        errno = forkError;
        return -1;
    }

    // The child has exec'd (its end of the pipe closed) or ended.
    int childError = 0;
    ssize_t got = 0;
    while ((got = ::read (errorPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR)
    {
    }
    ::close (errorPipe[0]);
    if (got == (ssize_t) sizeof childError)
    {
        const int status = waitForExit (child);
        if (exitStatus != nullptr)
            *exitStatus = status;
        errno = childError;
        return -1;
    }
    return child;
}

bool signal (pid_t pid, int signalNumber)
{
    return pid > 0 && ::kill (pid, signalNumber) == 0;
}

int waitForExit (pid_t pid)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    for (;;)
    {
        if (::waitpid (pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

//==============================================================================
bool Child::start (const juce::StringArray& arguments)
{
    pid = 0;
    ended = false;
    // A program that cannot be run counts as a shell counts it.
    status = 127 << 8;
    startError = 0;

    const pid_t child = ProcessStart::start (arguments, options, &status);
    if (child < 0)
    {
        startError = errno;
        ended = true;
        return false;
    }
    pid = child;
    status = 0;
    return true;
}

void Child::collect()
{
    if (pid == 0 || ended)
        return;
    int s = 0;
    const pid_t r = ::waitpid (pid, &s, WNOHANG);
    if (r == pid && (WIFEXITED (s) || WIFSIGNALED (s)))
    {
        ended = true;
        status = s;
    }
    else if (r < 0)
    {
        // Not our child any more (collected elsewhere): it has ended.
        ended = true;
        status = 0;
    }
}

bool Child::isRunning()
{
    collect();
    return pid != 0 && ! ended;
}

bool Child::signal (int signalNumber)
{
    return isRunning() && ProcessStart::signal (pid, signalNumber);
}

bool Child::waitForEnd (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

juce::uint32 Child::getExitCode()
{
    collect();
    return ended && WIFEXITED (status) ? (juce::uint32) WEXITSTATUS (status) : 0;
}

int Child::getTerminationSignal()
{
    collect();
    return ended && WIFSIGNALED (status) ? WTERMSIG (status) : 0;
}
} // namespace ProcessStart

#include "ServerChildProcess.h"

#include <csignal>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

bool ServerChildProcess::start (const juce::StringArray& arguments, int)
{
    pid = 0;
    ended = false;
    status = 0;
    if (arguments.isEmpty())
        return false;

    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded program.
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // vfork: the child borrows the parent's memory until it has exec'd, so
    // the launch costs no copy of a large program's page tables (tens of
    // milliseconds on the start-up's critical path). The parent thread's
    // signals are blocked meanwhile, and the child resets every handled
    // signal to its default before it unblocks them, so no handler of the
    // parent's ever runs in the borrowed memory.
    const pid_t parent = ::getpid();
    sigset_t all, previous;
    sigfillset (&all);
    ::pthread_sigmask (SIG_SETMASK, &all, &previous);
    const pid_t child = ::vfork();

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the request above was made.
        if (::getppid() != parent)
            ::_exit (1);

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
        if (devNull >= 0)
        {
            ::dup2 (devNull, STDIN_FILENO);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            if (devNull > STDERR_FILENO)
                ::close (devNull);
        }
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    if (child < 0)
        return false;

    pid = child;
    return true;
}

void ServerChildProcess::collect()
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

bool ServerChildProcess::isRunning()
{
    collect();
    return pid != 0 && ! ended;
}

bool ServerChildProcess::kill()
{
    if (! isRunning())
        return false;
    return ::kill (pid, SIGKILL) == 0;
}

bool ServerChildProcess::terminate()
{
    if (! isRunning())
        return false;
    return ::kill (pid, SIGTERM) == 0;
}

bool ServerChildProcess::waitForEnd (int timeoutMs)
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

juce::uint32 ServerChildProcess::getExitCode()
{
    collect();
    return ended && WIFEXITED (status) ? (juce::uint32) WEXITSTATUS (status) : 0;
}

int ServerChildProcess::getTerminationSignal()
{
    collect();
    return ended && WIFSIGNALED (status) ? WTERMSIG (status) : 0;
}

#include "ServerChildProcess.h"

#include <csignal>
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

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the request above was made.
        if (::getppid() != parent)
            ::_exit (1);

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

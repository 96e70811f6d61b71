#include "ChildStart.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace harkwell::test
{
pid_t startChild (const std::vector<std::string>& arguments, ChildStreams streams)
{
    if (arguments.empty())
        return -1;

    // Built before the fork: the child only calls what is safe there.
    std::vector<std::string> copies (arguments);
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the line above took effect.
        if (getppid() != parent)
            _exit (0);

        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (streams.output >= 0 ? streams.output : devNull, 1);
        if (! streams.keepErrors)
            dup2 (devNull, 2);
        execvp (argv[0], argv.data());
        _exit (127);
    }
    return child;
}

const char* privateDisplayScript()
{
    return HARKWELL_PRIVATE_DISPLAY_SCRIPT;
}
} // namespace harkwell::test

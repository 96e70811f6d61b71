/*
 * Carries a signal over to the message thread: install() opens the pipe and registers its reader
 * before the handlers go in, and uninstall() restores the default actions before closing it, so
 * the handler has a pipe to write to.
 */
#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
int selfPipe[2] { -1, -1 };
std::function<void()> onQuit;

void handleSignal (int)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 'q';
    [[maybe_unused]] const auto ignored = ::write (selfPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void QuitSignals::install (std::function<void()> requestQuit)
{
    uninstall();
    onQuit = std::move (requestQuit);

    if (pipe2 (selfPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (
        selfPipe[0],
        [] (int fd) {
            char buffer[64];
            // Emptying the pipe merges several signals into one request; O_NONBLOCK lets the loop
            // end once nothing is left.
            while (::read (fd, buffer, sizeof (buffer)) > 0)
            {
            }
            if (onQuit)
                onQuit();
        },
        POLLIN);

    struct sigaction action
    {
    };
    action.sa_handler = handleSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

void QuitSignals::uninstall()
{
    if (selfPipe[0] < 0)
        return;

    signal (SIGTERM, SIG_DFL);
    signal (SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (selfPipe[0]);
    ::close (selfPipe[0]);
    ::close (selfPipe[1]);
    selfPipe[0] = selfPipe[1] = -1;
    onQuit = nullptr;
}

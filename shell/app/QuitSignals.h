#pragma once

#include <functional>

/** Turns SIGTERM (logging out, kill) and SIGINT into a quit request on the
    message thread, through a self-pipe: the signal handler only writes one
    byte; the message loop reads it and calls the request function, which
    runs the normal quit sequence. Without this SIGTERM would end the program
    at once and leave its database server running. */
namespace QuitSignals
{
/** Installs the handlers; `requestQuit` runs on the message thread. */
void install (std::function<void()> requestQuit);
void uninstall();
} // namespace QuitSignals

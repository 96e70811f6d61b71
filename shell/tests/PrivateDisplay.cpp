// Gives each GUI test process an X display of its own: an Xvfb started on a
// free display number (Xvfb picks it and reports it through -displayfd) with
// openbox as its window manager (borderless windows, always-on-top and
// minimising need one), both stopped when the process ends, so parallel test
// runs never share a screen, a pointer or a window list.

#include "ChildStart.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using harkwell::test::startChild;

class PrivateDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The process counts as a standalone application, as Harkwell does:
        // only then does the GUI library set Xlib up the way the application
        // runs it, with Xlib's threads and its own X error handler (which
        // ignores the error of a window the server has already destroyed,
        // such as a window manager's frame; Xlib's default ends the process).
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
        int fds[2];
        ASSERT_EQ (pipe (fds), 0);
        // The pipe's write end stays open in Xvfb, which writes the number there.
        xvfb = startChild ({ "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                             "-noreset" });
        close (fds[1]);

        std::string number;
        char c;
        while (read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);

        ASSERT_FALSE (number.empty()) << "Xvfb did not start";
        setenv ("DISPLAY", (":" + number).c_str(), 1);

        // openbox runs its start-up command once it manages windows. It
        // announces itself on the root window earlier than that, and a window
        // mapped in between is never mapped at all: its map request reaches
        // openbox before openbox handles such requests.
        char folder[] = "/tmp/harkwell-openbox-XXXXXX";
        ASSERT_NE (mkdtemp (folder), nullptr);
        const std::string marker = std::string (folder) + "/started";
        windowManager = startChild ({ "openbox", "--sm-disable", "--startup", "touch " + marker });
        bool started = false;
        for (int i = 0; i < 1200 && ! started; ++i)
        {
            started = access (marker.c_str(), F_OK) == 0;
            if (! started)
                usleep (50 * 1000);
        }
        unlink (marker.c_str());
        rmdir (folder);
        ASSERT_TRUE (started) << "openbox did not start within a minute";
    }

    void TearDown() override
    {
        for (auto p : { windowManager, xvfb })
        {
            if (p <= 0)
                continue;
            kill (p, SIGTERM);
            waitpid (p, nullptr, 0);
        }
    }

private:
    pid_t xvfb = -1, windowManager = -1;
};

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment (new PrivateDisplay());
} // namespace

// Gives each GUI test process an X display of its own: an Xvfb started on a
// free display number (Xvfb picks it and reports it through -displayfd) with
// openbox as its window manager (borderless windows, always-on-top and
// minimising need one), both stopped when the process ends, so parallel test
// runs never share a screen, a pointer or a window list. The start-up is the
// end-to-end scripts' own, tests/support/private_display.sh.

#include "ChildStart.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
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
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

        // The scripts' own start-up (tests/support/private_display.sh), run
        // as a program that keeps the display until it is sent SIGTERM.
        ASSERT_NE (mkdtemp (folder), nullptr);
        int fds[2];
        ASSERT_EQ (pipe2 (fds, O_CLOEXEC), 0);
        helper = startChild ({ "bash", harkwell::test::privateDisplayScript(), folder }, { fds[1], true });
        close (fds[1]);

        std::string line;
        char c;
        while (read (fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close (fds[0]);
        ASSERT_EQ (line.rfind (":", 0), 0u) << "no private display (Xvfb with openbox) started";
        setenv ("DISPLAY", line.c_str(), 1);
    }

    void TearDown() override
    {
        if (helper > 0)
        {
            kill (helper, SIGTERM);
            waitpid (helper, nullptr, 0);
        }
        const auto marker = std::string (folder) + "/openbox-started";
        unlink (marker.c_str());
        rmdir (folder);
    }

private:
    pid_t helper = -1;
    char folder[32] = "/tmp/harkwell-display-XXXXXX";
};
[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment (new PrivateDisplay());
} // namespace

// The checkout page's status check against a server that takes the
// connection and never answers.
#include "PageStatusCheck.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
/** A loopback socket that listens and never accepts: the kernel completes
    each connection, and no reply ever comes. */
struct SilentServer
{
    SilentServer()
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), length) == 0 && ::listen (fd, 8) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            port = ntohs (address.sin_port);
    }
    ~SilentServer() { ::close (fd); }

    int fd = -1;
    int port = 0;
};
} // namespace

// Closing "Buy Sound" destroys the check; the message thread must not wait
// for the server's answer (or the connection's time-out) to do so.
TEST (PageStatusCheck, DestroyingItWhileTheServerIsSilentEndsAtOnceAndReportsNothing)
{
    SilentServer server;
    ASSERT_GT (server.port, 0);
    bool reported = false;
    auto check = std::make_unique<PageStatusCheck> (juce::URL ("http://127.0.0.1:" + juce::String (server.port) + "/harkwell/sound-checkout"),
                                                    [&reported] (int) { reported = true; });
    juce::Thread::sleep (300); // the request is waiting for its reply
    const auto start = juce::Time::getMillisecondCounter();
    check.reset();
    const auto took = juce::Time::getMillisecondCounter() - start;
    EXPECT_LT (took, 2000u) << "the close waited for the silent server";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (reported);
}

/*
 * Carries one request and its reply over a Unix-domain socket to the peer with a given process id.
 * request does the whole exchange: it connects, writes header and payload, reads the reply's
 * length and then its body, all against a single deadline. The socket is non-blocking, so waiting
 * happens in waitFor, which writeAll and readAll call before each transfer. The three public calls
 * after it only choose a kind and payload and interpret the reply's bytes.
 */
#include "ProToolsLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
// Owns the descriptor, so each early return in request also closes the connection.
class Socket
{
public:
    Socket() : fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
};

juce::int64 now() { return (juce::int64) juce::Time::getMillisecondCounterHiRes(); }

// The remaining time is worked out anew on each turn, so signals that interrupt poll do not
// lengthen the wait. It is above 0 when poll gets it; a negative value would wait for ever. True
// can also mean an error or hang-up, which the caller's next socket call reports.
bool waitFor (int fd, short events, juce::int64 deadline)
{
    for (;;)
    {
        const auto left = deadline - now();
        if (left <= 0)
            return false;
        pollfd p { fd, events, 0 };
        const int r = ::poll (&p, 1, (int) left);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// A size of 0 succeeds at once, which is how a request without payload passes. MSG_NOSIGNAL turns
// a closed peer into a failed send rather than a SIGPIPE that could end the program.
bool writeAll (int fd, const void* data, size_t size, juce::int64 deadline)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        if (! waitFor (fd, POLLOUT, deadline))
            return false;
        const auto n = ::send (fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}

bool readAll (int fd, void* data, size_t size, juce::int64 deadline)
{
    auto* p = static_cast<char*> (data);
    while (size > 0)
    {
        if (! waitFor (fd, POLLIN, deadline))
            return false;
        const auto n = ::recv (fd, p, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A recv of 0 means the peer closed before all the bytes came, so a truncated reply counts
        // as a failure.
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

namespace ProToolsLink
{
juce::File socketFolder()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const juce::File base = runtime != nullptr && *runtime != 0 ? juce::File (juce::String::fromUTF8 (runtime))
                                                                : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return base.getChildFile ("harkwell-protools");
}

juce::File socketFor (int pid)
{
    return socketFolder().getChildFile (juce::String (pid) + ".sock");
}

std::optional<juce::MemoryBlock> request (int pid, const char kind[4], const juce::MemoryBlock& payload, int timeoutMs)
{
    const auto path = socketFor (pid).getFullPathName().toStdString();
    sockaddr_un address {};
    // The path needs room for its terminating NUL: with Linux's 108-byte sun_path, 107 bytes still
    // fit and 108 are refused rather than cut to another name.
    if (path.size() >= sizeof (address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    Socket s;
    if (s.fd < 0)
        return std::nullopt;
    ::fcntl (s.fd, F_SETFL, ::fcntl (s.fd, F_GETFL) | O_NONBLOCK);
    // One deadline covers every step: with 2000 ms, a connect that takes 300 leaves 1700 for the
    // writes and reads together.
    const auto deadline = now() + timeoutMs;

    if (::connect (s.fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return std::nullopt;
        if (! waitFor (s.fd, POLLOUT, deadline))
            return std::nullopt;
        // Writable only means that the connect has finished; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof (error);
        if (::getsockopt (s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return std::nullopt;
    }

    char header[8];
    std::memcpy (header, kind, 4);
    const auto size = (juce::uint32) payload.getSize();
    putLE32 (size, header + 4);
    if (! writeAll (s.fd, header, 8, deadline) || ! writeAll (s.fd, payload.getData(), payload.getSize(), deadline))
        return std::nullopt;

    char lengthBytes[4];
    if (! readAll (s.fd, lengthBytes, 4, deadline))
        return std::nullopt;
    const auto replySize = juce::ByteOrder::littleEndianInt (lengthBytes);
    // The length comes from the peer, so it is limited to 1 MiB before memory is allocated for it.
    if (replySize > (1u << 20))
        return std::nullopt;
    juce::MemoryBlock reply (replySize);
    if (replySize > 0 && ! readAll (s.fd, reply.getData(), replySize, deadline))
        return std::nullopt;
    return reply;
}

std::optional<juce::StringArray> readWindowDocuments (int pid, int timeoutMs)
{
    const auto reply = request (pid, "wins", {}, timeoutMs);
    if (! reply.has_value() || reply->getSize() < 1 || static_cast<const char*> (reply->getData())[0] != 1)
        return std::nullopt;

    // An empty list means readable windows with no entries, unlike nothing. The bytes 01 'a' 00 00
    // give "a" and "", so a window without a document keeps its place; text after the last NUL is
    // dropped.
    juce::StringArray documents;
    const auto* data = static_cast<const char*> (reply->getData());
    size_t start = 1;
    for (size_t i = 1; i < reply->getSize(); ++i)
    {
        if (data[i] == 0)
        {
            documents.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
            start = i + 1;
        }
    }
    return documents;
}

// False covers a refusal and a missing, empty or late reply alike.
bool isTrusted (int pid, bool prompt, int timeoutMs)
{
    juce::MemoryBlock payload (1);
    static_cast<char*> (payload.getData())[0] = prompt ? 1 : 0;
    const auto reply = request (pid, "trst", payload, timeoutMs);
    return reply.has_value() && reply->getSize() >= 1 && static_cast<const char*> (reply->getData())[0] == 1;
}

// No result does not prove that the event went unhandled: the peer may have received it and
// answered too late.
std::optional<int> sendEvent (int pid, const juce::MemoryBlock& event, int timeoutMs)
{
    const auto reply = request (pid, "aevt", event, timeoutMs);
    if (! reply.has_value() || reply->getSize() < 4)
        return std::nullopt;
    return (int) juce::ByteOrder::littleEndianInt (reply->getData());
}
} // namespace ProToolsLink

/*
 * Carries one text from a newly started process to the running one over a Unix-domain socket. The
 * receiving side prepares the private folder, the socket and a wake pipe, then runs a thread that
 * serves one connection at a time and posts accepted text to the message thread. The sending side
 * is static and needs no channel object; both sides share the length-prefixed framing and the
 * deadline-bound read. Starting begins with a full stop, and stopping wakes and joins the thread
 * before any descriptor is closed, so a channel can be started again.
 */
#include "InstanceChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Counts from a steady clock, so a change of the system time does not move a deadline.
juce::int64 now() { return (juce::int64) juce::Time::getMillisecondCounterHiRes(); }

/** Reads exactly n bytes before the deadline; false on time-out, error or end. */
bool readFully (int fd, char* data, size_t n, juce::int64 deadline)
{
    size_t done = 0;
    while (done < n)
    {
        // Recomputed on every pass, so a peer that trickles single bytes cannot stretch the total:
        // with a 2000 ms limit and 1500 ms gone, poll waits 500 ms at most.
        const auto left = deadline - now();
        if (left <= 0)
            return false;

        pollfd p { fd, POLLIN, 0 };
        const int r = poll (&p, 1, (int) left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;

        const auto got = ::read (fd, data + done, n - done);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means the peer closed early, so a truncated message fails as an error does.
        if (got <= 0)
            return false;
        done += (size_t) got;
    }
    return true;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a peer that has gone away
// into an ordinary error; without it SIGPIPE could end the process.
bool writeFully (int fd, const char* data, size_t n)
{
    size_t done = 0;
    while (done < n)
    {
        const auto put = ::send (fd, data + done, n - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += (size_t) put;
    }
    return true;
}

bool fillAddress (const juce::File& file, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    // Equality is refused too, because the terminating zero needs a byte: with Linux's 108-byte
    // sun_path the longest path is 107 bytes.
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

InstanceChannel::InstanceChannel (juce::File file, Receiver onMessage)
    : socketFile (std::move (file)), receiver (std::move (onMessage))
{
}

InstanceChannel::~InstanceChannel()
{
    // The thread uses this object and must be joined first; destroying a joinable std::thread
    // terminates the program.
    stop();
}

juce::File InstanceChannel::defaultSocketFile (const juce::File& fallbackFolder)
{
    // An unset, empty or relative value falls through to the fallback folder.
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    {
        const juce::File runtimeFolder (runtime);
        if (runtimeFolder.isDirectory())
            return runtimeFolder.getChildFile ("harkwell").getChildFile ("instance.sock");
    }
    return fallbackFolder.getChildFile ("run").getChildFile ("instance.sock");
}

bool InstanceChannel::makePrivateFolder (const juce::File& folder, juce::String& error)
{
    const auto path = folder.getFullPathName().toStdString();
    if (! folder.getParentDirectory().createDirectory())
    {
        error = "cannot create " + folder.getParentDirectory().getFullPathName();
        return false;
    }
    // An existing entry is not an error here, because the checks below decide whether it is
    // acceptable. Only this last folder is created with mode 0700, not its parents.
    if (mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
    {
        error = "cannot create " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return false;
    }

    struct stat st
    {
    };
    // lstat does not follow a symbolic link, so a link to a proper folder is refused as well.
    if (lstat (path.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
    {
        error = folder.getFullPathName() + " is not a folder";
        return false;
    }
    if (st.st_uid != getuid())
    {
        error = folder.getFullPathName() + " belongs to another user";
        return false;
    }
    // Tests the group and other bits: 0755 leaves 055 and is tightened, while 0700 leaves 0 and
    // needs no chmod.
    if ((st.st_mode & 077) != 0 && chmod (path.c_str(), 0700) != 0)
    {
        error = "cannot make " + folder.getFullPathName() + " private";
        return false;
    }
    return true;
}

bool InstanceChannel::acquireInstanceLock (const juce::File& socketFile)
{
    // One descriptor for the whole process: once the lock is held, later calls succeed at once
    // without looking at their argument.
    static int heldFd = -1;
    if (heldFd >= 0)
        return true;

    juce::String error;
    if (! makePrivateFolder (socketFile.getParentDirectory(), error))
        return true; // no private folder: run rather than refuse to start

    const auto lockFile = socketFile.getSiblingFile ("instance.lock").getFullPathName();
    const int fd = ::open (lockFile.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;

    if (flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return false;
    }
    // Deliberately kept open, since closing it would release the lock. The kernel drops the lock
    // when the process ends, even if it is killed.
    heldFd = fd;
    return true;
}

bool InstanceChannel::listen()
{
    stop();

    if (! makePrivateFolder (socketFile.getParentDirectory(), lastError))
        return false;

    sockaddr_un address;
    if (! fillAddress (socketFile, address))
    {
        lastError = "socket path too long: " + socketFile.getFullPathName();
        return false;
    }

    listenFd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
    {
        lastError = juce::String ("socket: ") + juce::String (std::strerror (errno));
        return false;
    }

    // Only the holder of the instance lock gets here, so a socket file that
    // exists was left by an instance that was killed.
    ::unlink (address.sun_path);
    if (bind (listenFd, (const sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenFd, 16) != 0)
    {
        lastError = juce::String ("bind: ") + juce::String (std::strerror (errno));
        ::close (listenFd);
        listenFd = -1;
        return false;
    }
    // bind creates the socket file with a mode that depends on the umask, so it is set explicitly.
    chmod (address.sun_path, 0600);

    // Must exist before the thread starts, because acceptLoop polls its read end from the first
    // pass.
    if (pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        lastError = juce::String ("pipe: ") + juce::String (std::strerror (errno));
        ::close (listenFd);
        listenFd = -1;
        return false;
    }

    *alive = true;
    thread = std::thread ([this] { acceptLoop(); });
    return true;
}

void InstanceChannel::stop()
{
    *alive = false;
    if (thread.joinable())
    {
        const char byte = 0;
        // acceptLoop polls without a time-out, so join would wait indefinitely without this byte.
        [[maybe_unused]] auto ignored = ::write (wakePipe[1], &byte, 1);
        thread.join();
    }
    // Closed only after the join, so the thread never polls a closed descriptor. The -1 makes a
    // repeated stop harmless.
    for (int* fd : { &listenFd, &wakePipe[0], &wakePipe[1] })
    {
        if (*fd >= 0)
            ::close (*fd);
        *fd = -1;
    }
    // A fresh flag, so messages posted before the stop are dropped.
    alive = std::make_shared<std::atomic<bool>> (false);
}

void InstanceChannel::acceptLoop()
{
    while (true)
    {
        pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listening socket, so a stop wins over a connection that is already
        // waiting.
        if (fds[1].revents != 0)
            return;

        const int connection = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        // One peer at a time, so messages are posted in arrival order; a
        // stalled peer holds the others up for the read time-out at most.
        serve (connection);
        ::close (connection);
    }
}

void InstanceChannel::serve (int connection)
{
    ucred peer {};
    socklen_t size = sizeof (peer);
    // The kernel supplies the user id, not the peer. A stranger is disconnected without an answer,
    // which handOver reports as none.
    if (getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid())
        return;

    // One deadline covers header and body together.
    const auto deadline = now() + readTimeoutMs;
    unsigned char header[4];
    if (! readFully (connection, (char*) header, 4, deadline))
        return;

    // The bytes 0, 1, 0, 0 give 65536, exactly the limit, and pass; 0, 1, 0, 1 are refused before
    // anything is allocated.
    const size_t length = ((size_t) header[0] << 24) | ((size_t) header[1] << 16) | ((size_t) header[2] << 8) | header[3];
    if (length > maxMessageBytes)
        return;

    juce::HeapBlock<char> body (length + 1, true);
    if (! readFully (connection, body.get(), length, deadline))
        return;

    // A program that has begun to quit would lose the text: it says so, and
    // the sender keeps it.
    if (refusing)
    {
        const char quitting = 'q';
        writeFully (connection, &quitting, 1);
        return;
    }

    // Says that the text was accepted, not that the receiver has already run.
    const char ok = 'k';
    writeFully (connection, &ok, 1);

    auto text = juce::String::fromUTF8 (body.get(), (int) length);
    // Captures the flag and a copy of the receiver instead of this, so the callback may run after
    // the channel is gone; stop has cleared the flag by then.
    juce::MessageManager::callAsync ([flag = alive, receiver = receiver, text] {
        if (*flag && receiver)
            receiver (text);
    });
}

InstanceChannel::Answer InstanceChannel::handOver (const juce::File& socketFile, const juce::String& text, int timeoutMs)
{
    sockaddr_un address;
    if (! fillAddress (socketFile, address))
        return Answer::none;

    const auto utf8 = text.toStdString();
    // The limit counts UTF-8 bytes, not characters: an "ä" takes two.
    if (utf8.size() > maxMessageBytes)
        return Answer::none;

    // Shared by the connection attempts and the wait for the answer.
    const auto deadline = now() + timeoutMs;
    while (true)
    {
        const int fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Answer::none;

        if (connect (fd, (const sockaddr*) &address, sizeof (address)) == 0)
        {
            const auto n = (uint32_t) utf8.size();
            const unsigned char header[4] { (unsigned char) (n >> 24), (unsigned char) (n >> 16),
                                            (unsigned char) (n >> 8), (unsigned char) n };
            char answer = 0;
            const bool answered = writeFully (fd, (const char*) header, 4) && writeFully (fd, utf8.data(), utf8.size())
                                  && readFully (fd, &answer, 1, deadline);
            ::close (fd);
            if (answered && answer == 'k')
                return Answer::taken;
            if (answered && answer == 'q')
                return Answer::quitting;
            // Once connected there is no second attempt, so a text whose answer was lost is not
            // sent twice.
            return Answer::none;
        }

        ::close (fd);
        // Checked after the attempt, so even a time-out of 0 tries to connect once.
        if (now() >= deadline)
            return Answer::none;
        juce::Thread::sleep (50);
    }
}

/*
 * Exercises the channel with real sockets, files and processes. The fixture gives each test its
 * own folder under /tmp, a channel that is not yet listening and a list of received texts. Those
 * texts arrive through the JUCE message loop, so a test has to pump it before it looks at the
 * list. Forked children play the second launch, a stranger or a started program, and report back
 * through their exit status alone.
 */
#include "InstanceChannel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (auto& s : items)
        result.add (s);
    return result;
}

class InstanceChannelTest : public ::testing::Test
{
protected:
    ~InstanceChannelTest() override
    {
        // Joins the serving thread before its socket folder is deleted.
        channel.stop();
        root.deleteRecursively();
    }

    /** Runs `body` in a second process; its exit status is body's result. */
    static pid_t inChild (std::function<int()> body)
    {
        // The child leaves through _exit, so it runs no fixture destructor and cannot delete the
        // folder the parent still uses.
        const pid_t pid = fork();
        if (pid == 0)
            _exit (body());
        return pid;
    }

    static int exitStatus (pid_t pid)
    {
        int status = 0;
        waitpid (pid, &status, 0);
        // A child ended by a signal gives -1, which no regular exit status can equal.
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    void waitForMessages (int count, int timeoutMs = 8000)
    {
        // Returns quietly on a time-out, so the caller's comparison of the received texts shows
        // the failure. The unsigned difference stays right when the counter wraps.
        const auto start = juce::Time::getMillisecondCounter();
        while (received.size() < count && juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMs)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** A raw client: connects and writes `bytes`, keeping the connection open. */
    int rawClient (const std::string& bytes)
    {
        // Bypasses handOver so that a test can send malformed or unfinished messages. The caller
        // closes the returned descriptor.
        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
        if (connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
            return -1;
        [[maybe_unused]] auto n = write (fd, bytes.data(), bytes.size());
        return fd;
    }

    // Builds the big-endian length prefix by hand: 10 becomes the bytes 0, 0, 0, 10.
    static std::string header (uint32_t n)
    {
        return { (char) (n >> 24), (char) (n >> 16), (char) (n >> 8), (char) n };
    }

    // Declared first, so JUCE is set up before the other members and shut down after them.
    juce::ScopedJuceInitialiser_GUI gui;
    // Short: a socket path has room for 107 bytes only.
    juce::File root { juce::File ("/tmp").getChildFile ("ic-" + juce::Uuid().toString().substring (0, 12)) };
    // With the folder name above this path has 38 characters, well within the limit.
    juce::File socketFile { root.getChildFile ("run").getChildFile ("instance.sock") };
    juce::StringArray received;
    // Declared last because it reads socketFile and its callback fills received; it is also
    // destroyed before both.
    InstanceChannel channel { socketFile, [this] (const juce::String& text) { received.add (text); } };
};
} // namespace

TEST_F (InstanceChannelTest, AnotherProcessHandsItsMessagesOverInOrder)
{
    // The sender starts first and retries until the listener is up.
    const auto child = inChild ([this] {
        // Each send returns only after its answer, so a later text cannot overtake an earlier one.
        for (auto text : { "harkwell://auth/KEY", "\"/tmp/a file.wav\"", "dritte Nachricht \xc3\xa4" })
            if (! InstanceChannel::send (socketFile, juce::String::fromUTF8 (text)))
                return 1;
        return 0;
    });
    // Gives the child time to fail at least once, so the retry path is used.
    juce::Thread::sleep (200);
    ASSERT_TRUE (channel.listen()) << channel.getLastError();
    waitForMessages (3);
    EXPECT_EQ (exitStatus (child), 0);
    EXPECT_EQ (received, strings ({ "harkwell://auth/KEY", "\"/tmp/a file.wav\"",
                                    juce::String::fromUTF8 ("dritte Nachricht \xc3\xa4") }));

    struct stat st
    {
    };
    // listen created the folder, so its mode shows what makePrivateFolder does for a missing one.
    ASSERT_EQ (stat (socketFile.getParentDirectory().getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);
}

TEST_F (InstanceChannelTest, OversizeAndStalledPeersAreDroppedAndOthersStillServed)
{
    ASSERT_TRUE (channel.listen());

    // Fails inside handOver before it connects, so the listener's own limit needs the raw client
    // below.
    EXPECT_FALSE (InstanceChannel::send (socketFile, juce::String::repeatedString ("x", 64 * 1024 + 1), 1000));

    const int oversize = rawClient (header (64 * 1024 + 1) + std::string (100, 'x'));
    ASSERT_GE (oversize, 0);
    char answer = 0;
    // Both end of stream (0) and a read error (-1) count as closed.
    EXPECT_LE (read (oversize, &answer, 1), 0); // closed without an answer
    close (oversize);

    // Announces 10 bytes but sends 3, so serve waits for the other 7 until its deadline.
    const int stalled = rawClient (header (10) + "abc");
    ASSERT_GE (stalled, 0);
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (InstanceChannel::send (socketFile, "after the stall", 10000));
    // The send had to wait for the stalled peer to time out. The 100 ms of slack allow for the
    // stalled read having begun before start was taken: at least 1900 ms are expected.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) InstanceChannel::readTimeoutMs - 100);
    close (stalled);

    // The largest message allowed still goes through.
    const auto largest = juce::String::repeatedString ("y", 64 * 1024);
    // Exactly 65536 bytes; both sides refuse only what is larger.
    EXPECT_TRUE (InstanceChannel::send (socketFile, largest));
    waitForMessages (2);
    EXPECT_EQ (received, strings ({ "after the stall", largest }));
}

TEST_F (InstanceChannelTest, ASocketLeftByAKilledInstanceIsReplaced)
{
    juce::String error;
    ASSERT_TRUE (InstanceChannel::makePrivateFolder (socketFile.getParentDirectory(), error));
    {
        // bind alone creates the socket file. Without listen, and after the close, connecting to
        // it fails as it does after a killed instance.
        const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path, socketFile.getFullPathName().toRawUTF8());
        ASSERT_EQ (bind (fd, (sockaddr*) &address, sizeof (address)), 0);
        close (fd); // the file stays, nobody listens
    }
    EXPECT_FALSE (InstanceChannel::send (socketFile, "nobody home", 300));

    ASSERT_TRUE (channel.listen()) << channel.getLastError();
    EXPECT_TRUE (InstanceChannel::send (socketFile, "hello"));
    waitForMessages (1);
    EXPECT_EQ (received, juce::StringArray ("hello"));
}

TEST_F (InstanceChannelTest, TheFolderMustBePrivateAndOurOwn)
{
    juce::String error;
    const auto open = root.getChildFile ("open");
    ASSERT_TRUE (open.createDirectory());
    // Set explicitly, because the umask may have narrowed the mode at creation.
    chmod (open.getFullPathName().toRawUTF8(), 0777);
    EXPECT_TRUE (InstanceChannel::makePrivateFolder (open, error)) << error;
    struct stat st
    {
    };
    stat (open.getFullPathName().toRawUTF8(), &st);
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    const auto link = root.getChildFile ("link");
    // The target is the folder that has just passed, so the refusal can only come from its being a
    // link.
    ASSERT_EQ (symlink (open.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (InstanceChannel::makePrivateFolder (link, error));

    // Giving a folder to another user needs root; for other users this part is left out.
    if (getuid() == 0)
    {
        const auto foreign = root.getChildFile ("foreign");
        foreign.createDirectory();
        ASSERT_EQ (chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_FALSE (InstanceChannel::makePrivateFolder (foreign, error));
        EXPECT_TRUE (error.contains ("another user"));
    }
}

TEST_F (InstanceChannelTest, PeersOfAnotherUserAreRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";

    ASSERT_TRUE (channel.listen());
    // Even with the folder opened up, the peer check refuses the stranger.
    chmod (socketFile.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    chmod (root.getFullPathName().toRawUTF8(), 0755);
    // Connecting needs write permission on the socket file itself; otherwise the attempt would
    // fail before the peer check.
    chmod (socketFile.getFullPathName().toRawUTF8(), 0777);

    const auto child = inChild ([this] {
        // The group goes first, because after giving up root the process may no longer change it.
        // Status 2 keeps a failed setup apart from a refused message, which is 1.
        if (setgid (65534) != 0 || setuid (65534) != 0)
            return 2;
        return InstanceChannel::send (socketFile, "from a stranger", 1000) ? 0 : 1;
    });
    EXPECT_EQ (exitStatus (child), 1);
    // Gives a wrongly posted text the chance to arrive before the list is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (received.isEmpty());
}

// The lock stays with the test process after this test, because acquireInstanceLock keeps its
// descriptor in a static.
TEST_F (InstanceChannelTest, OneLockHolderPerUserAndChildrenDoNotKeepIt)
{
    // A second process of the same user is refused while this one holds it.
    ASSERT_TRUE (InstanceChannel::acquireInstanceLock (socketFile));
    EXPECT_TRUE (InstanceChannel::acquireInstanceLock (socketFile)); // the holder itself
    const auto lockFile = socketFile.getSiblingFile ("instance.lock").getFullPathName().toStdString();
    // The flock tool opens the file itself and exits with 1 when the lock is taken. A tool that
    // cannot be started gives 127, so it is not mistaken for a refusal.
    const auto second = inChild ([&lockFile] {
        execlp ("flock", "flock", "-n", lockFile.c_str(), "true", (char*) nullptr);
        return 127;
    });
    EXPECT_EQ (exitStatus (second), 1);

    // A program this process starts (the database server) does not inherit it.
    const auto started = inChild ([] {
        // ls lists the descriptors it inherited through the shell; a leaked lock file would be
        // counted and grep would exit with 0.
        execl ("/bin/sh", "sh", "-c", "ls -l /proc/self/fd | grep -c instance.lock", (char*) nullptr);
        return 127;
    });
    EXPECT_EQ (exitStatus (started), 1); // grep -c printed 0 and exits 1
}

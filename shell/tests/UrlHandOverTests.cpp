/*
 * Checks what a second launch does with its command line: how it is logged, quoted and unquoted,
 * passed to a listener, or handed to the instance already running. The first tests use plain
 * strings and a recording listener. The SecondLaunchTest cases play both instances in one process:
 * the first listens on a channel and holds a lock file, and the second offers its link, then
 * either is done, takes the lock once it is free, or gives up after a bound.
 */
#include "GuiTestFixture.h"
#include "InstanceChannel.h"
#include "MarlLogger.h"
#include "UrlHandOver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

TEST (UrlHandOver, LogFormsNeverHoldMoreThanTheHost)
{
    // After "://" the text is cut at the first slash, question mark, hash or space, so only the
    // host stays. Text without "://" is kept whole, spaces included. An opening quote survives,
    // but the closing one goes with the cut part.
    const struct
    {
        const char* commandLine;
        const char* logged;
    } cases[] = {
        { "Harkwell://auth/SECRETKEY", "Harkwell://auth" },
        { "harkwell://auth/SECRETKEY?x=1", "harkwell://auth" },
        { "\"harkwell://auth/KEY WITH SPACE\"", "\"harkwell://auth" },
        { "harkwell://auth?key=SECRET", "harkwell://auth" },
        { "harkwell://auth#SECRET", "harkwell://auth" },
        { "harkwell://auth SECRET", "harkwell://auth" },
        { "/tmp/a file.wav", "/tmp/a file.wav" },
        { "", "" },
        { "\"/tmp/odd://name/SECRET\"", "\"/tmp/odd://name" },
    };
    for (auto& c : cases)
        EXPECT_EQ (UrlHandOver::logForm (c.commandLine), c.logged) << c.commandLine;
}

TEST (UrlHandOver, UnquotingAndQuoting)
{
    EXPECT_EQ (UrlHandOver::unquote ("\"harkwell://auth/a b\""), "harkwell://auth/a b");
    EXPECT_EQ (UrlHandOver::unquote ("  'harkwell://auth/k'"), "harkwell://auth/k");
    EXPECT_EQ (UrlHandOver::unquote ("harkwell://auth/k"), "harkwell://auth/k");

    // Quotes are added only where needed: the plain link stays as it is, the path with a space is
    // wrapped, and inner quotes also get a backslash.
    EXPECT_EQ (UrlHandOver::quoteArgument ("harkwell://auth/k"), "harkwell://auth/k");
    EXPECT_EQ (UrlHandOver::quoteArgument ("/tmp/a file.wav"), "\"/tmp/a file.wav\"");
    EXPECT_EQ (UrlHandOver::quoteArgument ("say\"hi\" there"), "\"say\\\"hi\\\" there\"");
}

TEST (UrlHandOver, DispatchesOnlyUrlsAndLogsNoKey)
{
    MarlLogger::getInstance().setCurrentLevel (3);
    const auto logFile = MarlLogger::getInstance().getLogFile();

    juce::StringArray dispatched;
    const auto listener = [&] (const juce::String& url) {
        dispatched.add (url);
        return url.startsWithIgnoreCase ("harkwell://");
    };

    // The listener gets the link without its quotes, and its answer becomes the result. The second
    // URL also reaches it but is declined, while the file path never does, hence two entries in
    // dispatched.
    EXPECT_TRUE (UrlHandOver::handOver ("\"harkwell://auth/KEY1 KEY1\"", listener));
    EXPECT_FALSE (UrlHandOver::handOver ("other://host/KEY2", listener));
    EXPECT_FALSE (UrlHandOver::handOver ("/tmp/file.wav --flag", listener));
    EXPECT_EQ (dispatched, juce::StringArray ("harkwell://auth/KEY1 KEY1", "other://host/KEY2"));

    const auto log = logFile.loadFileAsString();
    // These lines must be present, or the checks for missing keys below would pass on an empty
    // log.
    EXPECT_TRUE (log.contains ("MarlApplication:anotherInstanceStarted:\tForwarded url: \"harkwell://auth"));
    EXPECT_TRUE (log.contains ("New Instance started with cmd: other://host"));
    EXPECT_TRUE (log.contains ("New Instance started with cmd: /tmp/file.wav --flag"));
    EXPECT_FALSE (log.contains ("KEY1"));
    EXPECT_FALSE (log.contains ("KEY2"));
}

namespace
{
/** Two instances of one user in this process: the first one's channel and
    instance lock (held on a descriptor of its own, as another process's
    would be), and the second launch's hand-over. */
class SecondLaunchTest : public GuiTest
{
protected:
    ~SecondLaunchTest() override
    {
        // The releaser thread stops first and closes firstLock itself, so it has to finish before
        // both are touched here. Destroying a std::thread that is still joinable would also end
        // the process.
        if (releaser.joinable())
            releaser.join();
        first.stop();
        for (int fd : { firstLock, secondLock })
            if (fd >= 0)
                ::close (fd);
        root.deleteRecursively();
    }

    void SetUp() override
    {
        // The lock file lies beside the socket, and open() creates a file but not its folder, so
        // listening comes before locking.
        ASSERT_TRUE (first.listen()) << first.getLastError();
        firstLock = lockOn();
        ASSERT_GE (firstLock, 0);
    }

    /** A descriptor holding the instance lock, or -1 while another holds it. */
    int lockOn() const
    {
        const auto path = socketFile.getSiblingFile ("instance.lock").getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock() belongs to the open file description, so a second open() conflicts even within
        // one process. LOCK_NB makes it fail at once instead of blocking, leaving the waiting to
        // handOverOrWait().
        if (fd >= 0 && flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close (fd);
            return -1;
        }
        return fd;
    }

    UrlHandOver::SecondLaunch launch (int waitMs)
    {
        return UrlHandOver::handOverOrWait (
            socketFile, link, [this] {
                ++lockTries;
                // A successful try keeps its descriptor, so the lock stays held until the
                // destructor closes it.
                secondLock = lockOn();
                return secondLock >= 0;
            },
            waitMs, 20);
    }

    /** The first instance ends after `ms`: its channel closes, its lock goes. */
    void firstEndsAfter (int ms)
    {
        releaser = std::thread ([this, ms] {
            juce::Thread::sleep (ms);
            first.stop();
            ::close (firstLock);
            // Keeps the destructor from closing the same descriptor number again.
            firstLock = -1;
        });
    }

    const juce::String link { "harkwell://auth/SECRETKEY" };
    juce::File root { juce::File ("/tmp").getChildFile ("ho-" + juce::Uuid().toString().substring (0, 12)) };
    juce::File socketFile { root.getChildFile ("run").getChildFile ("instance.sock") };
    // Declared before the channel whose callback fills it, so it is made earlier and destroyed
    // later.
    juce::StringArray received;
    InstanceChannel first { socketFile, [this] (const juce::String& text) { received.add (text); } };
    int firstLock = -1, secondLock = -1, lockTries = 0;
    std::thread releaser;
};
} // namespace

TEST_F (SecondLaunchTest, ARunningInstanceTakesTheLink)
{
    EXPECT_EQ (launch (2000), UrlHandOver::SecondLaunch::handedOver);
    for (int i = 0; i < 100 && received.isEmpty(); ++i)
        pump();
    EXPECT_EQ (received, juce::StringArray (link));
    // A link that was taken leaves no reason to try the lock.
    EXPECT_EQ (lockTries, 0);
}

TEST_F (SecondLaunchTest, AQuittingInstanceRefusesTheLinkAndTheLaunchStartsOnceItHasGone)
{
    first.refuseFromNowOn();
    firstEndsAfter (300);

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (launch (5000), UrlHandOver::SecondLaunch::startHere);
    // The clock starts after the 300 ms thread does, so slightly less may be measured; 250 allows
    // for that.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 250u);
    EXPECT_GE (secondLock, 0); // this launch now holds the lock

    pump (200);
    EXPECT_TRUE (received.isEmpty()); // the quitting instance never acts on it
}

TEST_F (SecondLaunchTest, AnInstanceThatNeverEndsIsGivenUpWithALogLine)
{
    MarlLogger::getInstance().setCurrentLevel (3);
    first.refuseFromNowOn();

    // The first instance keeps its lock throughout, so each try fails until the 300 ms bound,
    // which the log gives as 0.3 s.
    EXPECT_EQ (launch (300), UrlHandOver::SecondLaunch::givenUp);
    EXPECT_GT (lockTries, 1);
    EXPECT_LT (secondLock, 0);

    const auto log = MarlLogger::getInstance().getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("The running instance did not end within 0.3 s")) << log.getLastCharacters (600);
    EXPECT_FALSE (log.contains ("SECRETKEY"));
}

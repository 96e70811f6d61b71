#include "GuiTestFixture.h"
#include "MarlLogger.h"
#include "QuitSequence.h"
#include "QuitSignals.h"

#include <csignal>
#include <sys/wait.h>

namespace
{
/** A fake database whose server is a real child process. */
class QuitSequenceTest : public GuiTest
{
protected:
    ~QuitSequenceTest() override
    {
        if (serverPid > 0)
        {
            kill (serverPid, SIGKILL);
            waitpid (serverPid, nullptr, 0);
        }
    }

    /** A stand-in server; one that does not stop is left alone by the
        controller's stop (as a hung server would be). */
    void startServer (bool stops)
    {
        serverStops = stops;
        serverPid = fork();
        if (serverPid == 0)
        {
            execl ("/bin/sleep", "sleep", "30", (char*) nullptr);
            _exit (127);
        }
    }

    /** A non-blocking wait, as the database object asks. */
    bool serverRunning()
    {
        if (serverPid <= 0)
            return false;
        int status = 0;
        if (waitpid (serverPid, &status, WNOHANG) == 0)
            return true;
        serverPid = -1;
        return false;
    }

    QuitSequence::Hooks hooks()
    {
        QuitSequence::Hooks h;
        h.isSyncInProgress = [this] { return syncing; };
        h.isSyncDialogShowing = [this] { return dialogShowing; };
        h.showSyncDialog = [this] { dialogShowing = true; ++dialogsShown; };
        h.isSearchBusy = [this] { return searchBusy; };
        h.isStoreBusy = [this] { return storeBusy; };
        h.isServerProcessRunning = [this] { return serverRunning(); };
        h.aboutToQuit = [this] {
            ++aboutToQuitCalls;
            storeBusy = false;
            if (serverPid > 0 && serverStops)
                kill (serverPid, SIGTERM);
        };
        h.killServer = [this] {
            ++kills;
            if (serverPid > 0)
                kill (serverPid, SIGKILL);
        };
        h.pauseSyncing = [this] { paused = true; };
        h.stopLoop = [this] { ++loopStops; };
        return h;
    }

    void pumpUntilStopped (int timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (loopStops == 0 && juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMs)
            pump (10);
    }

    pid_t serverPid = -1;
    bool serverStops = true;
    bool syncing = false, dialogShowing = false, searchBusy = false, storeBusy = false, paused = false;
    int dialogsShown = 0, aboutToQuitCalls = 0, kills = 0, loopStops = 0;
};
} // namespace

TEST_F (QuitSequenceTest, NothingBusyStopsAtOnce)
{
    QuitSequence quit (hooks());
    quit.check();
    EXPECT_EQ (loopStops, 1);
    EXPECT_EQ (aboutToQuitCalls, 0);
    EXPECT_TRUE (quit.isAboutToQuitPending()); // shutdown tells the controller
}

TEST_F (QuitSequenceTest, ASyncAsksFirstAndASecondRequestDoesNothing)
{
    syncing = true;
    QuitSequence quit (hooks());
    quit.check();
    quit.check();
    EXPECT_EQ (dialogsShown, 1);
    EXPECT_EQ (loopStops, 0);

    // "Cancel Shutdown": the program runs on; a later request asks again.
    dialogShowing = false;
    quit.check();
    EXPECT_EQ (dialogsShown, 2);

    // "Quit": syncing paused, loop stopped without waiting for the database.
    storeBusy = true;
    quit.quitDuringSync();
    EXPECT_TRUE (paused);
    EXPECT_EQ (loopStops, 1);
    EXPECT_EQ (aboutToQuitCalls, 0);
}

TEST_F (QuitSequenceTest, WaitsForTheServerWithoutBlockingAndTellsTheControllerOnce)
{
    startServer (true);
    storeBusy = true;
    QuitSequence quit (hooks());

    const auto start = juce::Time::getMillisecondCounter();
    quit.check();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 100u); // returns at once
    EXPECT_EQ (loopStops, 0);
    EXPECT_EQ (aboutToQuitCalls, 1);
    EXPECT_FALSE (quit.isAboutToQuitPending());

    quit.check(); // another request meanwhile
    pumpUntilStopped (5000);
    EXPECT_EQ (loopStops, 1);
    EXPECT_EQ (aboutToQuitCalls, 1);
    EXPECT_EQ (kills, 0);
    EXPECT_EQ (serverPid, -1);
}

TEST_F (QuitSequenceTest, AServerThatIgnoresTheStopIsKilledAfterTheBound)
{
    startServer (false);
    QuitSequence quit (hooks());
    quit.giveUpAfterMs = 400;

    const auto start = juce::Time::getMillisecondCounter();
    quit.check();
    pumpUntilStopped (5000);
    const auto took = juce::Time::getMillisecondCounter() - start;
    EXPECT_EQ (loopStops, 1);
    EXPECT_EQ (kills, 1);
    EXPECT_GE (took, 400u);
    EXPECT_LT (took, 3000u);

    int status = 0;
    ASSERT_EQ (waitpid (serverPid, &status, 0), serverPid);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    serverPid = -1;
    EXPECT_TRUE (MarlLogger::getInstance().getLogFile().loadFileAsString().contains ("database server"));
}

TEST_F (QuitSequenceTest, ASyncStartingWhileWaitingStopsTheChecks)
{
    startServer (false);
    QuitSequence quit (hooks());
    quit.check();
    syncing = true;
    pump (300);
    EXPECT_EQ (dialogsShown, 1);
    EXPECT_EQ (loopStops, 0);
    pump (300);
    EXPECT_EQ (dialogsShown, 1); // no further checks until the next request
}

TEST_F (QuitSequenceTest, ASignalDuringASyncParksItAndQuitsWithinTheBound)
{
    // SIGTERM (logging out, a service manager) while a collection syncs: no
    // dialog waits for a click that never comes; the sync is parked and the
    // usual wait for the server follows, bounded.
    syncing = true;
    startServer (false);
    QuitSequence quit (hooks());
    quit.giveUpAfterMs = 400;
    QuitSignals::install ([&quit] { quit.quitBySignal(); });

    const auto start = juce::Time::getMillisecondCounter();
    ::raise (SIGTERM);
    pumpUntilStopped (5000);
    QuitSignals::uninstall();

    EXPECT_EQ (loopStops, 1);
    EXPECT_EQ (dialogsShown, 0);
    EXPECT_TRUE (paused);
    EXPECT_EQ (aboutToQuitCalls, 1);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);

    // A user's quit request still asks.
    QuitSequence asked (hooks());
    asked.check();
    EXPECT_EQ (dialogsShown, 1);
}

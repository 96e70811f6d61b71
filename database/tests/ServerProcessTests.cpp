// The server process side without a real server: port choice, the launch
// command line and connection strings, launch retries driven by fake server
// scripts, the process sweep, server-log clean-up and the debounce timer.

#include "DatabaseTestSupport.h"
#include <MarlDatabaseTestAccess.h>
#include "ResourceUtilities.h"

#include <SmallDisk.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

using namespace harkwell::test;

// Each row shows that getFirstViablePort both returns its choice and stores it in
// portUsedForMongod, so code that reads the stored port later sees the same number. A new
// MarlDatabase per row keeps the failed ports of one row from leaking into the next.
TEST (ServerPorts, FirstViablePortSkipsFailedPorts)
{
    struct Case
    {
        juce::Array<int> failed;
        int expected;
    };
    // Ports are tried upwards from 27017, and a failed port is passed over wherever it stands:
    // with only 27018 failed the answer stays 27017. In the last row all three usual ports have
    // failed and the answer is 27020, one past them, not an error value. Callers must therefore be
    // ready for a port beyond the usual range.
    const Case cases[] = {
        { {}, 27017 },
        { { 27017 }, 27018 },
        { { 27018 }, 27017 },
        { { 27017, 27018 }, 27019 },
        { { 27017, 27018, 27019 }, 27020 },
    };
    for (const auto& c : cases)
    {
        MarlDatabase db;
        for (auto p : c.failed)
            db.addFailedPort (p);
        EXPECT_EQ (db.getFirstViablePort(), c.expected);
        EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (db).load(), c.expected);
    }
}

TEST (ServerPorts, BeginInitializationOnlyOnce)
{
    MarlDatabase db;
    // With 27017 failed the first run has to pick 27018, which shows that the port is really
    // chosen during beginInitialization.
    db.addFailedPort (27017);
    db.beginInitialization();
    EXPECT_TRUE (MarlDatabaseTestAccess::initializationBegun (db));
    EXPECT_EQ (db.getInitState(), MarlDatabase::initStateCheckingForExistingService);
    EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (db).load(), 27018);
    // 27019 is a value the port search would not give here. If the second beginInitialization ran
    // the search again it would put 27018 back, so finding 27019 afterwards proves that the call
    // returned early.
    MarlDatabaseTestAccess::portUsedForMongod (db) = 27019;
    db.beginInitialization();
    EXPECT_EQ (MarlDatabaseTestAccess::portUsedForMongod (db).load(), 27019);
}

TEST (ServerLaunch, CommandLineAndConnectionStrings)
{
    // The bundle has to exist before any path is asked for, because the executable and the data
    // folder are both resolved through it.
    ScopedBundle bundle;
    const auto exe = MarlDatabase::getMongodExecutable();
    EXPECT_EQ (exe, bundle.resources().getChildFile ("mongod"));

    const auto args = MarlDatabase::buildLaunchArguments (exe, 27018);
    // The arrays are compared element by element, so the order is fixed as well as the content.
    // The fake server scripts depend on it: counted from the executable as 0, the log path is
    // argument 9, which a script reads as "$9".
    const juce::StringArray expected { exe.getFullPathName(),
                                       "--dbpath",
                                       ResourceUtilities::getDatabaseDirectory().getFullPathName(),
                                       "--port",
                                       "27018",
                                       "--verbose",
                                       "--bind_ip",
                                       "127.0.0.1",
                                       "--logpath",
                                       ResourceUtilities::getLogDirectory().getChildFile ("mongo.log").getFullPathName() };
    EXPECT_EQ (args, expected);
    // Element 2 is the value of --dbpath. It must lie below the bundle's own application-data
    // folder, so that no test works on a real catalogue.
    EXPECT_TRUE (args[2].startsWith (bundle.appData().getFullPathName()));

    // The single timeout goes into both the server selection and the connect option, and the pool
    // sizes are part of this string.
    EXPECT_EQ (MarlDatabase::buildOwnServerConnectionString (27017, 12000),
               "mongodb://127.0.0.1:27017/?serverSelectionTimeoutMS=12000&connectTimeoutMS=12000&minPoolSize=3&maxPoolSize=100");
    // The probe takes its two timeouts separately, selection first and connect second, and sets no
    // pool sizes.
    EXPECT_EQ (MarlDatabase::buildProbeConnectionString (27019, 10000, 12000),
               "mongodb://127.0.0.1:27019/?serverSelectionTimeoutMS=10000&connectTimeoutMS=12000");
}

namespace
{
// The result of one launch as its callback reported it. If finished is still false the callback
// did not come in time, and the other two fields hold only their defaults.
struct LaunchOutcome
{
    bool finished = false;
    bool success = false;
    int port = 0;
};

// Turns the asynchronous startDaemon into a call that returns a result, by running the message
// loop until the callback has come or timeoutMs is over. A timeout is not reported here, so a test
// that cares must check finished itself.
LaunchOutcome launch (MarlDatabase& db, int port, int attempts, int timeoutMs = 10000)
{
    LaunchOutcome outcome;
    // The check reads the old outcome before it is overwritten, so a second callback during the
    // wait fails the test instead of quietly replacing the first result.
    db.startDaemon (port, attempts, [&outcome] (bool ok, int p) {
        EXPECT_FALSE (outcome.finished) << "onFinished called twice";
        outcome = { true, ok, p };
    });
    pumpMessagesUntil ([&outcome] { return outcome.finished; }, timeoutMs);
    return outcome;
}
} // namespace

TEST (ServerLaunch, PortOutOfRangeFailsWithoutStartingAProcess)
{
    // Without further ports the range ends at portLimit, as documented.
    ScopedBundle bundle;
    // This script would stay alive if it were run, so a launch by mistake would show up as a
    // success and in the launch count.
    bundle.installScript ("sleep 30");
    LogCapture log;
    MarlDatabase db;
    // With no further ports the usual three are the whole range, and 27020 is already outside it.
    MarlDatabaseTestAccess::furtherLaunchPorts (db) = 0;
    for (auto p : { 27017, 27018, 27019 })
        db.addFailedPort (p);
    const int port = db.getFirstViablePort();
    const auto outcome = launch (db, port, 20);
    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.success);
    EXPECT_EQ (outcome.port, 27020);
    EXPECT_EQ (bundle.countLaunches(), 0);
    EXPECT_TRUE (log.contains ("MarlDatabase::startDaemon:\tFailed to launch Mongod! Last port tried was: 27020"));
    // There are two ways to give up: the ports run out or the attempts do. All 20 attempts are
    // still unused here, so the message about attempts must not appear.
    EXPECT_FALSE (log.contains ("Maximum number of attempts"));
}

TEST (ServerLaunch, WithTheUsualPortsFailedTheLaunchGoesOnToAFreePortPastThem)
{
    ScopedBundle bundle;
    // The exec replaces the shell with sleep under the same process id. A signal sent to the child
    // then reaches the sleep itself and leaves no orphan behind.
    bundle.installScript ("exec sleep 30");
    MarlDatabase db;
    // This is the wait after which a child that is still alive counts as started; a short one
    // keeps the test quick.
    MarlDatabaseTestAccess::launchCheckDelayMs (db) = 50;
    // Six ports in a row are used from here: first to first + 2 as the usual ones, first + 3 as
    // the occupied one and first + 4 as the one expected to work.
    const int first = freeTestPorts (6);
    useTestPorts (db, first);
    for (int p = first; p < first + 3; ++p)
        db.addFailedPort (p);
    // One port past the usual ones is taken: it is skipped without a launch.
    juce::StreamingSocket taken;
    // The listening socket has to stay open during the whole launch. The search starts at first +
    // 3, finds it occupied and goes on to first + 4; the launch count of 1 shows that no server
    // was started for the occupied port.
    ASSERT_TRUE (taken.createListener (first + 3, "127.0.0.1"));
    const auto outcome = launch (db, db.getFirstViablePort(), 20);
    EXPECT_TRUE (outcome.success);
    EXPECT_EQ (outcome.port, first + 4);
    EXPECT_EQ (bundle.countLaunches(), 1);
    shutDown (db);
}

TEST (ServerLaunch, MissingExecutableFailsAtOnceAndStartUpFails)
{
    ScopedBundle bundle; // no mongod in it
    MarlDatabase db;
    // The 100 ms limit is part of the test: a missing executable must be reported without waiting
    // for a launch check or using up the 20 attempts.
    const auto outcome = launch (db, 27017, 20, 100);
    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.success);
    EXPECT_EQ (outcome.port, 27017);

    MarlDatabase db2;
    // The port is set by hand because beginInitialization, which normally chooses it, is not
    // called here. The same failure then has to arrive as the failed state, with no pool created.
    MarlDatabaseTestAccess::portUsedForMongod (db2) = 27017;
    db2.startMongoDaemon();
    EXPECT_EQ (db2.getInitState(), MarlDatabase::initStateFailed);
    EXPECT_EQ (db2.getPool(), nullptr);
}

TEST (ServerLaunch, ExitCode100RetriesTheSamePortUntilAttemptsRunOut)
{
    // Start-up passes 20 attempts; three show the rule without a long wait.
    ScopedBundle bundle;
    bundle.installScript ("exit 100");
    LogCapture log;
    MarlDatabase db;
    // Exit code 100 uses up an attempt but keeps the port, so 3 attempts mean three launches, all
    // on 27017. Other exit codes change the port instead, as the next test shows.
    const auto outcome = launch (db, 27017, 3, 20000);
    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.success);
    EXPECT_EQ (outcome.port, 27017);
    EXPECT_EQ (bundle.countLaunches(), 3);
    EXPECT_EQ (log.count ("Exit code: 100, killing mongo daemon..."), 3);
    EXPECT_EQ (log.count ("Killing mongo daemon..."), 3);
    EXPECT_TRUE (log.contains ("Failed to launch Mongod! Last port tried was: 27017"));
    EXPECT_TRUE (log.contains ("Maximum number of attempts tried with no success."));
    EXPECT_FALSE (log.contains ("Trying next port"));
}

TEST (ServerLaunch, OtherExitCodeMovesToTheNextPort)
{
    // The last usual port moves on to the further ports, then the range ends.
    ScopedBundle bundle;
    bundle.installScript ("exit 48");
    LogCapture log;
    MarlDatabase db;
    const int first = freeTestPorts (6);
    useTestPorts (db, first);
    // Three usual ports and two further ones make first + 4 the last port allowed.
    MarlDatabaseTestAccess::furtherLaunchPorts (db) = 2;
    const auto outcome = launch (db, first + 2, 20);
    EXPECT_FALSE (outcome.success);
    // The launch starts on the last usual port: first + 2, first + 3 and first + 4 each end with
    // 48, which makes three launches. The next candidate, first + 5, is out of range, so it is
    // reported as the last port tried although nothing was started on it.
    EXPECT_EQ (outcome.port, first + 5);
    EXPECT_EQ (bundle.countLaunches(), 3);
    EXPECT_TRUE (log.contains ("Launching Mongod failed with exit code: 48")) << log.text();
    EXPECT_TRUE (log.contains ("Trying next port: " + juce::String (first + 3)));
    EXPECT_TRUE (log.contains ("Trying next port: " + juce::String (first + 4)));
    EXPECT_TRUE (log.contains ("Failed to launch Mongod! Last port tried was: " + juce::String (first + 5)));
}

TEST (ServerLaunch, ChildStillRunningCountsAsStartedAndQuitStopsIt)
{
    ScopedBundle bundle;
    bundle.installScript ("exec sleep 30");
    MarlDatabase db;
    MarlDatabaseTestAccess::launchCheckDelayMs (db) = 50;
    const auto outcome = launch (db, 27018, 20);
    EXPECT_TRUE (outcome.success);
    EXPECT_EQ (outcome.port, 27018);
    // Success here means only that the process is alive. A sleep never answers a connection, so
    // the state stays at waiting for launch and reaching the server is a separate step.
    EXPECT_EQ (db.getInitState(), MarlDatabase::initStateWaitingForLaunch);
    EXPECT_TRUE (db.isDaemonRunning());

    db.aboutToQuit();
    // The messages are pumped because the child may need a moment to end after aboutToQuit has
    // returned.
    EXPECT_TRUE (pumpMessagesUntil ([&db] { return ! db.isDaemonRunning(); }, 3000));
    db.aboutToQuit(); // a second call is harmless
    EXPECT_FALSE (db.isDaemonRunning());
}

TEST (ServerLaunch, ServerOutputGoesNowhere)
{
    // A server that writes a lot to its standard streams must never block on
    // a pipe nobody reads.
    ScopedBundle bundle;
    // Each stream gets 2,000,000 bytes, far more than a pipe usually holds, so a launch through
    // unread pipes would block the script in head. The marker file is created only after both
    // writes, and since $0 is the script's own path it lands in the bundle's resources.
    bundle.installScript ("head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; touch \"$(dirname \"$0\")/written\"; exec sleep 30");
    MarlDatabase db;
    // The launch is reported once this delay is over, and the marker is checked right afterwards.
    // The delay therefore has to leave the script enough time for its output.
    MarlDatabaseTestAccess::launchCheckDelayMs (db) = 1500;
    const auto outcome = launch (db, 27017, 20);
    EXPECT_TRUE (outcome.success);
    // 4 MB written without a reader: the script got past its output.
    EXPECT_TRUE (bundle.resources().getChildFile ("written").existsAsFile());
    shutDown (db);
}

//==============================================================================
TEST (ProcessSweep, MatchesOnlyServersOfThisProgramsDataFolder)
{
    ScopedEnvironment noBundle ("HARKWELL_BUNDLE_DIR", "");
    ServerProcessSweep sweep;
    sweep.dataFolder = juce::File ("/home/u/.config/Holtmark/Harkwell/data/db");
    const juce::String own = sweep.dataFolder.getFullPathName();
    const juce::String otherInstance = "/home/u/other-home/.config/Holtmark/Harkwell/data/db";
    const juce::String exe = "/Apps/Harkwell/Contents/Resources/mongod";
    const int me = (int) ::getuid();
    struct Case
    {
        ServerProcessSweep::ProcessInfo info;
        // The process id found holding the data folder's lock, or 0 if there is none.
        int lockHolder;
        bool expected;
    };
    // Rows 11 to 16 vary what is known of the data folder. A trailing slash makes no difference,
    // and an unknown folder is accepted only if the process itself holds the lock: 15 matches lock
    // holder 15, while 16 does not match 99. Rows 17 to 22 have the right folder but a wrong path,
    // name or user, or an empty path, so the folder alone is never enough.
    const Case cases[] = {
        { { 11, "mongod", exe, me, 1, false, own }, 0, true },
        { { 12, "mongod", exe, me, 1, false, own + "/" }, 0, true },
        { { 13, "mongod", exe, me, 1, false, otherInstance }, 0, false }, // another instance's server
        { { 14, "mongod", exe, me, 1, false, "" }, 0, false },            // folder unknown
        { { 15, "mongod", exe, me, 1, false, "" }, 15, true },            // holds the folder's lock
        { { 16, "mongod", exe, me, 1, false, otherInstance }, 99, false },
        { { 17, "mongod", "/usr/bin/mongod", me, 1, false, own }, 0, false },
        { { 18, "mongodx", "/Apps/Harkwell/Contents/Resources/mongodx", me, 1, false, own }, 0, false },
        { { 19, "mongo", "/Apps/Harkwell/Contents/Resources/mongo", me, 1, false, own }, 0, false },
        { { 20, "mongod", "/Apps/harkwell/mongod", me, 1, false, own }, 0, false },
        { { 21, "mongod", exe, me + 1, 1, false, own }, 0, false },
        { { 22, "mongod", "", me, 1, false, own }, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sweep.matches (c.info, c.lockHolder), c.expected) << c.info.pid;

    ServerProcessSweep narrowed;
    narrowed.dataFolder = sweep.dataFolder;
    // The required folder narrows the match further: the same process passes when its executable
    // lies below the folder and fails when it does not.
    narrowed.requiredFolder = "/Apps/Harkwell";
    EXPECT_TRUE (narrowed.matches (cases[0].info));
    narrowed.requiredFolder = "/Other/Harkwell";
    EXPECT_FALSE (narrowed.matches (cases[0].info));

    ServerProcessSweep noFolder; // nothing is known to be ours
    EXPECT_FALSE (noFolder.matches (cases[0].info));
}

namespace
{
/** A real document server on the folder and port, not of the code under
        test; waits until it holds its folder's lock. */
struct TestServer
{
    TestServer (const juce::File& exe, const juce::File& dataFolder, int port)
    {
        dataFolder.createDirectory();
        // The port is part of the log's name, so two servers whose data folders are siblings would
        // still write separate logs.
        process.start (juce::StringArray { exe.getFullPathName(), "--dbpath", dataFolder.getFullPathName(), "--port", juce::String (port),
                                           "--bind_ip", "127.0.0.1", "--logpath", dataFolder.getSiblingFile ("mongo-" + juce::String (port) + ".log").getFullPathName() });
        // The wait also ends when the process has died, so a server that fails to start does not
        // cost the full ten seconds. The constructor reports nothing, so tests must check
        // isRunning before they rely on the server.
        pumpMessagesUntil ([&] { return ServerProcessSweep::findLockHolder (dataFolder) == process.getProcessId() || ! process.isRunning(); }, 10000);
    }
    ~TestServer()
    {
        // SIGKILL cannot be caught or ignored. Waiting for the end matters because the folders,
        // declared before the server in the test, are removed right after this destructor.
        process.signal (SIGKILL);
        pumpMessagesUntil ([this] { return ! process.isRunning(); }, 5000);
    }
    ServerChildProcess process;
};
} // namespace

TEST (ProcessSweep, StopsOnlyTheServerOfTheOwnDataFolder)
{
    // Two instances of the program with their own application-data folders
    // run servers from the same bundle; a sweep of one (its own server has
    // already ended) leaves the other's server running.
    ScopedBundle bundle;
    ASSERT_TRUE (bundle.installRealServer());
    TemporaryFolder otherHome;
    const auto otherData = otherHome.get().getChildFile ("Holtmark/Harkwell/data/db");
    otherData.createDirectory();
    const int port = freeTestPorts (2);

    TestServer other (bundle.resources().getChildFile ("mongod"), otherData, port);
    // This server uses the program's own data folder but is not a child of db, so it stands for
    // one left over from an earlier run. Only the sweep can find it.
    TestServer stray (bundle.resources().getChildFile ("mongod"), ResourceUtilities::getDatabaseDirectory(), port + 1);
    ASSERT_TRUE (other.process.isRunning());
    ASSERT_TRUE (stray.process.isRunning());
    EXPECT_EQ (ServerProcessSweep::findLockHolder (ResourceUtilities::getDatabaseDirectory()), stray.process.getProcessId());
    EXPECT_EQ (ServerProcessSweep::findLockHolder (otherData), other.process.getProcessId());
    // The data path read from the running process must equal the program's own folder exactly,
    // since this is what the sweep compares.
    auto strayDetails = ServerProcessSweep::readProcess (stray.process.getProcessId());
    ASSERT_TRUE (strayDetails.has_value());
    EXPECT_EQ (strayDetails->dataPath, ResourceUtilities::getDatabaseDirectory().getFullPathName());

    MarlDatabase db; // no own child: killDaemon sweeps
    // A short grace period lets the sweep finish well within the three seconds waited below.
    MarlDatabaseTestAccess::processSweep (db).gracePeriodMs = 500;
    db.killDaemon();

    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! stray.process.isRunning(); }, 3000));
    // Some extra time after the stray has gone, so that a signal wrongly sent to the other server
    // would have taken effect before the check.
    pumpMessages (200);
    EXPECT_TRUE (other.process.isRunning());
}

TEST (ProcessSweep, AProcessIdLeftInTheLockFileByADeadServerIsNotTrusted)
{
    ScopedBundle bundle;
    const auto folder = ResourceUtilities::getDatabaseDirectory();
    // This test process is alive but holds no lock on the file.
    folder.getChildFile ("mongod.lock").replaceWithText (juce::String (::getpid()) + "\n");
    // The id in the file belongs to a living process, so a mere check for life would accept it.
    // The holder is taken from the lock itself, and 0 means that nobody holds it; a missing file
    // below gives the same answer.
    EXPECT_EQ (ServerProcessSweep::findLockHolder (folder), 0);
    folder.getChildFile ("mongod.lock").deleteFile();
    EXPECT_EQ (ServerProcessSweep::findLockHolder (folder), 0);
}

TEST (ServerChild, EndsWithTheProgramThatStartedIt)
{
    // A program killed outright (SIGKILL, a crash) must not leave its server
    // holding the catalogue: the server child goes with it.
    TemporaryFolder folder;
    const auto pidFile = folder.get().getChildFile ("server.pid");
    // The forked copy plays the program that gets killed. It must never return into the test
    // framework, or the remaining tests would run twice, hence the endless loop around pause,
    // which returns after a handled signal.
    const pid_t program = ::fork();
    if (program == 0)
    {
        ServerChildProcess server;
        // With sh -c the first argument after the script becomes $0, here the path of the pid
        // file. The exec keeps the process id, so the number written by echo is also that of the
        // sleep.
        server.start (juce::StringArray { "/bin/sh", "-c", "echo $$ > \"$0\"; exec sleep 30", pidFile.getFullPathName() });
        for (;;)
            ::pause();
    }
    // This also guards the kill below: a failed fork gives -1, and kill with -1 addresses every
    // process the user may signal.
    ASSERT_GT (program, 0);
    // A missing or still empty file reads as 0, so the wait lasts until a real process id is
    // there.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }, 5000));
    const int serverPid = pidFile.loadFileAsString().trim().getIntValue();
    // The server must be seen alive first; otherwise the check after the kill would pass for a
    // server that never ran.
    ASSERT_TRUE (ServerProcessSweep::readProcess (serverPid).has_value());

    ::kill (program, SIGKILL);
    ::waitpid (program, nullptr, 0);
    // The orphan is collected by whichever process inherits it, at a time the test cannot control.
    // A zombie has already ended, so it counts as gone.
    EXPECT_TRUE (pumpMessagesUntil ([serverPid] {
        auto p = ServerProcessSweep::readProcess (serverPid);
        return ! p || p->zombie;
    },
                                    2000));
    ::kill (serverPid, SIGKILL);
}

TEST (ServerChild, ReportsHowTheChildEnded)
{
    ServerChildProcess child;
    EXPECT_FALSE (child.isRunning());
    EXPECT_EQ (child.getProcessId(), 0);

    ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", "exit 48" }));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! child.isRunning(); }, 5000));
    // The exit code and the signal are kept apart: a normal end gives 48 with signal 0, while the
    // killed child below gives code 0 with SIGKILL. An exit code of 0 alone therefore does not
    // prove a normal end.
    EXPECT_EQ (child.getExitCode(), 48u);
    EXPECT_EQ (child.getTerminationSignal(), 0);

    // The same object is started again, so the results of the previous child must not remain.
    ASSERT_TRUE (child.start (juce::StringArray { "/bin/sleep", "30" }));
    EXPECT_TRUE (child.isRunning());
    EXPECT_TRUE (child.signal (SIGKILL));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! child.isRunning(); }, 5000));
    EXPECT_EQ (child.getExitCode(), 0u);
    EXPECT_EQ (child.getTerminationSignal(), SIGKILL);
    // Once the child has ended its id may be given to another process, so signal has to refuse.
    EXPECT_FALSE (child.signal (SIGKILL));
    // Collected: no zombie is left behind.
    EXPECT_FALSE (ServerProcessSweep::readProcess (child.getProcessId()).has_value());

    // A server that cannot be run is known at once, with exec's error, and
    // ends as a shell reports it.
    EXPECT_FALSE (child.start (juce::StringArray { "/no/such/server" }));
    EXPECT_EQ (child.getStartError(), ENOENT);
    EXPECT_FALSE (child.isRunning());
    EXPECT_EQ (child.getExitCode(), 127u);
}

TEST (ProcessSweep, ReadsProcessDetailsFromProc)
{
    auto me = ServerProcessSweep::readProcess (::getpid());
    ASSERT_TRUE (me.has_value());
    EXPECT_EQ (me->uid, (int) ::getuid());
    EXPECT_GT (me->startTime, 0);
    EXPECT_TRUE (juce::File (me->executablePath).existsAsFile());
    // 0x3fffffff is 1073741823, far above the highest process id Linux allows (4194304), so no
    // process can have it.
    EXPECT_FALSE (ServerProcessSweep::readProcess (0x3fffffff).has_value());
}

//==============================================================================
TEST (ServerLogs, RemoveOldLogFilesKeepsTheLastOnes)
{
    ScopedBundle bundle;
    const auto logs = ResourceUtilities::getLogDirectory();
    logs.getChildFile ("mongo.log").replaceWithText ("current");
    for (auto name : { "mongo.log.2026-01-01", "mongo.log.2026-01-02", "MONGO.log.x", "mongo.log.2026-01-03", "mongo.log.2026-01-04" })
        logs.getChildFile (name).replaceWithText ("old");

    // Only five rotated logs exist, which is within the limit of 7, so nothing is deleted and the
    // result is false. The count of 6 below includes the current mongo.log.
    EXPECT_FALSE (MarlDatabase::removeOldLogFiles (7));
    EXPECT_EQ (logs.findChildFiles (juce::File::findFiles, false, "mongo.log*").size(), 6);

    for (auto name : { "mongo.log.2026-01-05", "mongo.log.2026-01-06", "mongo.log.2026-01-07", "mongo.log.2026-01-08" })
        logs.getChildFile (name).replaceWithText ("old");
    // Nine rotated logs ("MONGO.log.x" matches the wildcard too): the two
    // first in case-insensitive path order go.
    EXPECT_TRUE (MarlDatabase::removeOldLogFiles (7));
    EXPECT_FALSE (logs.getChildFile ("mongo.log.2026-01-01").exists());
    EXPECT_FALSE (logs.getChildFile ("mongo.log.2026-01-02").exists());
    EXPECT_TRUE (logs.getChildFile ("mongo.log.2026-01-03").exists());
    EXPECT_TRUE (logs.getChildFile ("mongo.log").exists());

    // Of the seven rotated logs left six go. The current mongo.log is neither counted nor deleted,
    // even at the smallest limit used here.
    EXPECT_TRUE (MarlDatabase::removeOldLogFiles (1));
    EXPECT_EQ (logs.findChildFiles (juce::File::findFiles, false, "mongo.log.*").size(), 1);
    EXPECT_TRUE (logs.getChildFile ("mongo.log").exists());
}

TEST (ServerLogs, CheckLogSizeNeedsAClient)
{
    ScopedBundle bundle;
    LogCapture log;
    MarlDatabase db;
    const auto big = ResourceUtilities::getLogDirectory().getChildFile ("mongo.log");
    {
        juce::FileOutputStream out (big);
        // Moving to the limit and writing a single byte gives a file one byte over it without
        // writing all the content before.
        out.setPosition (MarlDatabase::maximumServerLogSize);
        out.writeByte (1);
    }
    ASSERT_GT (big.getSize(), MarlDatabase::maximumServerLogSize);
    db.checkLogSize(); // no client: nothing is sent, nothing logged
    EXPECT_FALSE (log.contains ("logrotate"));
}

TEST (DebounceTimer, ManyTriggersGiveOneCallback)
{
    MarlDatabase::DebounceTimer timer;
    int calls = 0;
    timer.callback = [&calls] { ++calls; };
    // Five triggers in quick succession each ask for 100 ms, and they must merge into one pending
    // callback.
    for (int i = 0; i < 5; ++i)
        timer.trigger (100);
    pumpMessagesUntil ([&calls] { return calls > 0; }, 1000);
    // Another 250 ms, more than two intervals, gives a repeating timer or a queued extra trigger
    // time to show itself.
    pumpMessages (250);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (timer.isTimerRunning());
    // A timer that has fired can be triggered again, and with a different delay.
    timer.trigger (20);
    pumpMessagesUntil ([&calls] { return calls > 1; }, 1000);
    EXPECT_EQ (calls, 2);
}

TEST (ServerVersion, VersionStringWithoutPool)
{
    LogCapture log;
    MarlDatabase db;
    EXPECT_EQ (db.getMongodVersionString(), "mongod: unknown");
    EXPECT_TRUE (log.contains ("MarlDatabase::getMongodVersionString:\tCould not acquire mongo client from pool (pool starved)."));
    // A version already stored is returned as it is, so this second call succeeds although there
    // is still no pool.
    MarlDatabaseTestAccess::mongodVersion (db) = "4.4.18";
    EXPECT_EQ (db.getMongodVersionString(), "mongod: 4.4.18");
}

TEST (ServerLaunch, ADataFolderTheServerCannotUseStopsTheLaunchAtOnceWithTheServersCause)
{
    // The server names the folder and the cause in its log and ends with 60:
    // no relaunch, no other port, and start-up fails with that cause.
    ScopedBundle bundle;
    // The script adds two log lines in the server's JSON form to "$9", the log path of the launch
    // command line: first the cause, then a general line about the exit. The second one is there
    // to show that the last error in the log is not simply taken as the cause.
    bundle.installScript ("printf '%s\\n' '{\"t\":{\"$date\":\"x\"},\"s\":\"E\",\"c\":\"STORAGE\",\"ctx\":\"main\",\"msg\":\"Failed to open the data in /d/db: "
                          "storage error: database disk image is malformed\"}' '{\"s\":\"E\",\"c\":\"CONTROL\",\"msg\":\"exiting with code 60\"}' >> \"$9\"\n"
                          "exit 60");
    LogCapture log;
    MarlDatabase db;
    // The launch check would come only after 60 seconds, but the test waits 20. The result can
    // therefore arrive in time only if the child's end is noticed by itself.
    MarlDatabaseTestAccess::launchCheckDelayMs (db) = 60000;
    const auto outcome = launch (db, 27017, 20, 20000);
    EXPECT_TRUE (outcome.finished);
    EXPECT_FALSE (outcome.success);
    EXPECT_EQ (outcome.port, 27017);
    EXPECT_EQ (bundle.countLaunches(), 1);
    EXPECT_FALSE (log.contains ("Trying next port"));
    EXPECT_FALSE (log.contains ("Killing mongo daemon"));
    EXPECT_EQ (db.getDataFolderProblem(), "Failed to open the data in /d/db: storage error: database disk image is malformed");
    EXPECT_TRUE (log.contains ("database disk image is malformed")) << log.text();

    MarlDatabase db2;
    MarlDatabaseTestAccess::launchCheckDelayMs (db2) = 60000;
    // The same refusal now goes through the whole start-up. The launch count runs on over the
    // databases of this test, so 2 means one more launch.
    useTestPorts (db2, freeTestPorts (3));
    EXPECT_EQ (runStartup (db2, 20000), MarlDatabase::initStateFailed);
    EXPECT_EQ (bundle.countLaunches(), 2);
    EXPECT_TRUE (db2.getDataFolderProblem().contains ("malformed"));

    // Without a word in the log (a full disk keeps it from being written)
    // the cause is still a refusal of the folder.
    bundle.installScript ("exit 60");
    MarlDatabase db3;
    MarlDatabaseTestAccess::launchCheckDelayMs (db3) = 60000;
    // Only the exit code 60 is left to go by, so the test asks for some explanation, not for a
    // certain text.
    const auto silent = launch (db3, 27018, 20, 20000);
    EXPECT_FALSE (silent.success);
    EXPECT_EQ (bundle.countLaunches(), 3);
    EXPECT_TRUE (db3.getDataFolderProblem().isNotEmpty());
}

TEST (ServerLaunch, TheRefusalReadFromTheServerLogIsTheLaunchsOwn)
{
    TemporaryFolder folder;
    const auto log = folder.getChildFile ("mongo.log");
    const juce::String earlier = "{\"s\":\"E\",\"c\":\"STORAGE\",\"msg\":\"Failed to open the data in /d: earlier\"}\n"
                                 "{\"s\":\"E\",\"c\":\"CONTROL\",\"msg\":\"exiting with code 60\"}\n";
    const juce::String now = "{\"s\":\"I\",\"c\":\"CONTROL\",\"msg\":\"MongoDB starting : pid=1\"}\n"
                             "{\"s\":\"E\",\"c\":\"STORAGE\",\"msg\":\"Unable to write the process id to the lock file: /d/mongod.lock (No space left on device)\"}\n"
                             "{\"s\":\"E\",\"c\":\"CONTROL\",\"msg\":\"exiting with code 60\"}\n";
    log.replaceWithText (earlier + now);
    // Reading from offset 0 covers both launches, and the refusal of the later one must win. The
    // lines about the exit code are errors too but are passed over.
    EXPECT_EQ (MarlDatabase::readDataFolderRefusal (log, 0), "Unable to write the process id to the lock file: /d/mongod.lock (No space left on device)");
    // The launch wrote nothing (its disk is full): the earlier refusal is not its cause.
    log.replaceWithText (earlier);
    // The offset equals the file's size, so nothing after it belongs to this launch and the result
    // is empty. A log that does not exist gives the same empty result.
    EXPECT_EQ (MarlDatabase::readDataFolderRefusal (log, log.getSize()), "");
    EXPECT_EQ (MarlDatabase::readDataFolderRefusal (folder.getChildFile ("none.log"), 0), "");
}

TEST (ServerLaunch, ARefusalWithoutAWordOnAFullDiskIsToldAsAFullDisk)
{
    harkwell::test::SmallDisk disk (256);
    // Where the small disk cannot be mounted the test is skipped with the reason, not failed.
    if (! disk.isMounted())
        GTEST_SKIP() << disk.why();
    ScopedBundle bundle;
    bundle.installScript ("exit 60");
    // Moves the application data onto the small disk, while the executable still comes from the
    // bundle.
    ScopedEnvironment appData ("HARKWELL_APPDATA_DIR", disk.getFolder().getFullPathName());
    // Both folders have to be there before the disk is filled, since afterwards there may be no
    // room to create them.
    ASSERT_TRUE (ResourceUtilities::getDatabaseDirectory().isDirectory());
    ASSERT_TRUE (ResourceUtilities::getLogDirectory().isDirectory());
    {
        juce::FileOutputStream out (disk.getFolder().getChildFile ("filler"));
        const juce::MemoryBlock block (4096, true);
        // Each block is flushed at once because the stream buffers its writes; only then does a
        // full disk show in the status and end the loop. The enclosing scope closes the file
        // before the launch.
        while (out.write (block.getData(), block.getSize()) && out.getStatus().wasOk())
            out.flush();
    }
    MarlDatabase db;
    MarlDatabaseTestAccess::launchCheckDelayMs (db) = 60000;
    const auto outcome = launch (db, 27017, 20, 20000);
    EXPECT_FALSE (outcome.success);
    // The script logged nothing, so the message has to come from looking at the disk itself, and
    // it must name the data folder concerned.
    EXPECT_TRUE (db.getDataFolderProblem().startsWith ("No space left on device: the disk that holds "
                                                       + ResourceUtilities::getDatabaseDirectory().getFullPathName()))
        << db.getDataFolderProblem();
}

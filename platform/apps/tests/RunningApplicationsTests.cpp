// Running applications are found through /proc: the tests start copies of
// "sleep" under names of their own, registered in the table for the test.

#include "RunningApplications.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Ties a running process and its table entry to one scope: the constructor does both, the
// destructor undoes both. A test therefore ends its programs by leaving a block, and queries after
// the block must find nothing.
struct Peer
{
    Peer (const juce::File& folder, const juce::String& peerName, const juce::String& identifier) : name (peerName)
    {
        // The copy's file name is what the queries are expected to report as executableName, so it
        // is also the key of the registration.
        auto exe = folder.getChildFile (name);
        juce::File ("/bin/sleep").copyFileTo (exe);
        exe.setExecutePermission (true);
        // Registered before the start, so the process never runs under a name the table does not
        // know yet.
        RunningApplications::registerExecutable (name, identifier);
        // The 30 seconds bound the life of a copy that is not killed; a test has to be done with
        // its peers within that time.
        process.start (juce::StringArray { exe.getFullPathName(), "30" });
    }
    ~Peer()
    {
        process.kill();
        RunningApplications::unregisterExecutable (name);
    }
    juce::String name;
    juce::ChildProcess process;
};

// Turns "not found" into 0, so a comparison with a real pid fails as a plain mismatch instead of
// reading an empty optional.
int pidOf (const std::optional<RunningApplications::Application>& app) { return app.has_value() ? app->pid : 0; }
} // namespace

TEST (RunningApplications, FoundByPrefixAndByExactIdentifier)
{
    // createTempFile only picks an unused name and creates nothing, hence the separate
    // createDirectory.
    auto folder = juce::File::createTempFile ("apps");
    folder.createDirectory();
    // A random number from 0 to 2^30 - 1 goes into names and identifiers, so that peers of another
    // run at the same time do not answer these queries.
    const auto unique = juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
    {
        // A longer identifier that only begins with the prefix.
        Peer longer (folder, "pt-long-" + unique, "com.test" + unique + ".ProToolsBeta");
        Peer exact (folder, "pt-" + unique, "com.test" + unique + ".ProTools");
        // Starting returns without waiting for the child to have become the copied program; the
        // pause lets both show up under their own names.
        juce::Thread::sleep (100);

        // The prefix is the whole identifier of one peer and the beginning of the other's:
        // ".ProTools" also starts ".ProToolsBeta". The prefix query may thus return either, the
        // exact query just one.
        const auto prefix = "com.test" + unique + ".ProTools";
        const auto first = RunningApplications::firstWithPrefix (prefix);
        ASSERT_TRUE (first.has_value());
        // The process started first has the lower pid and comes first.
        EXPECT_EQ (first->executableName, "pt-long-" + unique);

        const auto exactOnes = RunningApplications::withIdentifier (prefix);
        ASSERT_EQ (exactOnes.size(), 1);
        EXPECT_EQ (exactOnes[0].executableName, "pt-" + unique);
        EXPECT_GT (exactOnes[0].pid, 0);

        // Every string begins with the empty string, so without special treatment an empty prefix
        // would match any application; the expected answer is none.
        EXPECT_FALSE (RunningApplications::firstWithPrefix ("").has_value());
        EXPECT_FALSE (RunningApplications::firstWithPrefix ("com.test" + unique + ".Premiere").has_value());
    }
    // The shorter prefix covers both identifiers, so one check shows that neither peer is found
    // after the block.
    EXPECT_FALSE (RunningApplications::firstWithPrefix ("com.test" + unique).has_value());
    folder.deleteRecursively();
}

TEST (RunningApplications, ARememberedApplicationCountsOnlyWhileItRuns)
{
    auto folder = juce::File::createTempFile ("apps");
    folder.createDirectory();
    const auto unique = juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
    const auto identifier = "com.test" + unique + ".Editor";
    int firstPid = 0;
    {
        auto first = std::make_unique<Peer> (folder, "ed-a-" + unique, identifier);
        juce::Thread::sleep (100);
        const auto found = RunningApplications::firstWithPrefix (identifier);
        ASSERT_TRUE (found.has_value());
        firstPid = found->pid;
        // With the complete identifier as prefix, both queries must name the same process.
        EXPECT_EQ (pidOf (RunningApplications::firstWithIdentifier (identifier)), firstPid);

        // Asked again while it runs: the same process.
        EXPECT_EQ (pidOf (RunningApplications::firstWithPrefix (identifier)), firstPid);

        // Its executable leaves the table: no longer that application.
        RunningApplications::unregisterExecutable ("ed-a-" + unique);
        EXPECT_FALSE (RunningApplications::firstWithPrefix (identifier).has_value());
        RunningApplications::registerExecutable ("ed-a-" + unique, identifier);
        // The entry is back and the process was never restarted, so the pid must be the old one.
        EXPECT_EQ (pidOf (RunningApplications::firstWithPrefix (identifier)), firstPid);

        // It ends and another starts: the new one, for both kinds of query.
        first->process.kill();
        // Waits up to two seconds for the end, since a killed process can still be listed for a
        // moment.
        first->process.waitForProcessToFinish (2000);
        EXPECT_FALSE (RunningApplications::firstWithPrefix (identifier).has_value());
        EXPECT_FALSE (RunningApplications::firstWithIdentifier (identifier).has_value());
        // Shares the identifier but not the executable name, so the name checked below proves
        // which of the two was found.
        Peer second (folder, "ed-b-" + unique, identifier);
        juce::Thread::sleep (100);
        const auto next = RunningApplications::firstWithPrefix (identifier);
        ASSERT_TRUE (next.has_value());
        EXPECT_NE (next->pid, firstPid);
        EXPECT_EQ (next->executableName, "ed-b-" + unique);
        EXPECT_EQ (pidOf (RunningApplications::firstWithIdentifier (identifier)), next->pid);
    }
    EXPECT_FALSE (RunningApplications::firstWithPrefix (identifier).has_value());
    folder.deleteRecursively();
}

TEST (RunningApplications, ATestPeersNameIsNoApplicationUnlessATestRegistersIt)
{
    // Programs named like the test peers, started without registration, as
    // any program of the user's might be named.
    auto folder = juce::File::createTempFile ("apps");
    folder.createDirectory();
    // Holds the process objects beyond the loop, so the programs can be killed at the end of the
    // test.
    juce::OwnedArray<juce::ChildProcess> programs;
    juce::Array<int> pids;
    for (auto name : { "fake-protools", "fake-premiere" })
    {
        auto exe = folder.getChildFile (name);
        juce::File ("/bin/sleep").copyFileTo (exe);
        exe.setExecutePermission (true);
        auto* program = programs.add (new juce::ChildProcess());
        ASSERT_TRUE (program->start (juce::StringArray { exe.getFullPathName(), "30" }));
        // An unregistered name is answered with an empty identifier, even while a program of that
        // name runs.
        EXPECT_EQ (RunningApplications::identifierForExecutable (name), "") << name;
    }
    // Each is running (its /proc entry names it) before the list is asked.
    for (int i = 0; i < 500; ++i)
    {
        int seen = 0;
        for (auto name : { "fake-protools", "fake-premiere" })
            if (std::system (("pgrep -x " + juce::String (name) + " >/dev/null").toRawUTF8()) == 0)
                ++seen;
        // Stops as soon as both names are seen; otherwise 500 rounds of 10 ms give the programs
        // about five seconds to appear. Without this wait the checks below could pass just because
        // nothing was running yet.
        if (seen == 2)
            break;
        juce::Thread::sleep (10);
    }

    // Five characters are compared because "fake-" is five long, which covers both programs with
    // one check.
    for (const auto& app : RunningApplications::list())
        EXPECT_NE (app.executableName.substring (0, 5), "fake-") << app.executableName << " taken for " << app.bundleIdentifier;
    for (auto identifier : { "com.avid.ProTools", "com.adobe.PremierePro" })
        for (const auto& app : RunningApplications::withIdentifier (identifier))
            EXPECT_NE (app.executableName.substring (0, 5), "fake-") << identifier;

    for (auto* program : programs)
        program->kill();
    folder.deleteRecursively();
}

TEST (RunningApplications, ActivateWithoutADisplayAnswersFalse)
{
    // Copied into a String before setenv, which may invalidate the pointer that getenv returned. A
    // null result cannot be made into text, hence the empty string.
    const juce::String old = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
    setenv ("DISPLAY", ":4711", 1);
    EXPECT_FALSE (RunningApplications::activate (1));
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // display :4711.
    setenv ("DISPLAY", old.toRawUTF8(), 1);
}

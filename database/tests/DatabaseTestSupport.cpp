#include "DatabaseTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include "MarlLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace harkwell::test
{
namespace
{
    /** Every test process gets a message manager on its main thread. */
    class MessageThreadEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            juce::MessageManager::getInstance();
            // A database object made outside a ScopedBundle sweeps the servers
            // of whatever bundle the environment names. Name one of this
            // process's own, so such a sweep can never reach the servers that
            // other test processes started from the shared build bundle.
            // (The build's own server is still found through originalBundle.)
            const auto ownBundle = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("harkwell-no-bundle-" + juce::Uuid().toString())
                                       .getChildFile ("Harkwell");
            setenv ("HARKWELL_BUNDLE_DIR", ownBundle.getFullPathName().toRawUTF8(), 1);
            // The log file is chosen once, in the process's own application-data
            // folder, before any test points that folder elsewhere.
            MarlLogger::getInstance();
        }
        void TearDown() override { juce::MessageManager::deleteInstance(); }
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new MessageThreadEnvironment());

    juce::String bundleFromCtest()
    {
        if (const char* b = std::getenv ("HARKWELL_BUNDLE_DIR"); b != nullptr)
            return b;
        return {};
    }

    const juce::String originalBundle = bundleFromCtest();
} // namespace

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

ScopedEnvironment::ScopedEnvironment (const char* n, const juce::String& value) : name (n)
{
    if (const char* old = std::getenv (n); old != nullptr)
        previous = old;
    setenv (n, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous)
        setenv (name.c_str(), previous->c_str(), 1);
    else
        unsetenv (name.c_str());
}

ScopedBundle::ScopedBundle()
{
    root = folder.get().getChildFile ("Harkwell");
    resources().createDirectory();
    appData().createDirectory();
    bundleEnv = std::make_unique<ScopedEnvironment> ("HARKWELL_BUNDLE_DIR", root.getFullPathName());
    appDataEnv = std::make_unique<ScopedEnvironment> ("HARKWELL_APPDATA_DIR", appData().getFullPathName());
}

juce::File ScopedBundle::resources() const
{
    return root.getChildFile ("Contents/Resources");
}

juce::File ScopedBundle::appData() const
{
    return root.getChildFile ("appdata/Harkwell");
}

void ScopedBundle::installScript (const juce::String& body)
{
    const auto script = resources().getChildFile ("mongod");
    script.replaceWithText ("#!/bin/sh\necho launch >> \"$(dirname \"$0\")/launches.txt\"\n" + body + "\n", false, false, "\n");
    script.setExecutePermission (true);
}

bool ScopedBundle::installRealServer()
{
    const auto real = realServerExecutable();
    if (! real.existsAsFile())
        return false;
    const auto target = resources().getChildFile ("mongod");
    if (! real.copyFileTo (target))
        return false;
    target.setExecutePermission (true);
    return true;
}

int ScopedBundle::countLaunches() const
{
    juce::StringArray lines;
    resources().getChildFile ("launches.txt").readLines (lines);
    lines.removeEmptyStrings();
    return lines.size();
}

juce::File realServerExecutable()
{
    if (originalBundle.isNotEmpty())
        return juce::File (originalBundle).getChildFile ("Contents/Resources/mongod");
    // Run by hand: the bundle of the build tree the test executable lies in.
    for (auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         ! dir.isRoot(); dir = dir.getParentDirectory())
        if (auto exe = dir.getChildFile ("Harkwell/Contents/Resources/mongod"); exe.existsAsFile())
            return exe;
    return {};
}

int runStartup (MarlDatabase& db, int timeoutMs)
{
    pumpMessagesUntil ([&db] {
        db.runStartupTimerStep();
        const int state = MarlDatabaseTestAccess::initState (db);
        return state == MarlDatabase::initStateCompleted || state == MarlDatabase::initStateFailed;
    },
                       timeoutMs);
    return MarlDatabaseTestAccess::initState (db);
}

void useTestPorts (MarlDatabase& db, int first)
{
    MarlDatabaseTestAccess::firstPort (db) = first;
    MarlDatabaseTestAccess::portLimit (db) = first + 3;
    MarlDatabaseTestAccess::portUsedForMongod (db) = first;
}

int freeTestPorts (int count)
{
    // Below the application's ports (27017...) and the system's ephemeral
    // range; each process draws from its own random sequence.
    constexpr int lowest = 20000, highest = 27000;
    static juce::Random random (juce::Time::getHighResolutionTicks() ^ (juce::int64)::getpid());
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int first = lowest + random.nextInt (highest - lowest - count);
        bool free = true;
        for (int port = first; free && port < first + count; ++port)
        {
            juce::StreamingSocket probe;
            free = probe.createListener (port, "127.0.0.1");
        }
        if (free)
            return first;
    }
    ADD_FAILURE() << "no " << count << " free consecutive ports found";
    return lowest;
}

void shutDown (MarlDatabase& db)
{
    db.aboutToQuit();
    pumpMessagesUntil ([&db] { return ! db.isDaemonRunning(); }, 5000);
}
} // namespace harkwell::test

#pragma once

#include "LogCapture.h"
#include "MarlDatabase.h"

#include <TemporaryFolder.h>

#include <functional>
#include <memory>

namespace harkwell::test
{
/** Runs the message loop until the condition holds or the time is up;
    returns the condition's last value. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);
void pumpMessages (int milliseconds);

/** Sets an environment variable for the scope, restoring the old value. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value);
    ~ScopedEnvironment();

private:
    std::string name;
    std::optional<std::string> previous;
};

/** A bundle of its own (HARKWELL_BUNDLE_DIR) below a temporary folder whose
    path contains the product name, with a server executable of the test's
    choosing, and an application-data folder (HARKWELL_APPDATA_DIR) there too. */
class ScopedBundle
{
public:
    ScopedBundle();
    /** Writes a shell script as the bundle's mongod. */
    void installScript (const juce::String& body);
    /** Copies the real server executable of the build into this bundle;
        false when the build has none. */
    bool installRealServer();
    juce::File resources() const;
    juce::File appData() const;
    /** Lines written by scripts that append to "launches.txt". */
    int countLaunches() const;

private:
    TemporaryFolder folder;
    juce::File root;
    std::unique_ptr<ScopedEnvironment> bundleEnv;
    std::unique_ptr<ScopedEnvironment> appDataEnv;
};

/** The build's real server executable (from the bundle that ctest names), or
    a non-existing file. */
juce::File realServerExecutable();

/** Drives start-up the way the application controller's 500 ms timer does,
    without the waits, until the state is 6 or 7 or the time is up. */
int runStartup (MarlDatabase& db, int timeoutMs);

/** Ports of the tests' own servers, away from the default range so a test
    never meets a server of a developer's running application. */
void useTestPorts (MarlDatabase& db, int first);

/** The first of `count` consecutive loopback ports that nothing listens on
    now, chosen at random below the default range, so test processes that
    run side by side (other build trees included) start their servers on
    ports of their own instead of reaching each other's. */
int freeTestPorts (int count);

/** Stops the database object's server and waits until the child has gone. */
void shutDown (MarlDatabase& db);
} // namespace harkwell::test

/*
 * Measures elapsed time, runs the message loop while waiting, and starts and stops the controller
 * or a lone server process for the benchmarks. The sandbox has to be constructed first, because it
 * sets the environment variables, and its start() has to succeed before a controller is launched.
 * Whatever waits on the controller goes through pumpUntil, so messages keep being handled on the
 * calling thread. serverStartup blocks its thread instead, since it needs no message loop.
 */
#include "ControllerBenchSupport.h"
#include <MarlDatabaseTestAccess.h>

#include "PrivateServerBundle.h"

#include <cstdlib>
#include <iostream>

namespace harkwell::bench
{
double secondsSince (juce::int64 startTicks)
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
}

bool pumpUntil (const std::function<bool()>& condition, double timeoutSeconds)
{
    const auto start = juce::Time::getHighResolutionTicks();
    // The condition is tested before the time limit, so one that already holds succeeds even with
    // a limit of 0.
    while (! condition())
    {
        if (secondsSince (start) > timeoutSeconds)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

juce::String loadAverage()
{
    // The line reads like "0.52 0.58 0.59 1/467 12345"; each cut drops the last field, leaving
    // "0.52 0.58 0.59".
    return juce::File ("/proc/loadavg").loadFileAsString().upToLastOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
}

ControllerBenchSandbox::ControllerBenchSandbox (const juce::String& prefix)
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, "", false))
{
    // Never the user's own settings, logs or catalogue.
    root.getChildFile ("config").createDirectory();
    root.getChildFile ("appdata").createDirectory();
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("HARKWELL_APPDATA_DIR", root.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);
}

ControllerBenchSandbox::~ControllerBenchSandbox()
{
    // Members are destroyed only after this body, so without the reset the folder would vanish
    // while the GUI library still runs.
    gui.reset();
    // Symbolic links are not followed: a catalogue linked into the sandbox loses its link, not its
    // data.
    root.deleteRecursively();
}

bool ControllerBenchSandbox::start()
{
    if (! usePrivateBundleWith (root.getChildFile ("server"), { "mongod" }))
        return false;
    // The process counts as a standalone application, as Harkwell does, so
    // the GUI library installs its X error handler (Xlib's own ends the
    // process at the first error, e.g. an atom a display without window
    // manager lacks).
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    return true;
}

std::unique_ptr<MarlComponent> launchController (int firstPort, const juce::String& userId, bool onScreen)
{
    auto controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
    controller->setSize (1400, 900);
    auto& db = controller->services().database();
    // Set before the sign-in is reported below. With firstPort 28911 the limit is 28914, clear of
    // the 28916 that the benchmark passes to serverStartup.
    MarlDatabaseTestAccess::firstPort (db) = firstPort;
    MarlDatabaseTestAccess::portLimit (db) = firstPort + 3;
    MarlDatabaseTestAccess::portUsedForMongod (db) = firstPort;
    MarlDatabaseTestAccess::account (db).getStatus = [] { return 3; };
    // Captured by value, as the function outlives this call's reference.
    MarlDatabaseTestAccess::account (db).getUserId = [userId] { return userId; };
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    if (onScreen)
    {
        controller->addToDesktop (0);
        controller->setVisible (true);
        controller->toFront (true);
    }
    return controller;
}

void quit (std::unique_ptr<MarlComponent>& controller)
{
    controller->aboutToQuit();
    // The wait's result is ignored: after 60 s the controller is deleted regardless.
    pumpUntil ([&] { return ! controller->services().database().isDaemonRunning(); }, 60);
    controller.reset();
}

double serverStartup (int port, const std::function<void (mongocxx::client&)>& prepare)
{
    juce::ChildProcess server;
    const auto start = juce::Time::getHighResolutionTicks();
    // Flags of 0 capture no output, so the server cannot stall on a full pipe that nobody reads.
    if (! server.start (MarlDatabase::buildLaunchArguments (MarlDatabase::getMongodExecutable(), port), 0))
        return -1;
    // The port is bound before the data is loaded; a patient ping waits for
    // the load. A refused connection is tried again with a new client: one
    // client waits out a 5 s cool-down after a failed connection.
    const std::string uri = "mongodb://127.0.0.1:" + std::to_string (port)
                            + "/?directConnection=true&connectTimeoutMS=600000&socketTimeoutMS=600000&serverSelectionTimeoutMS=600000";
    std::unique_ptr<mongocxx::client> client;
    double seconds = -1;
    while (seconds < 0 && secondsSince (start) < 600)
    {
        try
        {
            client = std::make_unique<mongocxx::client> (mongocxx::uri (uri));
            (*client)["admin"].run_command (bsoncxx::from_json (R"({"ping": 1})").view());
            // Taken before prepare and the shutdown, so neither counts; failed attempts and their
            // 2 ms pauses do.
            seconds = secondsSince (start);
        }
        catch (const std::exception&)
        {
            juce::Thread::sleep (2);
        }
    }
    try
    {
        if (client != nullptr && prepare != nullptr)
            prepare (*client);
        if (client != nullptr)
            (*client)["admin"].run_command (bsoncxx::from_json (R"({"shutdown": 1})").view());
    }
    catch (const std::exception& e)
    {
        // An error here, such as the connection dropping during shutdown, is only printed; the
        // measured time is still returned.
        std::cout << "  server: " << e.what() << "\n";
    }
    if (! server.waitForProcessToFinish (120000))
        server.kill();
    return seconds;
}
} // namespace harkwell::bench

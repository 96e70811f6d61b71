#pragma once

// What the tests of the controller against the bundle's document server
// share: the GUI library set up once per process, and a controller signed in
// as a test user whose server listens on ports of its own.

#include "ConnectionTracker.h"
#include "DatabaseTestSupport.h"
#include "MarlComponent.h"

#include <gtest/gtest.h>

namespace harkwell::test
{
/** Sets the GUI library up once for the whole process and never shuts it
    down. A shutdown deletes the singletons the application makes once per
    run (the settings among them), which are never made again, so a later
    controller in the same process would find none; and a shutdown at exit
    would talk to the private X display after it has gone. */
inline void initialiseGuiForTheProcess()
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
}

/** Ends the connection probe before the process's static objects go: its
    timer thread reads the settings, which are destroyed at exit. (The
    application deletes it with the other objects deleted at shutdown; the
    tests keep the GUI library up to the end, see above.) */
struct ConnectionProbeTeardown : ::testing::Environment
{
    void TearDown() override { ConnectionTracker::deleteInstance(); }
};
inline auto* const connectionProbeTeardown = ::testing::AddGlobalTestEnvironment (new ConnectionProbeTeardown());

/** A controller without window, with its database signed in as a test user
    (the database start-up waits for a user) on loopback ports that nothing
    listened on when it was made, so test processes running side by side
    never reach each other's servers. */
struct ControllerFixture : ::testing::Test
{
    ControllerFixture() { initialiseGuiForTheProcess(); }

    ScopedBundle bundle;
    std::unique_ptr<MarlComponent> controller;

    void makeController()
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->setSize (1200, 800);
        useTestPorts (controller->database, freeTestPorts (4));
        controller->database.account.getStatus = [] { return 3; };
        controller->database.account.getUserId = [] { return juce::String ("controllerTestUser"); };
    }

    void TearDown() override
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->database.isDaemonRunning(); }, 10000);
            controller.reset();
        }
    }
};
} // namespace harkwell::test

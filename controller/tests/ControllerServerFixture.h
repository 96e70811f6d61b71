#pragma once

// What the tests of the controller against the bundle's document server
// share: the GUI library set up once per process (ControllerProcess.h), and a
// controller signed in as a test user whose server listens on ports of its
// own.

#include "ControllerProcess.h"
#include <MarlDatabaseTestAccess.h>
#include "DatabaseTestSupport.h"
#include "MarlComponent.h"

#include <gtest/gtest.h>

namespace harkwell::test
{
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
        useTestPorts (controller->services().database(), freeTestPorts (4));
        MarlDatabaseTestAccess::account (controller->services().database()).getStatus = [] { return 3; };
        MarlDatabaseTestAccess::account (controller->services().database()).getUserId = [] { return juce::String ("controllerTestUser"); };
    }

    /** Shows the controller as a window of its own and waits (up to three
        seconds) for the window's own focus gain. That gain hands the keys to
        the window's component when nothing in the window had them before,
        and it comes when the X server's focus event is read: a component
        focused before then loses the keys to the window, on a loaded machine
        seconds later. (A gain that finds the window blocked, as by the
        start-up's screens, or that came before the window showed, hands the
        keys to nothing: the wait ends at its bound and nothing is left to
        take them later.) */
    void showOnDesktop()
    {
        controller->addToDesktop (0);
        controller->setVisible (true);
        controller->toFront (false);
        auto* peer = controller->getPeer();
        ASSERT_NE (peer, nullptr);
        pumpMessagesUntil ([&] {
            if (! peer->isFocused())
                peer->grabFocus();
            return controller->hasKeyboardFocus (true);
        },
                           3000);
    }

    void TearDown() override
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->services().database().isDaemonRunning(); }, 10000);
            controller.reset();
        }
    }
};
} // namespace harkwell::test

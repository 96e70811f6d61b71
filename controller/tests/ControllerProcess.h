#pragma once

// What every controller test process shares: the GUI library set up once,
// and the connection probe ended before the process's static objects go.

#include "ConnectionTracker.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

/** A base of fixtures that need the GUI library. */
struct GuiForTheProcess
{
    GuiForTheProcess() { initialiseGuiForTheProcess(); }
};

/** Ends the connection probe before the process's static objects go: its
    timer thread reads the settings, which are destroyed at exit. (The
    application deletes it with the other objects deleted at shutdown; the
    tests keep the GUI library up to the end, see above.) */
struct ConnectionProbeTeardown : ::testing::Environment
{
    void TearDown() override { ConnectionTracker::deleteInstance(); }
};
inline auto* const connectionProbeTeardown = ::testing::AddGlobalTestEnvironment (new ConnectionProbeTeardown());
} // namespace harkwell::test

#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The GUI library (message manager, desktop) for the whole process, made
    by the first test. Its shutdown deletes the settings and status
    singletons, which are never made again once deleted, so it must not end
    between tests: a second test would find no settings. */
class GuiTest : public ::testing::Test
{
protected:
    GuiTest()
    {
        static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (initialiser);
    }

    void pump (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};

#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A fresh message manager (and desktop) for every test. */
class GuiTest : public ::testing::Test
{
protected:
    void pump (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::ScopedJuceInitialiser_GUI gui;
};

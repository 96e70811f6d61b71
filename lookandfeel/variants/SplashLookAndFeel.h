#pragma once

#include "MainLookAndFeel.h"

/** The look kept for the splash screen: a dark loading-bar track and an inset bar. */
class SplashLookAndFeel final : public MainLookAndFeel
{
public:
    SplashLookAndFeel();

    void setDependentColours() override;
    void drawLoadingBar (juce::Graphics&, LoadingBar&, int x, int y, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashLookAndFeel)
};

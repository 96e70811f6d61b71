/*
 * Darkens the loading bar's track colour and paints the bar two pixels inside the given area on
 * every side, with its size held at zero when the area is smaller than that.
 */
#include "SplashLookAndFeel.h"

#include "ColourIds.h"

SplashLookAndFeel::SplashLookAndFeel() = default;

void SplashLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (ColourIds::loadingBarBackground, juce::Colour (0xff0e1b22));
}

void SplashLookAndFeel::drawLoadingBar (juce::Graphics& g, LoadingBar& bar, int x, int y, int width, int height)
{
    g.setColour (componentColour (bar, ColourIds::loadingBar));
    g.fillRoundedRectangle ((float) (x + 2), (float) (y + 2), (float) juce::jmax (width - 4, 0),
                            (float) juce::jmax (height - 4, 0), (float) (height / 2));
}

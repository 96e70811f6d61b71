#include "SplashLookAndFeel.h"

#include "ColourIds.h"

SplashLookAndFeel::SplashLookAndFeel() = default;

void SplashLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (ColourIds::loadingBarBackground, juce::Colour (0xff0e1b22));
}

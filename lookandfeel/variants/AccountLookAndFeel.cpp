/*
 * Runs the base pass first, then sets a fixed link colour.
 */
#include "AccountLookAndFeel.h"

#include "ColourIds.h"

void AccountLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (ColourIds::linkText, juce::Colour (0xff35c3ff));
}

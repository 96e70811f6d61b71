/*
 * Gives labels the textC colour once the shared colours are set.
 */
#include "StatusBarLookAndFeel.h"

#include "ColourIds.h"

void StatusBarLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (juce::Label::textColourId, colourOrBlack (ColourIds::textC));
}

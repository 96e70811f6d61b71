#include "CollectionsLookAndFeel.h"

#include "ColourIds.h"

CollectionsLookAndFeel::CollectionsLookAndFeel() = default;

void CollectionsLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff536067));
}

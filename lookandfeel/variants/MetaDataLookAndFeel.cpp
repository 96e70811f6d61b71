/*
 * Sets up the shared colours, then makes text editor backgrounds fully transparent.
 */
#include "MetaDataLookAndFeel.h"

#include "ColourIds.h"

void MetaDataLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
}

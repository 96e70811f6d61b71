#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look's drawing of a results cell's text with the current search
    terms marked. The results cell finds it by casting its look and feel. */
class ResultsCellLook
{
public:
    virtual ~ResultsCellLook() = default;

    /** Draws the text into area in textColour and marks every occurrence of
        the current search terms; the flag is the cell's selected state. */
    virtual void drawSearchTermHighlights (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                                           const juce::Colour& textColour, bool isSelected) = 0;
};

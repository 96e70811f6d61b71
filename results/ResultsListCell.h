#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text cell of the results table. Its paint asks its look to draw the
    text with the current search terms marked. */
class ResultsListCell : public juce::Component
{
public:
    /** Implemented by the main look. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Draws the text into area in textColour and marks every occurrence
            of the current search terms; the flag is the cell's own. */
        virtual void drawSearchTermHighlights (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                                               const juce::Colour& textColour, bool flag) = 0;
    };

    void setText (const juce::String& newText, juce::Colour newColour)
    {
        text = newText;
        textColour = newColour;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        if (auto* look = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
            look->drawSearchTermHighlights (g, text, getLocalBounds().toFloat(), textColour, false);
    }

private:
    juce::String text;
    juce::Colour textColour;
};

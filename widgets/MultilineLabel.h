#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Wrapped text drawn by the look and feel, in the colour of the id held in
    the property "overrideColour" (default 0x2000109). Clicks pass through. */
class MultilineLabel : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawMultilineLabel (juce::Graphics&, MultilineLabel&) = 0;
    };

    MultilineLabel();

    void paint (juce::Graphics& g) override;
    void overrideColour (int colourId);
    int getPreferedHeightForContent (int width) const;

    /** The glyphs of the text in the area, as the label draws them: the
        library's fitted text, which balances the lines it guesses the text
        needs and cuts the last one with "..." when the guess falls short,
        or, where that would cut text that word-wrapped fits the area in no
        more than maximumLines lines, the word-wrapped lines (placed in the
        area by the justification). */
    static juce::GlyphArrangement arrange (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                           juce::Justification justification, int maximumLines);

    juce::String text;
    int justification = juce::Justification::topLeft;
    int maximumLines = 1;
    juce::Font font;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultilineLabel)
};

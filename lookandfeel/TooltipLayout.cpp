/*
 * Turns tooltip text into a laid-out block by splitting off an optional title, styling both parts
 * in one attributed string and wrapping the result.
 */
#include "TooltipLayout.h"

#include "Fonts.h"

juce::TextLayout LookAndFeelHelpers::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    // Only a bar makes a title: a plain tip is all body.
    const auto title = text.containsChar ('|') ? text.upToFirstOccurrenceOf ("|", false, false) : juce::String();
    // Only the first bar splits: "A|B|C" gives title "A" and body "B|C", while "|B" has an empty
    // title and keeps its bar in the body.
    const auto body = title.isNotEmpty() ? text.fromFirstOccurrenceOf ("|", false, false) : text;

    juce::AttributedString string;
    string.setJustification (juce::Justification::centredLeft);
    string.setWordWrap (juce::AttributedString::byWord);
    if (title.isNotEmpty())
    {
        string.append (title, Fonts::baseBold().withHeight (15.0f), colour);
        if (body.isNotEmpty())
            string.append ("\n\n", Fonts::baseBold().withHeight (15.0f), colour);
    }
    string.append (body, Fonts::baseLight().withHeight (14.0f), colour.withAlpha ((juce::uint8) 0xa6));

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (string, 600.0f);
    return layout;
}

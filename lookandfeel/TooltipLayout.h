#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace LookAndFeelHelpers
{
/** The tooltip's text laid out for at most 600 pixels: a title before the
    first "|" in bold 15, an empty line, then the body in light 14 at alpha
    0xa6, both in the given colour. A text without "|", or with an empty
    title, is all body. */
juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);
} // namespace LookAndFeelHelpers

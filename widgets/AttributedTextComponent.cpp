#include "AttributedTextComponent.h"

namespace
{
/** The piece of text with every run of non-blank characters wider than
    width broken into lines that fit it, after a "/" (or another of "-_.")
    where the run has one, else where it reaches the edge: the library's
    layout wraps only at blanks, so a long path would run off the edge. */
juce::String breakLongWords (const juce::String& text, const juce::Font& font, float width)
{
    if (width <= 0.0f || font.getStringWidthFloat (text) <= width)
        return text;

    juce::String out, word;
    auto flushWord = [&] {
        while (word.isNotEmpty() && font.getStringWidthFloat (word) > width)
        {
            int fits = 1;
            while (fits < word.length() && font.getStringWidthFloat (word.substring (0, fits + 1)) <= width)
                ++fits;
            int cut = fits;
            for (int i = fits; i > fits / 3; --i)
                if (juce::String ("/-_.").containsChar (word[i - 1]))
                {
                    cut = i;
                    break;
                }
            out << word.substring (0, cut) << "\n";
            word = word.substring (cut);
        }
        out << word;
        word.clear();
    };
    for (auto c : text)
    {
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            flushWord();
            out << juce::String::charToString (c);
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }
    flushWord();
    return out;
}
} // namespace

AttributedTextComponent::AttributedTextComponent() = default;

void AttributedTextComponent::setString (const juce::AttributedString& text)
{
    string = text;
    resized();
    repaint();
}

void AttributedTextComponent::resized()
{
    const auto width = (float) getWidth();
    juce::AttributedString shown;
    shown.setJustification (string.getJustification());
    shown.setWordWrap (string.getWordWrap());
    shown.setReadingDirection (string.getReadingDirection());
    shown.setLineSpacing (string.getLineSpacing());
    for (int i = 0; i < string.getNumAttributes(); ++i)
    {
        const auto& attribute = string.getAttribute (i);
        const auto piece = string.getText().substring (attribute.range.getStart(), attribute.range.getEnd());
        shown.append (breakLongWords (piece, attribute.font, width), attribute.font, attribute.colour);
    }
    layout.createLayout (string.getNumAttributes() > 0 ? shown : string, width, 10000000.0f);
}

void AttributedTextComponent::paint (juce::Graphics& g)
{
    layout.draw (g, getLocalBounds().toFloat());
}

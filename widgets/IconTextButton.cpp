/*
 * Lays out an icon on the left with one line of text after it, over a rounded background when the
 * chosen colour is not transparent. paintButton() takes the text's start from the icon's bounds,
 * so resized() must have placed the icon first.
 */
#include "IconTextButton.h"

IconTextButton::IconTextButton (const juce::String& buttonText, const juce::String& iconPath)
    : juce::TextButton (buttonText), icon (iconPath, 0x2000005)
{
    addAndMakeVisible (icon);
    getProperties().set ("buttonType", "IconTextButton");
}

juce::Colour IconTextButton::backgroundColour() const
{
    // The property holds a colour id, not a colour. Since it also decides the inset, changing it
    // moves the icon at the next resized().
    const auto& props = getProperties();
    return findColour (props.contains ("backgroundColour") ? (int) props["backgroundColour"] : 0x2000000);
}

void IconTextButton::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    int usable = W;
    int inset = 0;
    if (! backgroundColour().isTransparent())
    {
        const int left = juce::jmin (6, usable);
        usable -= left;
        usable -= juce::jmin (6, usable);
        inset = 6;
    }
    // The icon is half the height and centred in a square at the left. At 100 x 30 with a
    // background, its side is 15 and its x is 6 + 7 = 13.
    const int s = (int) ((float) H * 0.5f);
    icon.setBounds (inset + (int) std::floor ((float) (juce::jmin (usable, H) - s) * 0.5f), (int) std::floor ((float) (H - s) * 0.5f), s, s);
}

void IconTextButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int W = getWidth();
    const int H = getHeight();
    auto textArea = getLocalBounds();
    const auto background = backgroundColour();
    if (! background.isTransparent())
    {
        g.setColour (background);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) H * 0.5f);
        textArea.removeFromRight (juce::jmin (6, W));
    }

    const auto& props = getProperties();
    g.setColour (findColour (props.contains ("textColour") ? (int) props["textColour"] : 0x2000005));
    g.setFont (getLookAndFeel().getTextButtonFont (*this, H));

    // Clamped so the text width cannot go negative. In the same example the text runs from 33 to
    // 94.
    const int x = juce::jmin (icon.getRight() + 5, textArea.getRight());
    g.drawFittedText (getButtonText(), juce::Rectangle<int> (x, 0, textArea.getRight() - x, H), juce::Justification::centredLeft, 1);
}

#include "MainLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"

MainLookAndFeel::MainLookAndFeel()
{
    setDefaultColours();
}

juce::Colour MainLookAndFeel::colourOrBlack (int colourId) const
{
    return isColourSpecified (colourId) ? findColour (colourId) : juce::Colours::black;
}

juce::Colour MainLookAndFeel::componentColour (const juce::Component& component, int colourId)
{
    if (component.isColourSpecified (colourId))
        return component.findColour (colourId, false);
    auto& look = component.getLookAndFeel();
    return look.isColourSpecified (colourId) ? look.findColour (colourId) : juce::Colours::black;
}

juce::Typeface::Ptr MainLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only fonts without a typeface of their own (the default sans-serif
    // name) are given one of the embedded faces, chosen by style alone.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return LookAndFeel_V3::getTypefaceForFont (font);

    const auto words = juce::StringArray::fromTokens (font.getTypefaceStyle(), " ", {});
    const auto hasWord = [&words] (const char* word) { return words.contains (word, true); };
    const bool slanted = hasWord ("Italic") || hasWord ("Oblique");

    juce::Font chosen;
    if (hasWord ("Bold"))
        chosen = slanted ? Fonts::getBaseFontWithStyle ("Bold", Fonts::italic) : Fonts::baseBold();
    else if (slanted)
        chosen = Fonts::getBaseFontWithStyle ("Light", Fonts::italic);
    else
        chosen = Fonts::baseLight();

    // A fallback font (no embedded face found) would come back here.
    if (chosen.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        if (auto typeface = chosen.getTypefacePtr())
            return typeface;
    return LookAndFeel_V3::getTypefaceForFont (font);
}

/*
 * Wraps the embedded typefaces as JUCE fonts and picks one by matching a wildcard pattern against
 * family and style names. A role font such as title goes through roleFont, getBaseFontWithStyle
 * and findFont, which returns a copy at height 14; roleFont then sets the height and any extra
 * spacing. The instance pointer and its deleted flag are guarded by one lock and together decide
 * between creating the singleton, using it and falling back to the default font.
 */
#include "Fonts.h"

#include "EmbeddedFontData.h"
#include "MarlLogger.h"

#include <mutex>

namespace
{
std::mutex instanceLock;
Fonts* instance = nullptr;
bool instanceWasDeleted = false;

constexpr float defaultHeight = 14.0f;

juce::Font fallbackFont (float height)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}
} // namespace

Fonts* Fonts::getInstance()
{
    // Construction happens while the lock is held, so nothing reached from the constructor may
    // call getInstance: one thread cannot take a std::mutex twice.
    std::lock_guard<std::mutex> guard (instanceLock);
    if (instance == nullptr && ! instanceWasDeleted)
        instance = new Fonts();
    return instance;
}

Fonts::Fonts()
{
    for (const auto& face : EmbeddedFontData::getFaces())
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (face.data, face.size);
        fonts.add (juce::Font (typeface).withHeight (defaultHeight));
    }
}

Fonts::~Fonts()
{
    fonts.clear();
    std::lock_guard<std::mutex> guard (instanceLock);
    if (instance == this)
    {
        instance = nullptr;
        instanceWasDeleted = true;
    }
}

// "Light" with the italic flag gives "*Light*Italic*".
juce::String Fonts::makePattern (const juce::String& style, int styleFlags)
{
    auto pattern = "*" + style + "*";
    if ((styleFlags & italic) != 0)
        pattern << "Italic*";
    if ((styleFlags & bold) != 0)
        pattern << "Bold*";
    return pattern;
}

juce::String Fonts::candidateName (const juce::Font& font)
{
    if (auto typeface = font.getTypefacePtr())
        return typeface->getName() + typeface->getStyle();
    return font.getTypefaceName() + font.getTypefaceStyle();
}

// The first match wins, so the order of the faces matters. "*Light*" fits both Light and Light
// Italic and yields the upright face because it comes first; "*Regular*" likewise yields the
// merged CJK face before Roboto Condensed.
juce::Font Fonts::findFont (const juce::String& style, int styleFlags) const
{
    const auto pattern = makePattern (style, styleFlags);
    for (const auto& font : fonts)
        if (candidateName (font).matchesWildcard (pattern, true))
            return font;

    MarlLogger::getInstance().logWarning ("Fonts::getBaseFontWithStyle:",
                                          "Font not found for style: " + style + " with: " + pattern);
    return fallbackFont (defaultHeight);
}

juce::Font Fonts::getBaseFontWithStyle (const juce::String& style, int styleFlags)
{
    if (auto* fontsInstance = getInstance())
        return fontsInstance->findFont (style, styleFlags);
    return fallbackFont (defaultHeight);
}

// The extra kerning is a proportion of the height: title adds 20 x 0.02 = 0.4 pixels between
// characters.
juce::Font Fonts::roleFont (const juce::String& style, float height, float extraKerning)
{
    auto font = getBaseFontWithStyle (style, plain).withHeight (height);
    if (extraKerning != 0.0f)
        font.setExtraKerningFactor (extraKerning);
    return font;
}

juce::Font Fonts::baseRegular() { return roleFont ("Regular", defaultHeight); }
juce::Font Fonts::baseLight() { return roleFont ("Light", defaultHeight); }
juce::Font Fonts::baseMedium() { return roleFont ("Medium", defaultHeight); }
juce::Font Fonts::baseBold() { return roleFont ("Bold", defaultHeight); }
juce::Font Fonts::regular() { return roleFont ("Regular", defaultHeight); }
juce::Font Fonts::metadata() { return roleFont ("Light", defaultHeight); }
juce::Font Fonts::title() { return roleFont ("Regular", 20.0f, 0.02f); }
juce::Font Fonts::control() { return roleFont ("Regular", 16.0f, 0.02f); }
juce::Font Fonts::browser() { return roleFont ("Regular", 18.0f); }
juce::Font Fonts::comboBox() { return roleFont ("Medium", 13.0f); }
juce::Font Fonts::paths() { return roleFont ("Light", 11.0f); }
juce::Font Fonts::levelMeterChannel() { return roleFont ("Regular", defaultHeight); }
juce::Font Fonts::resultsHeader() { return roleFont ("Regular", defaultHeight); }

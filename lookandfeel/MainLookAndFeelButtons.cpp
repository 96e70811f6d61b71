// The main look's drawing of text and toggle buttons, driven by the
// component properties the program's buttons write.
#include "MainLookAndFeel.h"

#include "ColouredButton.h"
#include "ColourIds.h"
#include "Fonts.h"

namespace
{
// A state's lookup row: two property names to try and the colour id to fall back on. The names are
// string literals, so a row returned by value has nothing to free.
struct StateColours
{
    const char* colourProperty;
    const char* colourIdProperty;
    int defaultId;
};

// A state outside the four names tested takes the last row, the one for off. With no properties
// set, "on" and "onHover" both give selectedItem, so such a button looks the same when hovered,
// while an off button goes from shade2 to shade3.
StateColours coloursForState (const juce::String& state)
{
    if (state == "disabled")
        return { "backgroundDisabledColour", "backgroundDisabledColourId", ColourIds::shade2 };
    if (state == "onHover")
        return { "backgroundOnHoverColour", "backgroundOnHoverColourId", ColourIds::selectedItem };
    if (state == "offHover")
        return { "backgroundOffHoverColour", "backgroundOffHoverColourId", ColourIds::shade3 };
    if (state == "on")
        return { "backgroundOnColour", "backgroundOnColourId", ColourIds::selectedItem };
    return { "backgroundOffColour", "backgroundOffColourId", ColourIds::shade2 };
}

/** The button's outline: left corners of radius left, right ones of radius
    right, each corner a cubic with control points 0.45 r from its ends. */
juce::Path buttonOutline (float w, float h, float left, float right)
{
    // Both radii must be at most half the shorter side, or the straight edges would run backwards;
    // drawButtonBackground caps them. A radius of 0 collapses its curves to a point and leaves
    // square corners.
    const float l = left, r = right;
    juce::Path p;
    p.startNewSubPath (0.0f, l);
    // With l = 4 this corner runs from (0, 4) by the control points (0, 1.8) and (1.8, 0) to (4,
    // 0). The path goes on clockwise from here.
    p.cubicTo (0.0f, 0.45f * l, 0.45f * l, 0.0f, l, 0.0f);
    p.lineTo (w - r, 0.0f);
    p.cubicTo (w - 0.45f * r, 0.0f, w, 0.45f * r, w, r);
    p.lineTo (w, h - r);
    p.cubicTo (w, h - 0.45f * r, w - 0.45f * r, h, w - r, h);
    p.lineTo (l, h);
    p.cubicTo (0.45f * l, h, 0.0f, h - 0.45f * l, 0.0f, h - l);
    p.closeSubPath();
    return p;
}

juce::Font defaultFont (float height) { return juce::Font (height); }

/** Reads an integer from the start of a token, after leading spaces. */
int leadingInt (const juce::String& token)
{
    // Text that does not start with a number gives 0, and trailing text is ignored, so "24px"
    // reads as 24.
    return token.trimStart().getIntValue();
}
} // namespace

// The colour and the two flags passed in are ignored: the fill follows the state string from
// ColouredButton and the button's own properties.
void MainLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto state = ColouredButton::getCurrentButtonState (button);
    const auto stateColours = coloursForState (state);
    const auto& properties = button.getProperties();

    // A literal colour wins over a colour id, and an id over the state's default. The literal is
    // read as ARGB hex digits, so "ff50e59b" is opaque, while "50e59b" has alpha 0 and paints
    // nothing.
    juce::Colour fill;
    if (properties.contains (stateColours.colourProperty))
        fill = juce::Colour::fromString (properties[stateColours.colourProperty].toString());
    else if (properties.contains (stateColours.colourIdProperty))
        fill = componentColour (button, (int) properties[stateColours.colourIdProperty]);
    else
        fill = componentColour (button, stateColours.defaultId);

    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // Two corners on one side can use up at most that whole side. An 80 x 6 button has a cap of 3,
    // which also cuts the default radius of 4 down to 3.
    const float cap = juce::jmin (w, h) * 0.5f;
    const auto radius = [&properties, cap] (const char* name) {
        const auto* value = properties.getVarPointer (name);
        return juce::jmin (value != nullptr ? (float) static_cast<double> (*value) : 4.0f, cap);
    };
    g.setColour (fill);
    g.fillPath (buttonOutline (w, h, radius ("overrideLeftRadius"), radius ("overrideRightRadius")));
}

// Picks the font by the "buttonType" property and ignores the height passed in. A button without
// the property gives an empty type, matches no case and gets the control font, as an unknown type
// does. drawButtonText draws with the result, so a change here shows on screen directly.
juce::Font MainLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    const auto type = button.getProperties()["buttonType"].toString();
    if (type == "export")
        return defaultFont (14.0f);
    if (type == "only")
        return Fonts::baseRegular().withHeight (12.0f);
    if (type == "collectionCustomizer")
        return defaultFont (18.0f);
    if (type == "collectionHeader")
        return Fonts::baseRegular().withHeight (14.0f);
    if (type == "collectionPopup")
        return Fonts::baseRegular().withHeight (16.0f);
    if (type == "IconTextButton")
        return defaultFont (14.0f);
    if (type == "MessageDialog" || type == "StandardButton")
        return Fonts::baseMedium().withHeight (13.0f);
    if (type == "LoginButton")
        return Fonts::baseMedium().withHeight (18.0f);
    if (type == "TrySyncAgainButton")
        return defaultFont (12.0f);
    if (type == "CallToAction_Small")
        return Fonts::baseMedium().withHeight (12.0f);
    if (type == "CallToAction_Medium" || type == "CallToAction_Large")
        return Fonts::control();
    if (type == "FlatButton")
    {
        auto font = Fonts::baseRegular().withHeight (13.0f);
        // An unset property converts to false, so there is no underline by default. The flag is
        // set on the local copy that withHeight made.
        font.setUnderline ((bool) button.getProperties()["FlatButton_UnderlineText"]);
        return font;
    }
    if (type == "AccountPopupFlatButton")
        return Fonts::baseRegular().withHeight (13.0f);
    return Fonts::control();
}

void MainLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    juce::Colour colour;
    // A ColouredButton works out its own content colour for its state; other text buttons use the
    // toggle colours and the dimming below.
    if (dynamic_cast<ColouredButton*> (&button) != nullptr)
        colour = ColouredButton::getContentColourForButtonWithState (button, {});
    else
    {
        colour = componentColour (button, button.getToggleState() ? juce::TextButton::textColourOnId
                                                                  : juce::TextButton::textColourOffId);
        // Halves the alpha the colour already has instead of setting a fixed one, so a text colour
        // of alpha 200 becomes 100 and a translucent one stays fainter than an opaque one.
        if (! button.isEnabled())
            colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.5)));
    }
    g.setColour (colour);

    const auto& properties = button.getProperties();
    // The property holds the raw juce::Justification flags as an integer.
    const int justification = properties.getWithDefault ("textJustification", 36);
    const int xOffset = properties.getWithDefault ("textXOffset", 0);
    const auto pin = juce::StringArray::fromTokens (properties.getWithDefault ("pinTextToIcon", "0 0 0 0").toString(),
                                                    ",; \t\r\n", {});
    // Empty tokens between separators count as missing values.
    juce::StringArray tokens;
    // The list is closed up here, so values are counted by order: "4, 0, 16, 16" splits into seven
    // tokens, of which 4, 0, 16 and 16 remain.
    for (const auto& token : pin)
        if (token.isNotEmpty())
            tokens.add (token);
    // The first value is the icon's left edge and the third its width; the others are not used for
    // placing the text.
    const int pinX = tokens.size() > 0 ? leadingInt (tokens[0]) : 0;
    const int pinWidth = tokens.size() > 2 ? leadingInt (tokens[2]) : 0;

    const int w = button.getWidth(), h = button.getHeight();
    // The text starts where the icon ends. With an offset of 6 and a pin of "4 0 16 16", x0 is 26,
    // and a button 100 wide leaves 74 for the text. The default pin sums to 0 and leaves the
    // offset alone.
    int x0 = pinX + pinWidth > 0 ? xOffset + pinX + pinWidth : xOffset;
    // Keeps the text width w - x0 from going negative on a button narrower than its icon.
    x0 = juce::jmin (x0, w);
    g.drawFittedText (button.getButtonText(), x0, 0, w - x0, h, juce::Justification (justification), 1);
}

void MainLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    const int r = button.getProperties().getWithDefault ("radioSize", juce::jmin (w, h));
    const bool border = button.getProperties().getWithDefault ("drawBorder", false);

    // A circle that fits starts at x = 0. One wider than the button is centred over it: w = 10 and
    // r = 16 give x = -3. The floor keeps both positions on whole pixels.
    const float x = std::floor ((juce::jmin (w, r) - r) / 2.0f);
    const float y = std::floor ((h - r) / 2.0f);
    g.setColour (colourOrBlack (ColourIds::backgroundC));
    g.fillEllipse (x, y, (float) r, (float) r);

    if (border)
    {
        // Inset by a pixel on each side so that the ring's stroke stays inside the disc.
        const float inner = (float) juce::jmax (0, r - 2);
        g.setColour (juce::Colour (0x33ffffffu));
        g.drawEllipse (x + 1.0f, y + 1.0f, inner, inner, 1.0f);
    }
    if (button.getToggleState())
    {
        // The dot's margin is a fifth of the circle but at least 3 pixels: r = 20 gives a margin
        // of 4 and a dot of 12, r = 10 a margin of 3 and a dot of 4. Below 6 the size is held at
        // 0.
        const int inset = juce::jmax (3, (int) (r * 0.2f));
        const float size = (float) juce::jmax (0, r - 2 * inset);
        g.setColour (colourOrBlack (ColourIds::iconButtonOn));
        g.fillEllipse (x + (float) inset, y + (float) inset, size, size);
    }

    g.setFont (defaultFont ((float) h));
    const int gap = (int) (r * 0.3f);
    g.setColour (colourOrBlack (ColourIds::textA));
    // Must follow setColour, which would reset the opacity. The circle is already drawn by now, so
    // just the text is dimmed.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    // With r = 20 the gap is 6, so the text starts at 26 and stops 2 pixels short of the right
    // edge. The font is as tall as the button, and longer text is fitted by wrapping or shrinking.
    g.drawFittedText (button.getButtonText(), r + gap, 0, juce::jmax (0, w - (r + gap) - 2), h,
                      juce::Justification::centredLeft, 10);
}

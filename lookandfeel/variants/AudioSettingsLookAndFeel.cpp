/*
 * Draws the switches, tick boxes and combo boxes of the audio settings from theme colours and two
 * paths loaded at construction. setDependentColours copies theme colours into the JUCE ids for
 * text buttons and lists, so it has to run again after a theme change. The drawing methods look
 * their colours up at paint time and compute their geometry in whole pixels from the widget's
 * size. The combo box also reads optional properties from the component itself.
 */
#include "AudioSettingsLookAndFeel.h"

#include "BundleImages.h"
#include "ColourIds.h"
#include "Fonts.h"

AudioSettingsLookAndFeel::AudioSettingsLookAndFeel()
    : checkmarkPath (BundleImages::loadOutline ("icons/Checkmark.svg")),
      smallArrowPath (BundleImages::loadOutline ("icons/Small_Arrow_Down_Icon.svg"))
{
}

// The base pass runs first, so the values set here replace whatever it gave the same ids. Both
// button states get the same colours, so a toggled text button looks no different through them.
void AudioSettingsLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    const auto selected = colourOrBlack (ColourIds::selectedItem);
    const auto text = colourOrBlack (ColourIds::textA);
    setColour (juce::TextButton::buttonColourId, selected);
    setColour (juce::TextButton::buttonOnColourId, selected);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, text);
    setColour (juce::ListBox::textColourId, text);
}

juce::Font AudioSettingsLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return Fonts::control();
}

juce::Font AudioSettingsLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Fonts::comboBox();
}

// Returns the same font for every label; a font set on the label itself is not consulted here.
juce::Font AudioSettingsLookAndFeel::getLabelFont (juce::Label&)
{
    return juce::Font (16.0f);
}

// The combo box takes ownership of the returned label. A minimum horizontal scale of 1 keeps long
// text from being squeezed.
juce::Label* AudioSettingsLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label ({}, {});
    label->setFont (getComboBoxFont (box));
    label->setMinimumHorizontalScale (1.0f);
    return label;
}

// Leaves 8 pixels at the sides and 1 above and below: a 100 x 24 box gives a label of 84 x 22 at
// (8, 1). The font is set again so that it matches getComboBoxFont after each layout.
void AudioSettingsLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 16, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

// Appearance can be adjusted per box through the properties "drawBorder" (off by default),
// "drawArrow" (on) and "radius" (3, read as a whole number). The button state and button area
// passed in are ignored.
void AudioSettingsLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                             juce::ComboBox& box)
{
    const auto& properties = box.getProperties();
    const bool drawBorder = properties.getWithDefault ("drawBorder", false);
    const bool drawArrow = properties.getWithDefault ("drawArrow", true);
    const auto radius = (float) (int) properties.getWithDefault ("radius", 3);
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);

    g.setColour (colourOrBlack (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (area, radius);
    if (drawBorder)
    {
        g.setColour (juce::Colour (0x33ffffffu));
        g.drawRoundedRectangle (area, radius, 1.0f);
    }
    if (drawArrow)
    {
        // withAlpha replaces the alpha of the arrow colour, so any transparency in the theme's
        // value has no effect here.
        g.setColour (componentColour (box, juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
        // The arrow gets a 10 x 10 area that starts 20 pixels from the right edge and is centred
        // vertically: for 100 x 24 it is at (80, 7).
        const juce::Rectangle<float> target ((float) (int) (width - 20), (float) (int) (height / 2.0f - 5.0f), 10.0f, 10.0f);
        if (! smallArrowPath.isEmpty())
            g.fillPath (smallArrowPath, smallArrowPath.getTransformToScaleToFit (target, true, juce::Justification::centred));
    }
}

// Draws a switch: a rounded track with a round knob at its right end when on and at its left end
// when off. The button's text and the hover and pressed states are not used.
void AudioSettingsLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int W = button.getWidth(), H = button.getHeight();
    const bool on = button.getToggleState();
    const juce::DropShadow shadow (juce::Colour (0xcc000000u), 2, { 0, 1 });

    // The track keeps 2 pixels free on the left, right and top and 4 at the bottom. At 60 x 24 it
    // is 56 x 18. The clamps stop small buttons from giving negative sizes: height 5 leaves 1, and
    // then 0.
    const int w = juce::jmax (W - 4, 0);
    const int h0 = juce::jmax (H - 4, 0);
    const int h = h0 - juce::jmin (h0, 2);

    g.setColour (on ? colourOrBlack (ColourIds::iconButtonOn) : juce::Colour (0xff0d0d0du));
    g.fillRoundedRectangle (2.0f, 2.0f, (float) w, (float) h, (float) (h / 2));

    // The knob is as wide as the track is high, so with w = 56 and h = 18 it starts at 40 and ends
    // at 58, the right end of the track.
    const int knobX = on ? w - h + 2 : 2;
    juce::Path knob;
    knob.addRoundedRectangle ((float) knobX, 2.0f, (float) h, (float) h, (float) (h / 2));
    // The shadow goes first, so that the white knob covers the part beneath it.
    shadow.drawForPath (g, knob);
    g.setColour (juce::Colours::white);
    g.fillPath (knob);
}

void AudioSettingsLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                            bool ticked, bool isEnabled, bool, bool)
{
    if (! ticked)
    {
        g.setColour (colourOrBlack (ColourIds::checkboxOff));
        // The half-pixel shift puts the one-pixel outline onto whole pixels instead of blurring it
        // across two.
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 2.0f, 1.0f);
        return;
    }
    g.setColour (colourOrBlack (ColourIds::checkboxOn));
    g.fillRoundedRectangle (x, y, w, h, 2.0f);

    // The mark's area is 70 % of the height wide and 80 % of that high, both cut to whole pixels.
    // For a 16 x 16 box, a = 11 and b = 8, and the offsets are floor (5 / 2) = 2 and floor (8 / 2)
    // = 4.
    const int a = (int) (0.7f * h);
    const int b = (int) (0.8f * (float) a);
    const int X = juce::roundToInt (x), Y = juce::roundToInt (y), H1 = juce::roundToInt (h);
    const int M = juce::roundToInt (juce::jmin (w, h));
    const int ox = (int) std::floor ((M - a) / 2.0), oy = (int) std::floor ((H1 - b) / 2.0);

    g.setColour (colourOrBlack (ColourIds::checkmark).withAlpha (isEnabled ? 1.0f : 0.5f));
    const auto bounds = checkmarkPath.getBounds();
    if (a > 0 && b > 0 && bounds.getWidth() > 0 && bounds.getHeight() > 0)
        g.fillPath (checkmarkPath, checkmarkPath.getTransformToScaleToFit (juce::Rectangle<float> ((float) (X + ox), (float) (Y + oy),
                                                                                                   (float) a, (float) b),
                                                                           true, juce::Justification::centred));
    else
        g.fillPath (checkmarkPath);
}

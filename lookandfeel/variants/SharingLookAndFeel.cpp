/*
 * Paints the controls of a dialog as plain rounded shapes, with geometry worked out from each
 * component's current size. The colours are set after the base class has set its own, so the base
 * call cannot overwrite them. A check box is painted by two methods that share no state: one draws
 * the text, the other measures the same text in the same font to find where the mark goes, so font
 * and height must stay equal in both.
 */
#include "SharingLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"

void SharingLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (juce::TextEditor::textColourId, juce::Colour (0x59ffffffu));
    setColour (ColourIds::checkboxOn, colourOrBlack (ColourIds::selectedItem));
    setColour (ColourIds::checkboxOff, colourOrBlack (ColourIds::textB));
}

void SharingLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int W = button.getWidth(), H = button.getHeight();
    const bool on = button.getToggleState();
    // With a text the switch is twice as wide as high, capped at the button's width; without one
    // it fills the button.
    const int sw = button.getButtonText().isNotEmpty() ? juce::jmin (W, 2 * H) : W;

    g.setColour (on ? colourOrBlack (ColourIds::selectedItem) : juce::Colour (0x26ffffffu));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) sw, (float) H, (float) (H / 2));

    // The knob keeps a margin d on each side: for H = 20 and sw = 40, d is 3 and k is 14, so the
    // knob starts at x = 3 when off and at 40 - 14 - 3 = 23 when on.
    const int d = (int) (0.15f * H);
    const int k = H - 2 * d;
    g.setColour (colourOrBlack (ColourIds::backgroundC));
    g.fillRoundedRectangle ((float) (on ? sw - k - d : d), (float) d, (float) k, (float) k, k / 2.0f);

    const int p = (int) (0.3f * H);
    g.setFont (juce::Font ((float) (H - p)));
    g.setColour (colourOrBlack (ColourIds::textA));
    // Has to follow setColour, which would replace the reduced opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(), sw + p, 0, juce::jmax (W - (sw + p), 2) - 2, H,
                      juce::Justification::centredLeft, 10, 0.0f);
}

void SharingLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const juce::Rectangle<float> whole (0.0f, 0.0f, (float) width, (float) height);
    // The ring is the one-pixel rim of the highlight left visible around the inner fill.
    // backgroundA goes in between because the last white layer is translucent and would let the
    // highlight show through.
    if (editor.hasKeyboardFocus (true))
    {
        const juce::Rectangle<float> inner (1.0f, 1.0f, (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0));
        g.setColour (colourOrBlack (ColourIds::selectedItem));
        g.fillRoundedRectangle (whole, 4.0f);
        g.setColour (colourOrBlack (ColourIds::backgroundA));
        g.fillRoundedRectangle (inner, 4.0f);
        g.setColour (juce::Colour (0x1affffffu));
        g.fillRoundedRectangle (inner, 4.0f);
        return;
    }
    g.setColour (juce::Colour (0x1affffffu));
    g.fillRoundedRectangle (whole, 4.0f);
}

void SharingLookAndFeel::drawCheckboxText (juce::Graphics& g, Checkbox& checkbox, const juce::String& text)
{
    g.setFont (Fonts::baseRegular().withHeight (14.0f));
    g.setColour (colourOrBlack (checkbox.getToggleState() ? ColourIds::checkboxOn : ColourIds::checkboxOff));
    // The scale of 1.0 forbids squeezing, so text that fits has the width that drawCheckboxIcon
    // measures.
    g.drawFittedText (text, 0, 0, checkbox.getWidth(), checkbox.getHeight(), juce::Justification::centredLeft, 1, 1.0f);
}

void SharingLookAndFeel::drawCheckboxIcon (juce::Graphics& g, Checkbox& checkbox, const juce::Path& checkmark,
                                           const juce::String& text)
{
    const int W = checkbox.getWidth(), H = checkbox.getHeight();
    const int tw = (int) Fonts::baseRegular().withHeight (14.0f).getStringWidthFloat (text);
    const int slotX = juce::jmin (W, tw + 8);
    // For W = 100 and a text 50 wide, slotX is 58 and the 12-pixel box is centred on an 8-pixel
    // slot, so it starts at 56.
    const juce::Rectangle<float> box ((float) (slotX + (int) std::floor ((juce::jmin (W - slotX, 8) - 12) / 2.0)),
                                      (float) std::floor ((H - 8) / 2.0), 12.0f, 8.0f);
    const auto bounds = checkmark.getBounds();
    // An empty or flat path has no size to scale from, so nothing is drawn.
    if (checkmark.isEmpty() || bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;
    g.setColour (colourOrBlack (ColourIds::checkboxOn));
    g.fillPath (checkmark, checkmark.getTransformToScaleToFit (box, true, juce::Justification::centred));
}

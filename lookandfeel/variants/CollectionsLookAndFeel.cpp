/*
 * Draws check boxes as a plain square with a mark inside and the text to the right. All three
 * drawing steps derive their positions from the component's height H, so they fit together only
 * while they agree on the box size H - 4 and the text start H + 14. The background is drawn before
 * the mark, which lies on top of it. Colours are looked up at each paint, apart from the fixed
 * scroll bar thumb.
 */
#include "CollectionsLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"

CollectionsLookAndFeel::CollectionsLookAndFeel() = default;

void CollectionsLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff536067));
}

namespace
{
// Scales the path into the box, keeping its proportions and centring it. An empty path, an empty
// box or a path without width or height draws nothing, since no scale can be worked out from a
// zero extent.
void fillPathWithin (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> box)
{
    const auto bounds = path.getBounds();
    if (path.isEmpty() || box.isEmpty() || bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;
    g.fillPath (path, path.getTransformToScaleToFit (box, true, juce::Justification::centred));
}
} // namespace

void CollectionsLookAndFeel::drawCheckboxBackground (juce::Graphics& g, Checkbox& checkbox)
{
    const int W = checkbox.getWidth(), H = checkbox.getHeight();
    const int s = H - 4;
    // The box starts at x = 0 when the component is wide enough. A narrower one gets a box centred
    // on it that sticks out on both sides: W = 10 and H = 20 give s = 16 and x = -3.
    const juce::Rectangle<float> box ((float) std::floor ((juce::jmin (W, s) - s) / 2.0), (float) std::floor ((H - s) / 2.0),
                                      (float) s, (float) s);
    if (checkbox.getToggleState())
    {
        g.setColour (colourOrBlack (ColourIds::accent5));
        g.fillRect (box);
    }
    else
    {
        g.setColour (colourOrBlack (ColourIds::shade5));
        g.drawRect (box, 1.0f);
    }
}

void CollectionsLookAndFeel::drawCheckboxIcon (juce::Graphics& g, Checkbox& checkbox, const juce::Path& checkmark,
                                               const juce::String&)
{
    const int W = checkbox.getWidth(), H = checkbox.getHeight();
    // With H = 20 the mark's area is 12 x 8 and s is 16, which puts it at (2, 6), centred in the
    // box. A disabled check box shows the mark at half opacity.
    const int a = (int) (0.6f * H);
    const int b = (int) (0.7f * a);
    const int s = juce::jmin (W, H - 4);
    g.setColour (colourOrBlack (ColourIds::shade2).withAlpha (checkbox.isEnabled() ? 1.0f : 0.5f));
    fillPathWithin (g, checkmark, { (float) std::floor ((s - a) / 2.0), (float) std::floor ((H - b) / 2.0), (float) a, (float) b });
}

void CollectionsLookAndFeel::drawCheckboxText (juce::Graphics& g, Checkbox& checkbox, const juce::String& text)
{
    const int W = checkbox.getWidth(), H = checkbox.getHeight();
    g.setFont (Fonts::baseRegular().withHeight (16.0f));
    g.setColour (colourOrBlack (ColourIds::shade7));
    // At H = 20 the text starts at 34, which is 18 pixels after the box. It stays on one line and
    // is not squeezed.
    g.drawFittedText (text, H + 14, 0, W - H - 14, H, juce::Justification::centredLeft, 1, 1.0f);
}

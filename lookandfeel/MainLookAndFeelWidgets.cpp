// The main look's drawing of the widgets' own components.
#include "MainLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"

namespace
{
/** Fills a path scaled into the box with its proportions kept, centred;
    nothing visible for an empty path or box. */
void fillPathWithin (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> box)
{
    // A straight line is not an empty path, yet its bounds have no width or no height, which
    // leaves no proportion to scale by. The two extents are therefore tested apart from isEmpty.
    const auto bounds = path.getBounds();
    if (path.isEmpty() || box.isEmpty() || bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;
    g.fillPath (path, path.getTransformToScaleToFit (box, true, juce::Justification::centred));
}

// Looks the property up by pointer, so that one never set gives the fallback while one set to 0 is
// kept as 0. A value that is set goes through var's own conversion, so text that is no number
// reads as 0, not as the fallback.
double numberProperty (const juce::Component& component, const juce::Identifier& name, double fallback)
{
    const auto* value = component.getProperties().getVarPointer (name);
    return value != nullptr ? static_cast<double> (*value) : fallback;
}
} // namespace

void MainLookAndFeel::drawLoadingBarBackground (juce::Graphics& g, LoadingBar& bar, int x, int y, int width, int height)
{
    g.setColour (componentColour (bar, ColourIds::loadingBarBackground));
    // The radius is half the height in whole pixels, which rounds the ends fully: height 10 gives
    // 5, height 7 gives 3.
    g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height, (float) (height / 2));
}

void MainLookAndFeel::drawLoadingBar (juce::Graphics& g, LoadingBar& bar, int x, int y, int width, int height)
{
    g.setColour (componentColour (bar, ColourIds::loadingBar));
    // The bar sits one pixel inside the background on each side: 100 by 10 becomes 98 by 8 at an
    // offset of 1. The jmax calls keep a size below 2 from turning negative.
    g.fillRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) juce::jmax (0, width - 2),
                            (float) juce::jmax (0, height - 2), (float) (height / 2));
}

void MainLookAndFeel::drawSpinnerOuterPath (juce::Graphics& g, Spinner& spinner, const juce::Path& path,
                                            juce::AffineTransform transform)
{
    // A colour set on the spinner itself wins over the look's. Presence is what counts, so a
    // transparent colour set there is used too.
    g.setColour (spinner.outerColour.has_value() ? *spinner.outerColour : componentColour (spinner, ColourIds::spinnerOuter));
    g.fillPath (path, transform);
}

void MainLookAndFeel::drawSpinnerInnerPath (juce::Graphics& g, Spinner& spinner, const juce::Path& path,
                                            juce::AffineTransform transform)
{
    g.setColour (spinner.innerColour.has_value() ? *spinner.innerColour : componentColour (spinner, ColourIds::spinnerInner));
    g.fillPath (path, transform);
}

void MainLookAndFeel::drawRectangleContainer (juce::Graphics& g, RectangleContainer& container, int x, int y, int width,
                                              int height, int cornerSize)
{
    const auto& properties = container.getProperties();
    // The colour id wins when both properties are set, and goes through the same look-up as the
    // other widgets' ids. With neither property, g keeps the colour it came with and the fill uses
    // that.
    if (properties.contains ("backgroundColourId"))
        g.setColour (componentColour (container, (int) properties["backgroundColourId"]));
    else if (properties.contains ("backgroundColour"))
        g.setColour (juce::Colour::fromString (properties["backgroundColour"].toString()));
    g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height, (float) cornerSize);
}

void MainLookAndFeel::drawMessageDialogBackground (juce::Graphics& g, int width, int height, juce::Colour background,
                                                   juce::Colour outline)
{
    // One path serves both the fill and the outline, so the two share their corners. The stroke is
    // centred on the edge and has to come second, or the fill would cover its inner half.
    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 10.0f);
    g.setColour (background);
    g.fillPath (shape);
    g.setColour (outline);
    g.strokePath (shape, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void MainLookAndFeel::drawSeparatorBackground (juce::Graphics& g, SeparatorComponent& separator, int x, int y, int width,
                                               int height)
{
    g.setColour (componentColour (separator, ColourIds::separatorBackground));
    g.fillRect (x, y, width, height);
}

void MainLookAndFeel::drawCheckboxBackground (juce::Graphics& g, Checkbox& checkbox)
{
    const int h = checkbox.getHeight();
    // The box is at the left end and as wide as the checkbox is high, unless the checkbox is
    // narrower: 120 by 16 gives a 16 by 16 box, 10 by 16 gives one 10 wide.
    const int s = juce::jmin (checkbox.getWidth(), h);
    if (checkbox.getToggleState())
    {
        g.setColour (colourOrBlack (ColourIds::checkboxOn));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) s, (float) h, 2.0f);
    }
    else
    {
        g.setColour (colourOrBlack (ColourIds::checkboxOff));
        // Half a pixel of inset puts the one-pixel line on whole pixels. For s = 16 the rectangle
        // runs from 0.5 to 15.5 and the stroke covers 0 to 16, the same extent as the filled box.
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, s - 1), (float) juce::jmax (0, h - 1), 2.0f, 1.0f);
    }
}

void MainLookAndFeel::drawCheckboxIcon (juce::Graphics& g, Checkbox& checkbox, const juce::Path& checkmark,
                                        const juce::String&)
{
    const int w = checkbox.getWidth(), h = checkbox.getHeight();
    // Both sizes are cut to whole pixels: h = 16 gives iw = 11 and ih = 8, placed at x = 2 and y =
    // 4 in a box 16 wide. The floor matters when the checkbox is narrower than iw, since it rounds
    // a negative offset down where integer division would round it towards zero.
    const int iw = (int) (h * 0.7f);
    const int ih = (int) (iw * 0.8f);
    const juce::Rectangle<float> box ((float) std::floor ((juce::jmin (w, h) - iw) / 2.0),
                                      (float) std::floor ((h - ih) / 2.0), (float) iw, (float) ih);
    // The cast picks the withAlpha overload that takes 0 to 255; the float one expects 0 to 1. A
    // disabled checkbox draws its mark at about half opacity.
    g.setColour (colourOrBlack (ColourIds::checkmark).withAlpha ((juce::uint8) (checkbox.isEnabled() ? 0xff : 0x80)));
    fillPathWithin (g, checkmark, box);
}

void MainLookAndFeel::drawCheckboxText (juce::Graphics& g, Checkbox& checkbox, const juce::String& text)
{
    const int w = checkbox.getWidth(), h = checkbox.getHeight();
    // An unset size and a negative one both end as h + 1, so a checkbox 16 high uses a 17 high
    // font.
    auto fontSize = numberProperty (checkbox, "fontSize", h + 1.0);
    if (fontSize < 0.0)
        fontSize = h + 1.0;
    g.setFont (juce::Font ((float) fontSize));
    // A ticked but disabled checkbox gets the off colour for its text, although
    // drawCheckboxBackground still fills its box by the toggle state alone.
    const bool lit = checkbox.isEnabled() && checkbox.getToggleState();
    g.setColour (colourOrBlack (lit ? ColourIds::checkboxOn : ColourIds::checkboxOff));
    // Leaves the box's width h and a gap of 6 free at the left: for 120 by 16 the text is 98 wide
    // and starts at 22. The scale of 1.0 keeps long text from being squeezed.
    const int tw = juce::jmin (w, w - h - 6);
    g.drawFittedText (text, w - tw, 0, tw, h, juce::Justification::centredLeft, 1, 1.0f);
}

void MainLookAndFeel::drawPopoutButtonIcon (juce::Graphics& g, PopoutButton& button, const juce::Path& icon)
{
    const int w = button.getWidth(), h = button.getHeight();
    // Cuts a margin of 4 and then a slot of 8 from the right edge. At 100 by 20 the icon's 8 by 5
    // box lands at x = 88, y = 7. When the button is too narrow for the whole slot, the box is
    // centred on what is left of it.
    const int r1 = juce::jmin (4, w);
    const int w1 = w - r1;
    const int r2 = juce::jmin (8, w1);
    const juce::Rectangle<float> box ((float) (w1 - r2 + (int) std::floor ((r2 - 8) / 2.0)),
                                      (float) std::floor ((h - 5) / 2.0), 8.0f, 5.0f);
    g.setColour (colourOrBlack (ColourIds::dimText));
    fillPathWithin (g, icon, box);
}

void MainLookAndFeel::drawPopoutButtonText (juce::Graphics& g, PopoutButton& button)
{
    const int w = button.getWidth(), h = button.getHeight();
    g.setFont (Fonts::baseRegular().withHeight (14.0f));
    g.setColour (colourOrBlack (ColourIds::dimText));
    // Keeps 16 pixels at the right for the icon: a width of 100 leaves 84 for the text, which ends
    // 4 before the icon's box at 88. The jmin holds the text width at 0 for a narrower button.
    g.drawFittedText (button.getButtonText(), 0, 0, w - juce::jmin (16, w), h, juce::Justification::centredRight, 1, 1.0f);
}

void MainLookAndFeel::drawMultilineLabel (juce::Graphics& g, MultilineLabel& label)
{
    // The property holds a colour id, not a colour, so an override still follows the component's
    // and the look's colours.
    const int colourId = label.getProperties().getWithDefault ("overrideColour", ColourIds::multilineLabelText);
    g.setColour (componentColour (label, colourId));
    g.setFont (label.font);
    MultilineLabel::arrange (label.font, label.text, label.getLocalBounds().toFloat(), juce::Justification (label.justification),
                             label.maximumLines)
        .draw (g);
}

void MainLookAndFeel::drawLinkText (juce::Graphics& g, TextLink& link)
{
    g.setFont (link.font);
    g.setColour (componentColour (link, ColourIds::linkText));
    g.drawFittedText (link.text, 0, 0, link.getWidth(), link.getHeight(), juce::Justification::centredLeft, 1);
}

void MainLookAndFeel::drawAccessoryPopupBackground (juce::Graphics& g, AccessoryPopup::Placement& placement)
{
    // An id of 0 means none, so the fill and the outline can each be left out. The fill comes
    // first and is not clipped by the exclusion area.
    if (placement.backgroundColourId != 0)
    {
        g.setColour (colourOrBlack (placement.backgroundColourId));
        g.fillPath (placement.outline);
    }
    if (placement.outlineColourId != 0 && placement.outlineThickness > 0.0f)
    {
        // The saved state ends the exclusion with this block, so later drawing on g keeps its
        // clip. Only the outline is broken where the exclusion area lies.
        juce::Graphics::ScopedSaveState state (g);
        if (! placement.exclusionArea.isEmpty())
            g.excludeClipRegion (placement.exclusionArea);
        g.setColour (colourOrBlack (placement.outlineColourId));
        g.strokePath (placement.outline, juce::PathStrokeType (placement.outlineThickness, juce::PathStrokeType::mitered,
                                                               juce::PathStrokeType::butt));
    }
}

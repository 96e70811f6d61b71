/*
 * Draws a button with its text on a coloured background and a small arrow at the right.
 * setLocation() stores the colour id in the component's properties, and paintButton() leaves the
 * drawing to the look and feel. The arrow is a child drawable made from an SVG, and changes of
 * look, parent or colour lead back to updateArrow() to recolour it.
 */
#include "ExportButton.h"

#include "ExportConstants.h"
#include "SvgImageProvider.h"

ExportButton::ExportButton (bool arrowUp) : up (arrowUp)
{
    updateArrow();
    getProperties().set ("buttonType", "StandardButton");
    getProperties().set ("textJustification", 33);
    getProperties().set ("textXOffset", 8);
    setToggleState (true, juce::dontSendNotification);
}

void ExportButton::updateArrow()
{
    // The arrow takes the look's arrow colour; the look is known only once
    // the button sits in its window, and may change later.
    const auto colour = findColour (arrowColourId, true);
    // Saves loading the SVG again for an unchanged colour. After a failed load arrow is null, so
    // the next call tries again.
    if (arrow != nullptr && colour == arrowColour)
        return;
    arrowColour = colour;

    SvgImageProvider provider (up ? "icons/Small_Arrow_Up_Icon.svg" : "icons/Small_Arrow_Down_Icon.svg");
    arrow = provider.createRecolouredCopy (colour);
    if (arrow != nullptr)
    {
        // Clicks on the arrow have to reach the button beneath it.
        arrow->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*arrow);
        // A new drawable has no position yet; resized() fits it into place.
        resized();
    }
    repaint();
}

void ExportButton::lookAndFeelChanged()
{
    juce::TextButton::lookAndFeelChanged();
    updateArrow();
}

void ExportButton::parentHierarchyChanged()
{
    juce::TextButton::parentHierarchyChanged();
    updateArrow();
}

void ExportButton::colourChanged()
{
    juce::TextButton::colourChanged();
    updateArrow();
}

int ExportButton::colourIdFor (const juce::String& target)
{
    if (target == ExportLocations::Premiere)
        return 0x2000130;
    if (target == ExportLocations::ProTools)
        return 0x2000131;
    if (target == ExportLocations::Reaper)
        return 0x2000132;
    if (target == ExportLocations::Folder)
        return 0x2000133;
    if (target == ExportLocations::DragNDrop)
        return 0x2000134;
    if (target == ExportLocations::MediaComposer)
        return 0x2000135;
    return 0;
}

void ExportButton::setLocation (int colourId)
{
    getProperties().set ("backgroundOnColourId", colourId);
    getProperties().set ("backgroundOffColourId", colourId);
    getProperties().set ("backgroundOnHoverColourId", colourId);
    repaint();
}

void ExportButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto& lf = getLookAndFeel();
    // Hover and press are passed as false, so neither changes the look.
    lf.drawButtonBackground (g, *this, juce::Colours::white.withAlpha (0.0f), false, false);
    lf.drawButtonText (g, *this, false, false);
}

void ExportButton::resized()
{
    // The arrow gets a strip 8 wide with 8 left free beside it: x 84 to 92 in a button 100 wide.
    if (arrow != nullptr)
        arrow->setTransformToFit (juce::Rectangle<float> ((float) getWidth() - 16.0f, 0.0f, 8.0f, (float) getHeight()),
                                  juce::RectanglePlacement::centred);
}

int ExportButton::getPreferredWidth()
{
    const auto font = getLookAndFeel().getTextButtonFont (*this, 20);
    // Rounded up so that the text is not cut: 41.2 becomes 42, which gives 72.
    return (int) std::ceil (font.getStringWidthFloat (getButtonText())) + 30;
}

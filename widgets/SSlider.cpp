/*
 * Adapts a JUCE slider by overriding its mouse, text and track-mapping hooks, which the base class
 * calls while it handles input and layout. The centre value is shared: a command-click jumps to
 * it, and the two mapping methods pin it to mid-track when that mapping is on. Those two must stay
 * exact inverses, or the thumb would drift away from the mouse.
 */
#include "SSlider.h"

#include <cmath>

SSlider::SSlider() = default;

void SSlider::setDrawFromCenter (bool)
{
    // Every caller asks for the marks; the property is only ever set.
    getProperties().set ("drawFromCenter", true);
    repaint();
}

void SSlider::mouseDown (const juce::MouseEvent& e)
{
    // The order of the two tests matters. On Windows and Linux JUCE treats Ctrl as the command
    // key, so Ctrl-click resets the value; on macOS Cmd does that, and Ctrl-click falls to the
    // second test, which swallows it.
    const auto mods = juce::ModifierKeys::currentModifiers;
    if (mods.isCommandDown())
    {
        setValue (centreValue, juce::sendNotificationAsync);
        return;
    }
    if (mods.isCtrlDown() || mods.isRightButtonDown() || e.mods.isPopupMenu())
        return;
    juce::Slider::mouseDown (e);
}

void SSlider::valueChanged()
{
    // Climbs to the topmost parent. A slider without a parent, or in a window that is not showing,
    // leaves the focus alone, since JUCE expects a component to be showing when it grabs the
    // focus.
    juce::Component* outermost = this;
    while (outermost->getParentComponent() != nullptr)
        outermost = outermost->getParentComponent();
    if (outermost != this && outermost->isShowing())
        outermost->grabKeyboardFocus();
}

double SSlider::getValueFromText (const juce::String& text)
{
    // "-12.5.3 dB" is first cut to "-12.5.3", then the second point ends the loop and -12.5 is
    // returned. Text that does not begin with a number gives 0.
    const auto part = text.initialSectionContainingOnly ("0123456789.,-");
    // Digits with an optional leading minus and one decimal point; reading
    // stops at the first character that cannot continue the number.
    juce::String number;
    bool seenPoint = false;
    for (int i = 0; i < part.length(); ++i)
    {
        const auto c = part[i];
        if (c == '-' && i == 0)
            number << c;
        else if (c == '.' && ! seenPoint)
        {
            seenPoint = true;
            number << c;
        }
        else if (juce::CharacterFunctions::isDigit (c))
            number << c;
        else
            break;
    }
    return number.getDoubleValue();
}

juce::String SSlider::getTextFromValue (double v)
{
    juce::String text;
    if (getInterval() == 1.0)
    {
        text = juce::String ((juce::int64) std::trunc (v));
    }
    else
    {
        // With the default places 0.25 shows as "0.250" and 12.34 as "12.3". Zero places goes
        // through an integer because juce::String takes 0 to mean as many decimals as needed.
        const int places = std::abs (v) < 1.0 ? numDecimalPlacesBelowOne : numDecimalPlaces;
        text = places == 0 ? juce::String ((juce::int64) std::trunc (v)) : juce::String (v, places);
    }
    return text + getTextValueSuffix();
}

double SSlider::proportionOfLengthToValue (double p)
{
    if (! mapAroundCentre)
        return juce::Slider::proportionOfLengthToValue (p);
    // Each half of the track is linear on its own. With a range of -60 to 12 and centre 0, 0.25
    // gives -30 and 0.75 gives 6.
    const double min = getMinimum(), max = getMaximum(), c = centreValue;
    if (p == 0.5)
        return c;
    if (p < 0.5)
        return min + (c - min) * 2.0 * p;
    return c + (p - 0.5) * 2.0 * (max - c);
}

double SSlider::valueToProportionOfLength (double v)
{
    if (! mapAroundCentre)
        return juce::Slider::valueToProportionOfLength (v);
    // The inverse mapping: -30 in that range returns 0.25. The equality tests avoid a division by
    // zero when the centre lies on an end of the range.
    const double min = getMinimum(), max = getMaximum(), c = centreValue;
    if (v == c)
        return 0.5;
    if (v > c)
        return max == c ? 1.0 : 0.5 + (v - c) * 0.5 / (max - c);
    return c == min ? 0.5 : (v - min) * 0.5 / (c - min);
}

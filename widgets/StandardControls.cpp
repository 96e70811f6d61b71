/*
 * Builds preset buttons by configuring the ColouredButton base once, in the constructor. Each
 * preset sets a type string by which the look and feel can recognise it, then colour ids, icon
 * placement and text alignment. The classes add no behaviour of their own after that.
 */
#include "StandardControls.h"

namespace StandardControls
{
// These strings are built during static initialisation, whose order across source files is not
// fixed. A global button in another file could read them before they exist, so create the buttons
// at run time.
const juce::String BundledIcons::creditsIconSvg { "icons/Credits_Icon.svg" };
const juce::String BundledIcons::externalLinkIconSvg { "icons/External_Link_Icon.svg" };
const juce::String BundledIcons::checkCircleIconSvg { "icons/Check_Circle.svg" };
const juce::String BundledIcons::threeDotIconSvg { "icons/Three_Dot_Icon.svg" };

const juce::String CallToActionButton::ButtonType::Small { "CallToAction_Small" };
const juce::String CallToActionButton::ButtonType::Medium { "CallToAction_Medium" };
const juce::String CallToActionButton::ButtonType::Large { "CallToAction_Large" };
const juce::String DropDownButtonItem::ButtonType::Default { "DropDownButtonItem" };
const juce::String FlatButton::ButtonType::Default { "FlatButton" };
const juce::String FlatButton::Properties::UnderlineText { "FlatButton_UnderlineText" };

CallToActionButton::CallToActionButton (Scale scale, Role role, const juce::String& buttonText, const juce::String& iconPath)
{
    setClickingTogglesState (false);
    useHoverIcons = false;

    // Small and Medium share one icon layout. Large skips this block, so an icon passed to it
    // keeps the base class's height and offset.
    if (scale == Small || scale == Medium)
    {
        if (iconPath.isNotEmpty())
        {
            setButtonIconHeight (12, All);
            iconXOffset = -10;
            // JUCE calls resized() by itself only when the size changes, so it is called by hand
            // after the new offset is written.
            resized();
        }
        setButtonType (scale == Small ? ButtonType::Small : ButtonType::Medium);
    }
    else
    {
        // The large kind is recognised by the look and feel like the others.
        setButtonType (ButtonType::Large);
    }

    // Each role takes a pair of neighbouring ids, background then content. The ids are hex
    // literals counted as if they were decimal: 0x2000219 is followed by 0x2000220, so the values
    // between them are skipped. A role outside the enum keeps the base class's colours.
    switch (role)
    {
        case Primary:
            overrideBackgroundColour (0x2000217, All);
            overrideContentColour (0x2000218, All);
            break;
        case Secondary:
            overrideBackgroundColour (0x2000219, All);
            overrideContentColour (0x2000220, All);
            break;
        case Tertiary:
            overrideBackgroundColour (0x2000221, All);
            overrideContentColour (0x2000222, All);
            break;
        default:
            break;
    }

    // The icon goes to the right edge while the text stays centred. Without a path, neither
    // justification is touched.
    if (iconPath.isNotEmpty())
    {
        setButtonIcon (iconPath, false);
        setIconJustification (juce::Justification::centredRight);
        setTextJustification (juce::Justification::centred, false);
    }

    if (buttonText.isNotEmpty())
        setButtonText (buttonText);
}

DropDownButtonItem::DropDownButtonItem (const juce::String& buttonText, const juce::String& iconPath)
{
    if (iconPath.isNotEmpty())
        setButtonIcon (iconPath, false);
    if (buttonText.isNotEmpty())
        setButtonText (buttonText);
    iconXOffset = 20;
    resized();
    setTextXOffset (13);
    setButtonIconHeight (16, All);
    setButtonType (ButtonType::Default);
    setJustification (juce::Justification::centredLeft);
    overrideCornerRadius (Both, 0);
    overrideContentColour (0x2000224, All);
    // All five icon states share one colour id, so the icon looks the same on, off, hovered or
    // disabled. updateIconColours() follows the loop so that it runs with every property in place.
    for (auto* key : { "iconOnColourId", "iconOffColourId", "iconDisabledColourId", "iconOnHoverColourId", "iconOffHoverColourId" })
        getProperties().set (key, 0x2000223);
    updateIconColours();
    overrideBackgroundColour (0x2000225, All);
    // Set after the general background, so that the call above cannot replace the hover colour.
    overrideBackgroundColour (0x2000226, Hover);
}

FlatButton::FlatButton (const juce::String& buttonText)
{
    if (buttonText.isNotEmpty())
        setButtonText (buttonText);
    // One content id and one background id serve all states, so hovering changes no colour; the
    // hand cursor is what marks the button as clickable.
    overrideContentColour (0x2000227, All);
    useHoverIcons = false;
    overrideBackgroundColour (0x2000230, All);
    setButtonType (ButtonType::Default);
    setJustification (juce::Justification::centredLeft);
    setTextXOffset (0);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace StandardControls

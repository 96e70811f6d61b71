#pragma once

#include "ColouredButton.h"

/** Preset kinds of ColouredButton whose look is fixed at construction. */
namespace StandardControls
{
namespace BundledIcons
{
    extern const juce::String creditsIconSvg;
    extern const juce::String externalLinkIconSvg;
    extern const juce::String checkCircleIconSvg;
    extern const juce::String threeDotIconSvg;
} // namespace BundledIcons

/** A prominent action button in three sizes and three colour roles. */
class CallToActionButton : public ColouredButton
{
public:
    struct ButtonType
    {
        static const juce::String Small;
        static const juce::String Medium;
        static const juce::String Large;
    };

    enum Scale
    {
        Small = 0,
        Medium = 1,
        Large = 2
    };

    enum Role
    {
        Primary = 0,
        Secondary = 1,
        Tertiary = 2
    };

    CallToActionButton (Scale scale, Role role, const juce::String& text, const juce::String& iconPath = {});
};

/** A row of a drop-down menu with an icon. */
class DropDownButtonItem : public ColouredButton
{
public:
    struct ButtonType
    {
        static const juce::String Default;
    };

    DropDownButtonItem (const juce::String& text, const juce::String& iconPath);
};

/** A text-only, link-like button. */
class FlatButton : public ColouredButton
{
public:
    struct ButtonType
    {
        static const juce::String Default;
    };
    struct Properties
    {
        static const juce::String UnderlineText;
    };

    explicit FlatButton (const juce::String& text);
};
} // namespace StandardControls

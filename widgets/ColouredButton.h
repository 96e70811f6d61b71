#pragma once

#include "SettableHelpInfoClient.h"
#include "SvgImageProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/** The program's general-purpose button. It draws nothing itself: its kind,
    colours per state, icon sizes, text placement and corner radii are
    component properties that the look and feel reads at paint time. Icons
    are SVGs recoloured per state ("on", "off", "onHover", "offHover",
    "disabled") and swapped as the state changes. */
class ColouredButton : public juce::TextButton,
                       public SettableHelpInfoClient
{
public:
    enum OverrideState
    {
        On = 0,
        Off = 1,
        Hover = 2,
        OnHover = 3,
        OffHover = 4,
        Disabled = 5,
        All = 6
    };

    enum Corners
    {
        Left = 0,
        Right = 1,
        Both = 2
    };

    /** State name -> (SVG element id -> colour id). */
    using PathColourIds = std::map<juce::String, std::map<juce::String, int>>;

    ColouredButton();
    explicit ColouredButton (const juce::String& text);
    ~ColouredButton() override;

    void setButtonType (const juce::String& type);

    void setButtonIcon (const juce::String& path, bool iconOnly);
    void overrideToggleStateIcons (const juce::String& onPath, const juce::String& offPath, const juce::String& disabledPath);
    void setCustomPathColourIds (const PathColourIds& ids);
    void setButtonIconHeight (int height, OverrideState state);
    void updateIconColours();
    std::unique_ptr<juce::Drawable> getSkinnedDrawableForState (const juce::String& state);
    juce::Rectangle<float> getCurrentIconBounds() const;

    void overrideContentColour (int colourId, OverrideState state);
    void overrideBackgroundColour (int colourId, OverrideState state);
    void overrideBackgroundColour (const juce::Colour& colour, OverrideState state);

    /** Text and icon colour of any button for a state name; an empty name
        stands for the button's current state. */
    static juce::Colour getContentColourForButtonWithState (juce::Button& button, juce::String state);
    /** "disabled", "onHover", "offHover", "on" or "off". */
    static juce::String getCurrentButtonState (juce::Button& button);

    void setIconJustification (juce::Justification justification);
    void setTextJustification (juce::Justification justification, bool pin);
    void setJustification (juce::Justification justification);
    void setTextXOffset (int offset);
    void overrideCornerRadius (Corners corners, int radius);

    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void buttonStateChanged() override;

    juce::Drawable* getCurrentIcon() const noexcept { return currentIcon; }
    bool isIconOnly() const noexcept { return iconOnly; }

    bool useHoverIcons = true;
    bool useDisabledIcon = true;
    int iconXOffset = 0;

private:
    static juce::String colourToText (const juce::Colour& colour);
    juce::Rectangle<float> getIconNaturalArea() const;
    bool isDisabledHere() const;

    std::unique_ptr<juce::Drawable> offIcon, onIcon, onHoverIcon, offHoverIcon, disabledIcon;
    juce::Drawable* currentIcon = nullptr;
    std::unique_ptr<SvgImageProvider> iconProvider;
    std::unique_ptr<SvgImageProvider> onIconProvider, offIconProvider, disabledIconProvider;
    bool pinTextToIcon = true;
    bool iconOnly = false;
    int textXOffset = 0;
    PathColourIds customPathColourIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColouredButton)
};

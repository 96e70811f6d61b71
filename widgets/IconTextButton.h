#pragma once

#include "Icon.h"

/** A pill-shaped text button with an icon at its left. Its colours come
    from the int properties "backgroundColour" (default 0x2000000) and
    "textColour" (default 0x2000005), both colour ids. */
class IconTextButton : public juce::TextButton
{
public:
    IconTextButton (const juce::String& text, const juce::String& iconPath);

    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    Icon icon;

private:
    juce::Colour backgroundColour() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconTextButton)
};

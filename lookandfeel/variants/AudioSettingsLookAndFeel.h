#pragma once

#include "MainLookAndFeel.h"

/** The look of the audio device selector in the preferences: switches for
    toggle buttons, its own tick boxes and combo boxes, and a 16-pixel label
    font. Its two paths are read from the bundle's images once, at
    construction; an image that does not load leaves its path empty (the
    tick or arrow is then not visible). */
class AudioSettingsLookAndFeel final : public MainLookAndFeel
{
public:
    AudioSettingsLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void setDependentColours() override;

    const juce::Path& getCheckmarkPath() const noexcept { return checkmarkPath; }
    const juce::Path& getSmallArrowPath() const noexcept { return smallArrowPath; }

private:
    juce::Path checkmarkPath;
    juce::Path smallArrowPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLookAndFeel)
};

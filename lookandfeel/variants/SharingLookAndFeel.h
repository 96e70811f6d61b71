#pragma once

#include "MainLookAndFeel.h"

/** The look of the sharing dialog: switches with their text to the right,
    text fields with a focus ring, and check boxes drawn as a text with a
    small check mark behind it. */
class SharingLookAndFeel final : public MainLookAndFeel
{
public:
    SharingLookAndFeel() = default;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void setDependentColours() override;
    void drawCheckboxBackground (juce::Graphics&, Checkbox&) override {}
    void drawCheckboxIcon (juce::Graphics&, Checkbox&, const juce::Path& checkmark, const juce::String& text) override;
    void drawCheckboxText (juce::Graphics&, Checkbox&, const juce::String& text) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharingLookAndFeel)
};

#pragma once

#include "MainLookAndFeel.h"

/** The look of the import panel: radio buttons, underlined text fields,
    outlined combo boxes without arrow, 20-pixel button and combo fonts and
    flat collection rows. */
class ImportLookAndFeel final : public MainLookAndFeel
{
public:
    ImportLookAndFeel() = default;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void setDependentColours() override;
    void drawCollectionTreeItem (juce::Graphics&, const Row&, int cornerSize) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportLookAndFeel)
};

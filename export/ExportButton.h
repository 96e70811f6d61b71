#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The coloured target button with an arrow: the Send bar's (down arrow)
    and the Send To menu's tab (up arrow). Its colours are colour ids the
    look and feel resolves; it always draws its on state. */
class ExportButton : public juce::TextButton
{
public:
    explicit ExportButton (bool up);

    /** Stores the colour id as the background of every state and repaints. */
    void setLocation (int colourId);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void resized() override;

    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void colourChanged() override;

    /** The colour id of the arrow, resolved through the component's look. */
    static constexpr int arrowColourId = 0x2000010;

    /** Width of the text in the look's text-button font, plus 30. */
    int getPreferredWidth();

    /** The colour id of every target by name; 0 for any other text. */
    static int colourIdFor (const juce::String& target);

private:
    void updateArrow();

    std::unique_ptr<juce::Drawable> arrow;
    juce::Colour arrowColour;
    bool up;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportButton)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A toggle with a check mark and a text, drawn entirely by the look and
    feel. A click toggles it and notifies its listeners. */
class Checkbox : public juce::Button
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawCheckboxBackground (juce::Graphics&, Checkbox&) = 0;
        virtual void drawCheckboxIcon (juce::Graphics&, Checkbox&, const juce::Path& checkmark, const juce::String& text) = 0;
        virtual void drawCheckboxText (juce::Graphics&, Checkbox&, const juce::String& text) = 0;
    };

    explicit Checkbox (const juce::String& text = {});

    void enablementChanged() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    const juce::String& getText() const noexcept { return text; }
    void setText (const juce::String& newText);
    const juce::Path& getCheckPath() const noexcept { return checkPath; }

    float fontSize = -1.0f;

private:
    juce::Path checkPath;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Checkbox)
};

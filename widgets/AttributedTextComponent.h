/*
 * Setting a text or resizing rebuilds the layout through resized(), and paint() only draws that
 * stored layout.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Lays out and draws an attributed string (mixed fonts and colours). */
class AttributedTextComponent : public juce::Component
{
public:
    AttributedTextComponent();

    void setString (const juce::AttributedString& text);
    /* The text as it was set; line breaks added to fit the width appear only in the layout. */
    const juce::AttributedString& getString() const noexcept { return string; }
    const juce::TextLayout& getLayout() const noexcept { return layout; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::AttributedString string;
    juce::TextLayout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AttributedTextComponent)
};

#pragma once

#include "MainLookAndFeel.h"

/** The look of the collections panel: square check boxes and its scroll bar colour. */
class CollectionsLookAndFeel final : public MainLookAndFeel
{
public:
    CollectionsLookAndFeel();

    void setDependentColours() override;
    void drawCheckboxBackground (juce::Graphics&, Checkbox&) override;
    void drawCheckboxIcon (juce::Graphics&, Checkbox&, const juce::Path& checkmark, const juce::String& text) override;
    void drawCheckboxText (juce::Graphics&, Checkbox&, const juce::String& text) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectionsLookAndFeel)
};

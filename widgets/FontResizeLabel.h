#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label that takes the largest bold font keeping its text within 80 %
    of its width and 70 % of its height. */
class FontResizeLabel : public juce::Component
{
public:
    FontResizeLabel();
    void resized() override;

    juce::Label label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontResizeLabel)
};

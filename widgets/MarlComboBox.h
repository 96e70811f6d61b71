#pragma once

#include "Icon.h"

/** The library's combo box with the program's own down-arrow icon. */
class MarlComboBox : public juce::ComboBox
{
public:
    MarlComboBox();

    void enablementChanged() override;
    void resized() override;

    Icon arrowIcon { "icons/Small_Arrow_Down_Icon.svg", 0x2000009 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlComboBox)
};

#pragma once

#include "MainLookAndFeel.h"

/** The look of the status bar: its labels in the third text colour. */
class StatusBarLookAndFeel final : public MainLookAndFeel
{
public:
    StatusBarLookAndFeel() = default;

    void setDependentColours() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarLookAndFeel)
};

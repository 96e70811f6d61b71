#pragma once

#include "MainLookAndFeel.h"

/** The look of the player's level meter. */
class MarlLevelMeterLookAndFeel final : public MainLookAndFeel
{
public:
    MarlLevelMeterLookAndFeel();

    void setDependentColours() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlLevelMeterLookAndFeel)
};

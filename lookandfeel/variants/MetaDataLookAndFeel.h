#pragma once

#include "MainLookAndFeel.h"

/** The look of the inspector's entry rows: text editors without a background. */
class MetaDataLookAndFeel final : public MainLookAndFeel
{
public:
    MetaDataLookAndFeel() = default;

    void setDependentColours() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaDataLookAndFeel)
};

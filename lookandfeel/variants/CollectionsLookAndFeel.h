#pragma once

#include "MainLookAndFeel.h"

/** The look of the collections panel: square check boxes and its scroll bar colour. */
class CollectionsLookAndFeel final : public MainLookAndFeel
{
public:
    CollectionsLookAndFeel();

    void setDependentColours() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectionsLookAndFeel)
};

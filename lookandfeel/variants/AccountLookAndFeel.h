#pragma once

#include "MainLookAndFeel.h"

/** The look of the account panel: its own link colour. */
class AccountLookAndFeel final : public MainLookAndFeel
{
public:
    AccountLookAndFeel() = default;

    void setDependentColours() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountLookAndFeel)
};

#pragma once

#include "ColouredButton.h"
#include "MultilineLabel.h"

/** The first-use tip of the Send feature, shown until its close button has
    been clicked once (the option "SendTipSeen"). */
class SendTipPopup : public juce::Component,
                     public juce::Button::Listener
{
public:
    SendTipPopup();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** Whether the tip should show: "SendTipSeen" is not set. */
    static bool shouldShow();

    static const juce::Identifier optionSendTipSeen;

    ColouredButton closeButton;
    MultilineLabel firstText, secondText;
    ColouredButton sendIcon;

private:
    juce::DropShadow shadow { juce::Colours::black.withAlpha ((juce::uint8) 0x80), 5, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SendTipPopup)
};

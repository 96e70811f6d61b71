#pragma once

#include "ColouredButton.h"

#include <functional>
#include <memory>

class ModalPresenter;

/** The instructions shown when the permission the Pro Tools connector needs
    is missing. Okay closes it and runs onOkay; Cancel closes it and runs
    onCancel (the export engine ends the waiting attempt there). */
class AccessibilityPermissionsPopup : public juce::Component,
                                      public juce::Button::Listener
{
public:
    AccessibilityPermissionsPopup();
    ~AccessibilityPermissionsPopup() override;

    /** Shows the popup through its own presenter at 790 by 425. */
    void show();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    std::function<void()> onOkay = [] {};
    std::function<void()> onCancel = [] {};

    juce::Label title;
    juce::AttributedString mainText, listText;
    juce::TextLayout mainLayout, listLayout;
    juce::Image screenshot;
    ColouredButton okayButton { "Okay" };
    ColouredButton cancelButton { "Cancel" };
    std::unique_ptr<ModalPresenter> presenter;

    static const juce::String mainMessage;
    static const juce::StringArray steps;

private:
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessibilityPermissionsPopup)
};

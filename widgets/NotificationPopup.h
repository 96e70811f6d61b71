#pragma once

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "Icon.h"
#include "MultilineLabel.h"

/** A toast: a rounded panel with an icon, a caption and a message line,
    which hides itself by a fade or a slide a fixed time after its owner
    animated it in (with its animator). */
class NotificationPopup : public juce::Component,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    enum HideStyle
    {
        Fade = 0,
        SlideLeft = 1,
        SlideRight = 2,
        SlideUp = 3,
        SlideDown = 4
    };

    NotificationPopup();
    ~NotificationPopup() override;

    void hide();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::ComponentAnimator animator;
    ColouredLabel titleLabel { {}, 0x2000002 };
    ColouredLabel messageLabel { {}, 0x2000002 };
    Icon icon { "icons/Checkmark_Inverted_Icon.svg", 0x2000002 };
    HideStyle hideStyle = Fade;
    int autoHideDelay = 1500;

private:
    bool hidingNow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationPopup)
};

/** The content of a pointer callout: a wrapping text with a close button
    beneath it. The owner sets the texts and looks and listens to the button. */
class SimpleCallout : public juce::Component
{
public:
    SimpleCallout();
    void resized() override;

    MultilineLabel label;
    ColouredButton closeButton { "Close" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleCallout)
};

/*
 * Runs a toast through its life: the owner animates it in with its animator, the animator's change
 * message starts a timer, and the timer calls hide. hide fades or slides the popup out with the
 * same animator, so hidingNow tells the end of that animation from the end of a showing.
 * SimpleCallout is separate and only lays out a text and a close button.
 */
#include "NotificationPopup.h"

#include "Fonts.h"

NotificationPopup::NotificationPopup()
{
    animator.addChangeListener (this);

    titleLabel.setFont (juce::Font (14.0f));
    titleLabel.setAlpha (0.5f);
    titleLabel.setBorderSize (juce::BorderSize<int> (0));
    titleLabel.setMinimumHorizontalScale (1.0f);
    messageLabel.setFont (Fonts::baseRegular().withHeight (18.0f));
    messageLabel.setBorderSize (juce::BorderSize<int> (0));
    messageLabel.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);
    addAndMakeVisible (icon);
}

NotificationPopup::~NotificationPopup()
{
    // The listener is removed before the animations are cancelled, so that cancelling cannot call
    // back into a popup being destroyed.
    stopTimer();
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

void NotificationPopup::paint (juce::Graphics& g)
{
    g.setColour (findColour (0x2000007));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void NotificationPopup::resized()
{
    // Each jmin takes no more than is left, so a small popup gets zero sizes, not negative ones.
    // At 300 by 60 the icon sits at (17, 17), the text starts at x = 58 and is 225 wide, and the
    // title and message start at y = 15 and 27.
    const int W = getWidth(), H = getHeight();
    const int left = juce::jmin (W, 17);
    const int top = juce::jmin (H, 15);
    const int R = H - top;

    int width = W - left;
    width -= juce::jmin (17, width);

    const int iconWidth = juce::jmin (24, width);
    const int iconTop = juce::jmin (R, 2);
    icon.setBounds (left, top + iconTop, iconWidth, juce::jmin (R - iconTop, 24));
    width -= iconWidth;

    const int gap = juce::jmin (17, width);
    width -= gap;
    const int textX = left + iconWidth + gap;

    const int titleHeight = juce::jmin (R, 12);
    titleLabel.setBounds (textX, top, width, titleHeight);
    messageLabel.setBounds (textX, top + titleHeight, width, juce::jmin (R - titleHeight, 22));
}

void NotificationPopup::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The animator also sends a change message when an animation starts; the popup is still
    // animating then.
    if (source != &animator || animator.isAnimating (this))
        return;
    // The end of the hide's own animation does not arm the timer again:
    // otherwise a slid popup would move another width after every delay.
    if (hidingNow)
    {
        hidingNow = false;
        return;
    }
    // A negative delay keeps the popup up until hide is called.
    if (autoHideDelay >= 0)
        startTimer (autoHideDelay);
}

void NotificationPopup::timerCallback()
{
    // One hide per showing: a timer left running would slide the hidden
    // popup by another width after every further delay.
    stopTimer();
    hide();
}

void NotificationPopup::hide()
{
    stopTimer();
    auto target = getBounds();
    switch (hideStyle)
    {
        case Fade:
            // An unseen popup gets no fade, so the flag stays clear; set without an animation to
            // end it, it would swallow the next showing's message and the timer would not start.
            if (isShowing())
            {
                hidingNow = true;
                animator.fadeOut (this, 100);
            }
            setVisible (false);
            return;
        case SlideLeft: target.translate (-getWidth(), 0); break;
        case SlideRight: target.translate (getWidth(), 0); break;
        case SlideUp: target.translate (0, -getHeight()); break;
        case SlideDown: target.translate (0, getHeight()); break;
        default: return;
    }
    hidingNow = true;
    // No proxy is used, so the popup itself ends up shifted by its own size with alpha 0. The
    // owner has to set bounds and alpha again for the next showing.
    animator.animateComponent (this, target, 0.0f, 100, false, 0.0, 0.0);
}

SimpleCallout::SimpleCallout()
{
    addAndMakeVisible (label);
    addAndMakeVisible (closeButton);
}

void SimpleCallout::resized()
{
    const int W = getWidth(), H = getHeight();
    const int innerWidth = juce::jmax (0, W - 32);
    const int innerHeight = juce::jmax (0, H - 24);
    // The button goes first because the label's height is worked out from it. In a callout of 300
    // by 120 it lands at (224, 84), 16 from the right edge and 12 from the bottom.
    closeButton.setBounds (innerWidth - 44, innerHeight - 12, 60, 24);
    label.setBounds (16, 12, innerWidth, juce::jmax (0, innerHeight - closeButton.getHeight() + 12));
}

/*
 * Places and shows the notice that sounds were added to a collection. show fills in the texts,
 * takes the resting place from targetBounds and either brings the popup up there (Fade) or slides
 * it in from startBounds.
 */
#include "TargetNotice.h"

namespace TargetNotice
{
juce::Rectangle<int> targetBounds (juce::Point<int> panelSize)
{
    const int w = juce::jmin (juce::jmax (panelSize.x - 48, 0), 280);
    const int h = juce::jmin (juce::jmax (panelSize.y - 48, 0), 58);
    // A 400 by 300 panel gives a 280 by 58 notice at y = 252 - 58 + 24 = 218, which leaves 24
    // below it. A panel side of 48 or less shrinks that side of the notice to 0.
    return { 24, juce::jmax (panelSize.y - 48, 0) - h + 24, w, h };
}

juce::Rectangle<int> startBounds (NotificationPopup::HideStyle style, juce::Rectangle<int> target)
{
    switch (style)
    {
        // The start lies one full width or height back against the movement: SlideLeft begins to
        // the right of the target and moves left.
        case NotificationPopup::SlideLeft: return target.translated (target.getWidth(), 0);
        case NotificationPopup::SlideRight: return target.translated (-target.getWidth(), 0);
        case NotificationPopup::SlideUp: return target.translated (0, target.getHeight());
        case NotificationPopup::SlideDown: return target.translated (0, -target.getHeight());
        case NotificationPopup::Fade:
        default: return target;
    }
}

void show (NotificationPopup& popup, juce::Point<int> panelSize, int soundCount, const juce::String& collectionName)
{
    popup.titleLabel.setText (juce::String (soundCount) + (soundCount <= 1 ? " Sound " : " Sounds ") + "added to Collection",
                              juce::dontSendNotification);
    popup.messageLabel.setText (collectionName, juce::dontSendNotification);

    const auto target = targetBounds (panelSize);
    // Read before setAlpha below, which would make a half-faded popup count as fully shown.
    const bool wasShown = popup.isVisible() && popup.getAlpha() >= 1.0f;
    popup.setSize (target.getWidth(), target.getHeight());
    popup.setAlpha (1.0f);
    popup.toFront (false);

    if (popup.hideStyle == NotificationPopup::Fade)
    {
        popup.setBounds (target);
        if (! wasShown)
        {
            popup.setVisible (true);
            popup.animator.animateComponent (&popup, target, 1.0f, entryMs, false, 1.0, 1.0);
        }
        return;
    }

    popup.setBounds (startBounds (popup.hideStyle, target));
    popup.setVisible (true);
    popup.animator.animateComponent (&popup, target, 1.0f, entryMs, false, 0.0, 0.0);
}
} // namespace TargetNotice

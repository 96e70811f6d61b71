// The notice after sounds went into the target collection: texts, size and
// place in the collections panel, and the entry of each popup style.
#include "TargetNotice.h"
#include "TargetNoticeCases.h"

#include <gtest/gtest.h>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST (TargetNotice, TextsFollowTheCountAndThePlaceThePanelsSize)
{
    for (const auto& c : targetNoticeCases)
    {
        SCOPED_TRACE (c.title);
        NotificationPopup popup;
        popup.setVisible (false);
        TargetNotice::show (popup, c.panel, c.count, "Rain");
        expectTargetNotice (popup, c, "Rain");
    }
}

TEST (TargetNotice, EachStyleEntersFromItsSideAndEndsAtThePlace)
{
    const juce::Rectangle<int> place (24, 518, 280, 58);
    struct Case
    {
        NotificationPopup::HideStyle style;
        juce::Point<int> start;
    };
    const Case cases[] = {
        { NotificationPopup::Fade, { 24, 518 } },
        { NotificationPopup::SlideLeft, { 24 + 280, 518 } },
        { NotificationPopup::SlideRight, { 24 - 280, 518 } },
        { NotificationPopup::SlideUp, { 24, 518 + 58 } },
        { NotificationPopup::SlideDown, { 24, 518 - 58 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.style);
        NotificationPopup popup;
        popup.autoHideDelay = 60000;
        popup.hideStyle = c.style;
        popup.setVisible (false);
        TargetNotice::show (popup, { 400, 600 }, 1, "Rain");
        EXPECT_EQ (popup.getPosition(), c.start);
        EXPECT_TRUE (popup.isVisible());
        for (int i = 0; i < 50 && popup.animator.isAnimating (&popup); ++i)
            pump (20);
        EXPECT_EQ (popup.getBounds(), place);
    }

    // A fade-style notice already up is only updated in place, not animated
    // again; one that is fading out is brought back.
    NotificationPopup popup;
    popup.autoHideDelay = 60000;
    popup.setBounds (100, 100, 10, 10);
    popup.setVisible (true);
    TargetNotice::show (popup, { 400, 600 }, 2, "Rain");
    EXPECT_EQ (popup.getBounds(), place);
    EXPECT_FALSE (popup.animator.isAnimating (&popup));

    popup.setAlpha (0.4f);
    TargetNotice::show (popup, { 400, 600 }, 3, "Rain");
    EXPECT_TRUE (popup.animator.isAnimating (&popup));
    EXPECT_EQ (popup.getAlpha(), 1.0f);
}

#pragma once

// What the "added to Collection" notice shows for a count of sounds in a
// collections panel of a given size, and the check of a shown notice: one
// table for the notice's own tests and for the controller's.

#include "NotificationPopup.h"

#include <gtest/gtest.h>

struct TargetNoticeCase
{
    int count;
    juce::Point<int> panel;
    const char* title;
    juce::Rectangle<int> bounds;
};

inline const TargetNoticeCase targetNoticeCases[] = {
    { 0, { 400, 600 }, "0 Sound added to Collection", { 24, 518, 280, 58 } },
    { 1, { 400, 600 }, "1 Sound added to Collection", { 24, 518, 280, 58 } },
    { 2, { 200, 100 }, "2 Sounds added to Collection", { 24, 24, 152, 52 } },
    { 12, { 30, 20 }, "12 Sounds added to Collection", { 24, 24, 0, 0 } },
};

/** The popup shows the case's texts for the collection `name`, at its place, fully opaque. */
inline void expectTargetNotice (const NotificationPopup& popup, const TargetNoticeCase& c, const juce::String& name)
{
    EXPECT_EQ (popup.titleLabel.getText(), c.title);
    EXPECT_EQ (popup.messageLabel.getText(), name);
    EXPECT_EQ (popup.getBounds(), c.bounds);
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getAlpha(), 1.0f);
}

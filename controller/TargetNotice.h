#pragma once

#include "NotificationPopup.h"

/** The collections panel's notice after sounds went into the target
    collection: its texts, its size and place in a panel of the given size,
    and its entry by the popup's style (the style it also hides by). Message
    thread only. */
namespace TargetNotice
{
/** Sets the texts ("1 Sound added to Collection", the collection's name),
    sizes the popup to at most 280 x 58 within 24 px of the panel's edges,
    and brings it in at the panel's bottom left: a fade-style popup appears
    there at once (animated only when it was hidden), a sliding one slides
    in from one width or height beside that place over 150 ms. */
void show (NotificationPopup& popup, juce::Point<int> panelSize, int soundCount, const juce::String& collectionName);

/** The popup's place for a panel of that size, and where a style starts. */
juce::Rectangle<int> targetBounds (juce::Point<int> panelSize);
juce::Rectangle<int> startBounds (NotificationPopup::HideStyle style, juce::Rectangle<int> target);

constexpr int entryMs = 150;
} // namespace TargetNotice

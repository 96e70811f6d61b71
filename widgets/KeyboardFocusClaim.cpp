#include "KeyboardFocusClaim.h"

KeyboardFocusClaim::~KeyboardFocusClaim()
{
    stopTimer();
}

void KeyboardFocusClaim::claim (juce::Component& component)
{
    target = &component;
    ticksWithTheKeys = 0;
    ticksNotShown = 0;
    wasShowing = false;
    take();
}

void KeyboardFocusClaim::release()
{
    stopTimer();
    target = nullptr;
}

bool KeyboardFocusClaim::targetHasTheKeys() const
{
    auto* peer = target != nullptr ? target->getPeer() : nullptr;
    return peer != nullptr && peer->isFocused() && target->hasKeyboardFocus (false);
}

bool KeyboardFocusClaim::stillWanted()
{
    if (target == nullptr)
        return false;
    if (target->isShowing())
    {
        wasShowing = true;
        return true;
    }
    // Not on screen yet (a row laid out on a later message) is waited for a
    // while; hidden again (the edit ended) ends the claim.
    return ! wasShowing && ++ticksNotShown < ticksToWaitForShowing;
}

void KeyboardFocusClaim::take()
{
    if (! stillWanted())
    {
        release();
        return;
    }
    if (target->isShowing() && ! targetHasTheKeys())
        target->grabKeyboardFocus();
    ticksWithTheKeys = targetHasTheKeys() ? ticksWithTheKeys + 1 : 0;
    if (ticksWithTheKeys > ticksToWatch)
        release();
    else if (! isTimerRunning())
        startTimer (50);
}

void KeyboardFocusClaim::timerCallback()
{
    if (! stillWanted())
    {
        release();
        return;
    }
    // Only a focused window is asked again: while the user is in another
    // program the claim waits for the window's return.
    if (auto* peer = target->getPeer(); peer != nullptr && peer->isFocused())
        take();
}

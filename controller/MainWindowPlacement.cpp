/*
 * Polls a window on a 20 ms timer, which place starts and cancel stops, until its peer reports a
 * frame or the waiting ticks run out. Each tick after that fits the wanted bounds to the frame and
 * the user area and sets them if the window differs; the 26th such tick ends the polling.
 */
#include "MainWindowPlacement.h"

MainWindowPlacement::~MainWindowPlacement()
{
    stopTimer();
}

juce::Rectangle<int> MainWindowPlacement::fit (juce::Rectangle<int> wanted, juce::BorderSize<int> frame, juce::Rectangle<int> userArea)
{
    // With a user area of 1920 x 1080 at 0, 0 and a 30 px title bar, the room is 1920 x 1050 at 0,
    // 30; wanted bounds of 1920 x 1080 at 100, 0 become 1920 x 1050 at 0, 30.
    const auto room = frame.subtractedFrom (userArea);
    auto bounds = wanted.withSize (juce::jmax (1, juce::jmin (wanted.getWidth(), room.getWidth())),
                                   juce::jmax (1, juce::jmin (wanted.getHeight(), room.getHeight())));
    // The inner jmax keeps the upper limit from falling below the lower one when the 1 px minimum
    // size exceeds the room.
    const int x = juce::jlimit (room.getX(), juce::jmax (room.getX(), room.getRight() - bounds.getWidth()), bounds.getX());
    const int y = juce::jlimit (room.getY(), juce::jmax (room.getY(), room.getBottom() - bounds.getHeight()), bounds.getY());
    return bounds.withPosition (x, y);
}

std::optional<juce::Rectangle<int>> MainWindowPlacement::boundsOfState (const juce::String& state)
{
    juce::StringArray tokens;
    tokens.addTokens (state, false);
    tokens.removeEmptyStrings();
    tokens.trim();
    if (tokens.size() < 4 || tokens[0].startsWithIgnoreCase ("fs"))
        return std::nullopt;
    const juce::Rectangle<int> bounds (tokens[0].getIntValue(), tokens[1].getIntValue(), tokens[2].getIntValue(), tokens[3].getIntValue());
    // getIntValue gives 0 for text that is no number, so a width or height of that kind ends here
    // too.
    if (bounds.isEmpty())
        return std::nullopt;
    return bounds;
}

void MainWindowPlacement::place (juce::Component& w, juce::Rectangle<int> userArea, std::optional<juce::Rectangle<int>> restored)
{
    window = &w;
    area = userArea;
    wanted = restored;
    ticks = 0;
    placements = 0;
    startTimer (tickMs);
}

void MainWindowPlacement::cancel()
{
    stopTimer();
    window = nullptr;
}

void MainWindowPlacement::apply (juce::BorderSize<int> frame)
{
    const auto target = fit (wanted.value_or (frame.subtractedFrom (area)), frame, area);
    if (window->getScreenBounds() != target)
        window->setBounds (target);
}

void MainWindowPlacement::timerCallback()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr || ! window->isShowing())
    {
        if (window == nullptr || ++ticks > ticksWithoutFrame)
            cancel();
        return;
    }
    const auto frame = peer->getFrameSizeIfPresent();
    const bool framed = frame && frame->getTopAndBottom() + frame->getLeftAndRight() > 0;
    // The count is shared with the wait for a showing window above; once past 100, unframed ticks
    // go on to apply with an empty frame.
    if (! framed && ++ticks <= ticksWithoutFrame)
        return;

    apply (framed ? *frame : juce::BorderSize<int>());
    // The window manager answers the move on later messages, and may place
    // a newly mapped window once more: the bounds are looked at again for a
    // while and put back when they moved.
    if (++placements > 25)
        cancel();
}

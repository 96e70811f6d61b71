#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Puts the main window on the primary display once the window manager has
    framed it. The toolkit's bounds are the window's own, without the frame
    (title bar, borders) that a Linux window manager adds around it, and the
    frame's size is known only after the window is mapped: bounds set before
    put the frame's corner where the window should be, so a window as large
    as the user area stuck out below the screen, and a restored position
    moved down by the title bar at every start.

    `place` is called after the window's bounds were set (the user area, or
    the saved state); once the frame is known (or after two seconds without
    one: no window manager), the window gets the wanted bounds, reduced and
    moved so that window and frame lie inside the user area. Message thread
    only. */
class MainWindowPlacement : private juce::Timer
{
public:
    MainWindowPlacement() = default;
    ~MainWindowPlacement() override;

    /** window: not owned, must outlive the placement or be deleted after
        `cancel`. restored: the window's bounds read from the saved state;
        none: the window fills the user area with its frame. */
    void place (juce::Component& window, juce::Rectangle<int> userArea, std::optional<juce::Rectangle<int>> restored);
    void cancel();

    /** The window's bounds for the wanted ones: no larger than the user area
        less the frame, and moved inside it. Pure. */
    static juce::Rectangle<int> fit (juce::Rectangle<int> wanted, juce::BorderSize<int> frame, juce::Rectangle<int> userArea);

    /** The window's bounds of a state text of the library's
        (`getWindowStateAsString`: "[fs ]x y w h[ frame t l b r]"); none for
        a full-screen state or a text that holds no bounds. */
    static std::optional<juce::Rectangle<int>> boundsOfState (const juce::String& state);

private:
    void timerCallback() override;
    void apply (juce::BorderSize<int> frame);

    juce::Component::SafePointer<juce::Component> window;
    juce::Rectangle<int> area;
    std::optional<juce::Rectangle<int>> wanted;
    int ticks = 0;
    int placements = 0;
    static constexpr int tickMs = 20;
    static constexpr int ticksWithoutFrame = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowPlacement)
};

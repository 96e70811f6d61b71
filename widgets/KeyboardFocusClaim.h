#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Hands the keyboard focus to a component just opened for typing (an
    inline editor) and keeps it there while its window settles.

    The toolkit gives the keys only to a component of a focused window, and
    a window's own focus-in hands them back to whatever had them before. An
    editor opened from a popup menu, in a window shown a moment ago, or while
    another window had the focus therefore asked for the keys in vain, and
    the typed letters reached the window's one-letter commands instead. The
    claim asks again every 50 ms until the window has the focus and the
    component the keys, then watches them for half a second. A component not
    on screen yet is waited for up to five seconds. The claim ends when the
    component goes or is hidden again, or when release() is called; the owner
    holds it as a member (its destructor stops it). Message thread only. */
class KeyboardFocusClaim : private juce::Timer
{
public:
    KeyboardFocusClaim() = default;
    ~KeyboardFocusClaim() override;

    /** Gives the component the keys now when its window can, and keeps
        asking as above. A claim on another component ends the previous one. */
    void claim (juce::Component& component);
    void release();
    bool isClaiming() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;
    void take();
    bool targetHasTheKeys() const;
    bool stillWanted();

    juce::Component::SafePointer<juce::Component> target;
    int ticksWithTheKeys = 0;
    int ticksNotShown = 0;
    bool wasShowing = false;
    static constexpr int ticksToWatch = 10;
    static constexpr int ticksToWaitForShowing = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusClaim)
};

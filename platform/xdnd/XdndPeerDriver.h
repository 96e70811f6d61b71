#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/types.h>
#include <vector>

/** Drives the `xdnd-peer` program from tests: another application taking
    files dropped from ours, or dragging files onto ours, on the X display of
    the test process (DISPLAY). Every wait runs the message loop when it is
    called on the message thread, so our own windows keep answering. */
namespace xdnd
{
/** The peer's window that accepts dropped files (or refuses every drop),
    at a place of the screen, on top of every other window. */
class DropTarget
{
public:
    DropTarget (juce::Rectangle<int> screenArea, const juce::File& scratchFolder, bool refuseDrops = false);
    ~DropTarget();

    /** Waits until the window is on the screen. */
    bool waitUntilShown (int ms = 10000);

    /** Waits until at least `count` drops arrived. */
    bool waitForDrops (int count = 1, int ms = 15000);

    /** Every drop so far, each the URIs it carried, as sent. */
    std::vector<juce::StringArray> drops() const;

    /** The local files of the last drop. */
    juce::StringArray lastDroppedFiles() const;

    const juce::Rectangle<int> area;

private:
    juce::File record;
    pid_t process = -1;

    JUCE_DECLARE_NON_COPYABLE (DropTarget)
};

/** How a drag by the peer ended: "dropped", "refused", "no-target",
    "timeout" or "unread" (the target took the drop without reading it). */
juce::String dragFiles (const juce::StringArray& filesOrUris, juce::Point<int> from, juce::Point<int> to, int steps = 8,
                        int ms = 15000);

/** Waits until a window that takes drops is under that point of the
    screen (a window of ours is mapped and placed by the window manager). */
bool waitForDropWindowAt (juce::Point<int> point, int ms = 10000);

/** A file's URI as file managers send it (percent-encoded). */
juce::String fileUri (const juce::File& file);

/** The file a "file://" URI names, with or without percent-encoding; an
    empty path for other schemes. */
juce::String pathOfUri (const juce::String& uri);

/** The display's pointer through xdotool; each step runs the message loop
    a little, so our windows see the events as they come. */
void movePointerTo (juce::Point<int> point);
void clickAt (juce::Point<int> point);

/** A drag of ours as a user makes it: presses at `from`, holds while the
    message loop runs until `dragStarted` holds (our drag may start only
    after work such as a render), carries the pointer to `to` in steps and
    releases it there. False when the drag never started (the button is
    released all the same). */
bool dragOutWithPointer (juce::Point<int> from, juce::Point<int> to, const std::function<bool()>& dragStarted, int ms = 20000,
                         int steps = 10);

/** Runs the message loop (or sleeps, off the message thread) until the
    condition holds or the time is up. */
bool waitUntil (const std::function<bool()>& condition, int ms);
} // namespace xdnd

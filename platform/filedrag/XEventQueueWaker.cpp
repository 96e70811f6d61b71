// JUCE's X declarations (XWindowSystem, X11Symbols, ScopedXLock) come with
// the module header only when asked for before its first inclusion.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XEventQueueWaker.h"

namespace
{
::Display* juceDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}
} // namespace

XEventQueueWaker::XEventQueueWaker (int intervalMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* display = juceDisplay();
    if (display == nullptr)
        return;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        XSetWindowAttributes attributes {};
        window = x->xCreateWindow (display, x->xDefaultRootWindow (display), -10, -10, 1, 1, 0, 0, InputOnly, nullptr, 0,
                                   &attributes);
        wakeType = x->xInternAtom (display, "HARKWELL_X_QUEUE_WAKE", False);
        x->xFlush (display);
    }
    if (window != 0)
        startTimer (intervalMs);
}

XEventQueueWaker::~XEventQueueWaker()
{
    stopTimer();
    if (window == 0)
        return;
    if (auto* display = juceDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xDestroyWindow (display, (::Window) window);
        juce::X11Symbols::getInstance()->xFlush (display);
    }
}

void XEventQueueWaker::timerCallback()
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    // Timers run outside JUCE's dispatch of X events, which empties the
    // queue each time it runs: anything queued now waits for the socket.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.display = display;
    wake.xclient.window = (::Window) window;
    wake.xclient.message_type = (Atom) wakeType;
    wake.xclient.format = 32;
    // No event mask: delivered to the window's creator, this process.
    x->xSendEvent (display, (::Window) window, False, NoEventMask, &wake);
    x->xFlush (display);
    ++wakes;
}

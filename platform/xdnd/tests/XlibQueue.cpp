// X declarations kept in this file: their macros (None, Status, Bool) would
// clash with the tests' own code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XlibQueue.h"

namespace xlibqueue
{
int roundTripOutsideDispatch()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return -1;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    x->xSync (display, False);
    return x->xEventsQueued (display, QueuedAlready);
}
} // namespace xlibqueue

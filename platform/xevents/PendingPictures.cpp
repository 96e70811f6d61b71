// The X headers come in with the UI library's own X declarations; this file
// alone sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "PendingPictures.h"

bool PendingPictures::finish (juce::ComponentPeer& peer)
{
    JUCE_ASSERT_MESSAGE_THREAD
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return true;
    const auto window = (::Window) peer.getNativeHandle();
    if (windowSystem->getNumPaintsPendingForWindow (window) == 0)
        return true;
    {
        // Once the server has answered, it has handled the pictures sent
        // before, and their reports were read with its answer.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
    }
    windowSystem->processPendingPaintsForWindow (window);
    return windowSystem->getNumPaintsPendingForWindow (window) == 0;
#else
    juce::ignoreUnused (peer);
    return true;
#endif
}

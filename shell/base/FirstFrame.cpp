/*
 * Flushes a visible window's pending repaints synchronously through its native peer.
 */
#include "FirstFrame.h"

void paintFirstFrameNow (juce::Component& window)
{
    if (! window.isVisible())
        return;
    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();
}

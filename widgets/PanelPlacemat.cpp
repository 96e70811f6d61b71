/*
 * Moves the enclosing desktop window while the mouse is dragged, and swaps the two icons' shared
 * area in DragTarget. mouseDown records the window's bounds, and mouseDrag works from them until
 * mouseUp.
 */
#include "PanelPlacemat.h"

namespace
{
juce::Component* windowOwner (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (c->getPeer() != nullptr && c->isOnDesktop())
            return c;
    return nullptr;
}
} // namespace

PanelPlacemat::PanelPlacemat() = default;

void PanelPlacemat::mouseDown (const juce::MouseEvent&)
{
    if (auto* owner = windowOwner (this))
    {
        windowBoundsAtMouseDown = owner->getPeer()->getBounds();
        dragging = true;
    }
}

void PanelPlacemat::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    if (auto* owner = windowOwner (this))
    {
        // Measured in screen coordinates from the press, since the component moves along with the
        // window. Adding the whole offset to the recorded bounds keeps rounding or missed events
        // from building up.
        const auto offset = e.getScreenPosition() - e.getMouseDownScreenPosition();
        owner->getPeer()->setBounds (windowBoundsAtMouseDown.translated (offset.x, offset.y), false);
    }
}

void PanelPlacemat::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void PanelPlacemat::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* peer = getTopLevelComponent()->getPeer())
        peer->setFullScreen (! peer->isFullScreen());
}

DragTarget::DragTarget()
{
    addAndMakeVisible (idleIcon);
    addChildComponent (hoverIcon);
}

void DragTarget::resized()
{
    idleIcon.setBounds (getLocalBounds());
    hoverIcon.setBounds (getLocalBounds());
}

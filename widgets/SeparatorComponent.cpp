/*
 * Turns mouse drags on a divider into size requests for its listeners. The press records the size
 * of the region beyond the bar, and each drag event reports that size less the distance moved; the
 * bar never moves itself, so a listener has to do the layout.
 */
#include "SeparatorComponent.h"

#include <algorithm>

SeparatorComponent::SeparatorComponent (bool horizontal) : isHorizontal (horizontal)
{
}

void SeparatorComponent::addListener (SeparatorListener* listener)
{
    // A second registration is ignored, so a listener hears each drag once. The pointers are not
    // owned: a listener must be removed before it is destroyed.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void SeparatorComponent::removeListener (SeparatorListener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void SeparatorComponent::mouseDown (const juce::MouseEvent&)
{
    const auto* parent = getParentComponent();
    if (parent == nullptr)
    {
        sizeAtDragStart = 0;
        return;
    }
    // In a parent 500 wide, a bar at x = 300 that is 5 wide records 500 - 305 - 1 = 194.
    sizeAtDragStart = isHorizontal ? parent->getHeight() - (getY() + getHeight()) - 1
                                   : parent->getWidth() - (getX() + getWidth()) - 1;
}

void SeparatorComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.position - e.mouseDownPosition;
    // Moving right or down shrinks the region: from 194, a drag of 10 reports 184. No limit is
    // applied, so a long drag can report a negative size.
    const int d = juce::roundToInt (isHorizontal ? offset.y : offset.x);
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->separatorDragged (this, sizeAtDragStart - d);
}

juce::MouseCursor SeparatorComponent::getMouseCursor()
{
    return isHorizontal ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::LeftRightResizeCursor;
}

void SeparatorComponent::paint (juce::Graphics& g)
{
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawSeparatorBackground (g, *this, 0, 0, getWidth(), getHeight());
}

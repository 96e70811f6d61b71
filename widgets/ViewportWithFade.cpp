/*
 * Keeps a shadow over the bottom edge in step with scrolling. Scrolling, a change of the content's
 * size and a resize of the component itself all end in updateShadow, which works from the current
 * positions.
 */
#include "ViewportWithFade.h"

void ChildViewport::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    if (onViewedAreaChanged)
        onViewedAreaChanged (newVisibleArea);
}

ViewportWithFade::ViewportWithFade (int shadowColourId, int shadowCornerSize)
    : shadow (ShadowComponent::Bottom, shadowColourId, 1.0f, shadowCornerSize)
{
    viewport.onViewedAreaChanged = [this] (juce::Rectangle<int>) { updateShadow(); };
    viewport.setScrollBarsShown (true, false, true, false);
    // "false" leaves ownership here: content is a member and must not be deleted by the viewport.
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    // Added after the viewport, so it lies on top.
    addAndMakeVisible (shadow);
    content.addComponentListener (this);
}

ViewportWithFade::~ViewportWithFade()
{
    content.removeComponentListener (this);
}

void ViewportWithFade::resized()
{
    const int w = getWidth(), h = getHeight();
    viewport.setBounds (0, 0, w, h);
    const int s = juce::jmin (h, fadeDistance);
    shadow.setBounds (0, h - s, w, s);
    updateShadow();
}

void ViewportWithFade::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateShadow();
}

void ViewportWithFade::updateShadow()
{
    const auto* viewed = viewport.getViewedComponent();
    const bool visible = viewed != nullptr && (viewed->getY() < 0 || viewed->getBottom() > viewport.getHeight());
    shadow.setVisible (visible);
    if (! visible)
        return;

    const auto area = viewport.getViewArea();
    // Content still hidden below: height 500 with a 200 pixel view starting at 285 leaves 15, so
    // the alpha becomes 0.5.
    const int below = content.getHeight() - (area.getY() + area.getHeight());
    if (below <= fadeDistance)
        shadow.setAlpha ((float) juce::jmax (0, below) / (float) fadeDistance);
}

#pragma once

#include "RectangleContainer.h"

#include <functional>

/** A viewport that reports every change of its visible area. */
class ChildViewport : public juce::Viewport
{
public:
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    std::function<void (juce::Rectangle<int>)> onViewedAreaChanged = [] (juce::Rectangle<int>) {};
};

/** A vertically scrolling area whose bottom edge carries a shadow while more
    content lies below; the shadow fades out over the last 30 pixels. Owners
    put their children into content and size it. */
class ViewportWithFade : public juce::Component,
                         public juce::ComponentListener
{
public:
    ViewportWithFade (int shadowColourId, int shadowCornerSize);
    ~ViewportWithFade() override;

    void resized() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    static constexpr int fadeDistance = 30;

    juce::Component content;
    ChildViewport viewport;
    ShadowComponent shadow;

private:
    void updateShadow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportWithFade)
};

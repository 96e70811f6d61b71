/*
 * Declares a component that keeps its own animation state and leaves the drawing to the look and
 * feel, which receives the spinner, a path and the current transform.
 */
#pragma once

#include "PropertyAnimation.h"

#include <optional>

/** Turns the two paths ("outerpath", "innerpath") of a small SVG at two
    speeds; runs from construction until destroyed. */
class Spinner : public juce::Component
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawSpinnerOuterPath (juce::Graphics&, Spinner&, const juce::Path&, juce::AffineTransform) = 0;
        virtual void drawSpinnerInnerPath (juce::Graphics&, Spinner&, const juce::Path&, juce::AffineTransform) = 0;
    };

    Spinner();
    ~Spinner() override;

    void paint (juce::Graphics& g) override;
    /* Called by both animations, each passing its own transform by reference; the angle is in
       radians. */
    void transformUpdated (juce::AffineTransform& transform, double angle);

    /* Empty until assigned, which lets a look and feel tell an unset colour from a chosen one. */
    std::optional<juce::Colour> innerColour;
    std::optional<juce::Colour> outerColour;

    juce::Rectangle<int> drawingBounds;
    juce::Path outerPath;
    juce::Path innerPath;
    juce::AffineTransform outerTransform;
    juce::AffineTransform innerTransform;
    /* Declared after the transforms their callbacks write to, so member destruction would also end
       the animations first. */
    std::unique_ptr<PropertyAnimation> outerAnimation;
    std::unique_ptr<PropertyAnimation> innerAnimation;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spinner)
};

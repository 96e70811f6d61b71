#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A rounded rectangle painted in a colour chosen through the properties
    "backgroundColourId" (a colour id, wins) or "backgroundColour" (colour
    text). Every click passes through it. */
class RectangleContainer : public juce::Component
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawRectangleContainer (juce::Graphics&, RectangleContainer&, int x, int y, int width, int height, int cornerSize) = 0;
    };

    RectangleContainer();

    void paint (juce::Graphics& g) override;
    void setBackgroundDefaultColour (const juce::Colour& colour);

    float cornerSize = 1.0f;
    std::unique_ptr<juce::Component> ownedChild;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RectangleContainer)
};

/** A soft shadow: a gradient from an opaque edge to transparency. */
class ShadowComponent : public juce::Component
{
public:
    enum Orientation
    {
        Left = 0,
        Right = 1,
        Top = 2,
        Bottom = 3
    };

    ShadowComponent (Orientation orientation, int colourId, float opacity, int cornerSize);

    void paint (juce::Graphics& g) override;

    Orientation orientation;
    float opacity;
    int colourId;
    int cornerSize;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShadowComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class SeparatorComponent;

/** Told the size the region beyond a dragged separator should take. */
class SeparatorListener
{
public:
    virtual ~SeparatorListener() = default;
    virtual void separatorDragged (SeparatorComponent* separator, int size) = 0;
};

/** The draggable divider between panels. A vertical bar is dragged
    sideways, a horizontal one up and down; listeners hear the size of the
    region to its right (or below it). */
class SeparatorComponent : public juce::Component
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawSeparatorBackground (juce::Graphics&, SeparatorComponent&, int x, int y, int width, int height) = 0;
    };

    explicit SeparatorComponent (bool isHorizontal = false);

    void addListener (SeparatorListener* listener);
    void removeListener (SeparatorListener* listener);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void resized() override {}
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;

    int getSizeAtDragStart() const noexcept { return sizeAtDragStart; }
    bool isHorizontalBar() const noexcept { return isHorizontal; }

private:
    int sizeAtDragStart = 0;
    std::vector<SeparatorListener*> listeners;
    bool isHorizontal = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeparatorComponent)
};

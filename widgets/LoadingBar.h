#pragma once

#include "PropertyAnimation.h"

/** An indeterminate progress bar: a short bar sweeps from side to side,
    growing and shrinking as it moves. Owners start and stop the sweep
    (getAnimation()). */
class LoadingBar : public juce::Component
{
public:
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawLoadingBarBackground (juce::Graphics&, LoadingBar&, int x, int y, int width, int height) = 0;
        virtual void drawLoadingBar (juce::Graphics&, LoadingBar&, int x, int y, int width, int height) = 0;
    };

    LoadingBar();
    ~LoadingBar() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Places the bar for a sweep position x in 0..1 and repaints. */
    void updateFromAnimation (double x);

    SequentialAnimation& getAnimation() noexcept { return *animation; }
    int getBarX() const noexcept { return barX; }
    int getBarWidth() const noexcept { return barWidth; }

private:
    int barX = 0;
    int barWidth = 0;
    std::unique_ptr<SequentialAnimation> animation;
    juce::Rectangle<int> barArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingBar)
};

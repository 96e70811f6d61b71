#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A slider whose text shows decimalsAbove1 decimals for values of
    magnitude 1 and more and decimalsBelow1 below 1, then the text suffix;
    optionally mapped piecewise: the lower half of the track runs linearly
    from the minimum to the centre value, the upper half from the centre
    value to the maximum. */
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider (int decimalsAbove1, int decimalsBelow1);

    /** Uses the piecewise mapping around centre over [minimum, maximum]. */
    void setPiecewiseRange (double minimum, double centre, double maximum);

    /** Marks the slider as drawn from its centre (property "drawFromCenter"). */
    void setDrawFromCenter();

    juce::String getTextFromValue (double value) override;

private:
    int decimalsAbove1, decimalsBelow1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};

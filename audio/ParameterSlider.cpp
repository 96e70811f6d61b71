/*
 * Supplies the slider's two conversions: value to track position around a chosen centre, and value
 * to displayed text.
 */
#include "ParameterSlider.h"

ParameterSlider::ParameterSlider (int above, int below)
    : decimalsAbove1 (above), decimalsBelow1 (below)
{
}

void ParameterSlider::setPiecewiseRange (double minimum, double centre, double maximum)
{
    // The lambdas must stay inverses: for 20, 1000, 20000 a proportion of 0.25 gives 20 + 980 *
    // 0.5 = 510, which maps back to 0.25. A centre equal to either end would divide by zero.
    juce::NormalisableRange<double> range (
        minimum, maximum,
        [centre] (double start, double end, double proportion) {
            return proportion <= 0.5 ? start + (centre - start) * proportion * 2.0 : centre + (end - centre) * (proportion - 0.5) * 2.0;
        },
        [centre] (double start, double end, double value) {
            return value <= centre ? (value - start) / (centre - start) * 0.5 : 0.5 + (value - centre) / (end - centre) * 0.5;
        });
    setNormalisableRange (range);
}

void ParameterSlider::setDrawFromCenter()
{
    getProperties().set ("drawFromCenter", true);
}

juce::String ParameterSlider::getTextFromValue (double value)
{
    // With 1 and 2 decimals, -3.14159 shows as -3.1 and 0.5 as 0.50.
    const int decimals = std::abs (value) >= 1.0 ? decimalsAbove1 : decimalsBelow1;
    return (decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value))) + getTextValueSuffix();
}

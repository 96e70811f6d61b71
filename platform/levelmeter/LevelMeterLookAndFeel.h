/*
 * Declares a meter style that plugs into LevelMeter through its LookAndFeelMethods interface. The
 * get...Bounds() methods compute rectangles without drawing; the drawing methods and the hit tests
 * both call them, so a changed rectangle moves what is painted and what can be clicked.
 * drawMeterBarsBackground() should be painted before drawMeterBars(), since the bars are filled
 * over the background.
 */
#pragma once

#include "LevelMeter.h"

namespace FFAU
{
/** The kit's default look of a level meter: vertical bars per channel with
    a colour gradient and peak line, tick marks, clip lights and, with the
    MaxNumber flag, the highest level reached in dB under each bar. */
class LevelMeterLookAndFeel : public juce::LookAndFeel_V3,
                              public LevelMeter::LookAndFeelMethods
{
public:
    LevelMeterLookAndFeel();

    void setupDefaultMeterColours() override;
    // Call after changing a gradient colour; the bars keep their old colours until then.
    void updateMeterGradients() override;
    juce::Rectangle<float> getMeterInnerBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const override;
    juce::Rectangle<float> getMeterBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags, int numChannels, int channel) const override;
    juce::Rectangle<float> getMeterBarBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const override;
    juce::Rectangle<float> getMeterTickmarksBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const override;
    juce::Rectangle<float> getMeterClipIndicatorBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const override;
    juce::Rectangle<float> drawBackground (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds) override;
    // A fixedNumChannels of 0 or less takes the count from the source, and a negative
    // selectedChannel means none is selected. C++ takes default arguments from the static type of
    // the call, so an override should repeat the same values.
    void drawMeterBars (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, const LevelMeterSource* source,
                        int fixedNumChannels = -1, int selectedChannel = -1) override;
    void drawMeterBarsBackground (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, int numChannels,
                                  int fixedNumChannels = -1) override;
    void drawMeterChannel (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, const LevelMeterSource* source,
                           int channel) override;
    void drawMeterChannelBackground (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds) override;
    // rms and peak are linear gains, not dB. Not const, because it may build the shared gradient.
    void drawMeterBar (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, float rms, float peak) override;
    // reduction is a linear gain where 1 means no reduction.
    void drawMeterReduction (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, float reduction) override;
    void drawMeterBarBackground (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds) override;
    void drawTickMarks (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds) override;
    void drawClipIndicator (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, bool hasClipped) override;
    void drawClipIndicatorBackground (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds) override;
    juce::Rectangle<float> getMeterMaxNumberBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const override;
    void drawMaxNumber (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds, float maxGain) override;
    void drawMaxNumberBackground (juce::Graphics&, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds) override;
    // Both hit tests return a channel index, or -1 when nothing is hit.
    int hitTestClipIndicator (juce::Point<int> position, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                              const LevelMeterSource* source) const override;
    int hitTestMaxNumber (juce::Point<int> position, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                          const LevelMeterSource* source) const override;

    /** The level's place on the bar, 0 at the floor and 1 at 0 dB. */
    static float levelToProportion (float gain, float floorDb = -80.0f);

private:
    // Never dereferences a null source; it counts as 0 channels.
    int channelCount (const LevelMeterSource* source, int fixedNumChannels) const;

    // Empty means it must be rebuilt at the next bar. One gradient serves all channels, which fits
    // because strips side by side share the same top and bottom.
    juce::ColourGradient gradient;
};
} // namespace FFAU

#pragma once

#include "LevelMeter.h"
#include "LevelMeterLookAndFeel.h"
#include "MainLookAndFeel.h"

#include <atomic>

/** The look of the player's level meter: a background with a seven-step
    scale and the channel numbers, one narrow gradient bar per channel topped
    by a peak line, and the number of a clipped channel redrawn in a highlight
    colour. The remaining operations of the kit's interface are handed to the
    kit's default look, which keeps the kit's colours.

    Drawn on the message thread. barsVisible is written by the audio
    callback (atomic); scaleVisible and channelHint on the message thread. */
class MarlLevelMeterLookAndFeel final : public MainLookAndFeel,
                                        public FFAU::LevelMeter::LookAndFeelMethods
{
public:
    using Flags = FFAU::LevelMeter::MeterFlags;
    using Bounds = juce::Rectangle<float>;

    MarlLevelMeterLookAndFeel();

    /** While false (playback stopped), no bars are drawn. */
    std::atomic<bool> barsVisible { true };
    /** While false (no sound loaded yet), neither scale nor channel numbers. */
    bool scaleVisible = false;
    /** How many channels the meter shows. */
    int channelHint = 2;

    void setDependentColours() override;

    void setupDefaultMeterColours() override;
    void updateMeterGradients() override;
    Bounds getMeterInnerBounds (Bounds bounds, Flags flags) const override;
    Bounds getMeterBounds (Bounds bounds, Flags flags, int numChannels, int channel) const override;
    Bounds getMeterBarBounds (Bounds bounds, Flags flags) const override;
    Bounds getMeterTickmarksBounds (Bounds bounds, Flags flags) const override;
    Bounds getMeterClipIndicatorBounds (Bounds bounds, Flags flags) const override;
    Bounds drawBackground (juce::Graphics&, Flags flags, Bounds bounds) override;
    void drawMeterBars (juce::Graphics&, Flags flags, Bounds bounds, const FFAU::LevelMeterSource* source,
                        int fixedNumChannels = -1, int selectedChannel = -1) override;
    void drawMeterBarsBackground (juce::Graphics&, Flags, Bounds, int, int = -1) override {}
    void drawMeterChannel (juce::Graphics&, Flags flags, Bounds bounds, const FFAU::LevelMeterSource* source,
                           int channel) override;
    void drawMeterChannelBackground (juce::Graphics&, Flags flags, Bounds bounds) override;
    void drawMeterBar (juce::Graphics&, Flags flags, Bounds bounds, float rms, float peak) override;
    void drawMeterReduction (juce::Graphics&, Flags flags, Bounds bounds, float reduction) override;
    void drawMeterBarBackground (juce::Graphics&, Flags, Bounds) override {}
    void drawTickMarks (juce::Graphics&, Flags, Bounds) override {}
    void drawClipIndicator (juce::Graphics&, Flags, Bounds, bool) override {}
    void drawClipIndicatorBackground (juce::Graphics&, Flags, Bounds) override {}
    Bounds getMeterMaxNumberBounds (Bounds bounds, Flags flags) const override;
    void drawMaxNumber (juce::Graphics&, Flags flags, Bounds bounds, float maxGain) override;
    void drawMaxNumberBackground (juce::Graphics&, Flags flags, Bounds bounds) override;
    int hitTestClipIndicator (juce::Point<int> position, Flags flags, Bounds bounds,
                              const FFAU::LevelMeterSource* source) const override;
    int hitTestMaxNumber (juce::Point<int> position, Flags flags, Bounds bounds,
                          const FFAU::LevelMeterSource* source) const override;

    /** The kit colours the meter draws with. */
    const juce::LookAndFeel& getDefaultLook() const noexcept { return defaultLook; }

private:
    juce::ColourGradient barGradient;
    juce::StringArray scaleLabels;
    FFAU::LevelMeterLookAndFeel defaultLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlLevelMeterLookAndFeel)
};

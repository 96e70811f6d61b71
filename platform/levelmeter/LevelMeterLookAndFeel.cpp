/*
 * Draws a level meter in JUCE from a LevelMeterSource, in two passes that share one set of
 * rectangle helpers. The background pass paints bar wells, tick marks and empty boxes; the level
 * pass paints RMS bars, peak lines, reduction, clip lights and numbers over them. Each pass insets
 * the whole area, cuts it into one equal strip per channel, then cuts each strip into clip light,
 * bar and optional number. Levels arrive as linear gain and are placed on a dB scale by
 * levelToProportion(). The bar gradient is built once and kept until updateMeterGradients()
 * empties it.
 */
#include "LevelMeterLookAndFeel.h"

namespace FFAU
{
namespace
{
    // Tests one bit of the combined flags; a flag of value 0 would never count as set.
    bool has (LevelMeter::MeterFlags flags, LevelMeter::MeterFlags flag)
    {
        return ((int) flags & (int) flag) != 0;
    }
} // namespace

// The three colours set here are not touched by setupDefaultMeterColours(), so a later call to
// that method keeps whatever the application has chosen for them. The virtual calls made from a
// constructor run this class's versions, not those of a derived class.
LevelMeterLookAndFeel::LevelMeterLookAndFeel()
{
    setColour (LevelMeter::lmMeterBackgroundColour, juce::Colours::darkgrey);
    setColour (LevelMeter::lmMeterGradientLowColour, juce::Colours::green);
    setColour (LevelMeter::lmMeterGradientMidColour, juce::Colours::lightgoldenrodyellow);
    setupDefaultMeterColours();
}

void LevelMeterLookAndFeel::setupDefaultMeterColours()
{
    setColour (LevelMeter::lmTextColour, juce::Colours::lightgrey);
    setColour (LevelMeter::lmTextDeactiveColour, juce::Colours::darkgrey);
    setColour (LevelMeter::lmTextClipColour, juce::Colours::white);
    setColour (LevelMeter::lmTicksColour, juce::Colour (0xffc4c4c4));
    setColour (LevelMeter::lmOutlineColour, juce::Colours::orange);
    setColour (LevelMeter::lmBackgroundColour, juce::Colour (0xff050a29));
    setColour (LevelMeter::lmBackgroundClipColour, juce::Colours::white);
    setColour (LevelMeter::lmMeterForegroundColour, juce::Colours::green);
    // Alpha is 0, so the outlines drawn with this colour stay invisible until another colour is
    // set.
    setColour (LevelMeter::lmMeterOutlineColour, juce::Colour (0x00ffffff));
    setColour (LevelMeter::lmMeterMaxNormalColour, juce::Colours::lightgrey);
    setColour (LevelMeter::lmMeterMaxWarnColour, juce::Colours::orange);
    setColour (LevelMeter::lmMeterMaxOverColour, juce::Colours::darkred);
    setColour (LevelMeter::lmMeterGradientMaxColour, juce::Colour (0xfffc625d));
    setColour (LevelMeter::lmMeterReductionColour, juce::Colours::orange);
    // Must follow the colour changes: a gradient already built still holds the old colours.
    updateMeterGradients();
}

// Only empties the gradient. The next drawMeterBar() sees no colours and rebuilds it from the
// current colour settings and the bar it is drawing, so call this after changing a gradient colour
// or the bar's vertical position.
void LevelMeterLookAndFeel::updateMeterGradients()
{
    gradient.clearColours();
}

// Linear in dB, not in gain. With the floor at -80, a gain of 0.1 is -20 dB and gives (-20 + 80) /
// 80 = 0.75. Zero gain yields the floor and so 0; gains above 1 are held at 1. floorDb must be
// negative, since it is also the divisor.
float LevelMeterLookAndFeel::levelToProportion (float gain, float floorDb)
{
    const float db = juce::Decibels::gainToDecibels (gain, floorDb);
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
}

// A positive fixed count wins over the source's own, so the layout can stay the same whatever the
// source reports. Without either the count is 0 and the channel loops do nothing.
int LevelMeterLookAndFeel::channelCount (const LevelMeterSource* source, int fixedNumChannels) const
{
    if (fixedNumChannels > 0)
        return fixedNumChannels;
    return source != nullptr ? source->getNumChannels() : 0;
}

juce::Rectangle<float> LevelMeterLookAndFeel::getMeterInnerBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const
{
    return bounds.reduced (has (flags, LevelMeter::HasBorder) ? 5.0f : 2.0f);
}

// Splits the width evenly: with 4 channels in a width of 100, channel 2 starts 50 from the left
// and is 25 wide. The check also keeps a count of 0 from reaching the division; a channel out of
// range gets an empty rectangle.
juce::Rectangle<float> LevelMeterLookAndFeel::getMeterBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags, int numChannels, int channel) const
{
    if (numChannels <= 0 || channel < 0 || channel >= numChannels)
        return {};
    const float w = bounds.getWidth() / (float) numChannels;
    return { bounds.getX() + (float) channel * w, bounds.getY(), w, bounds.getHeight() };
}

juce::Rectangle<float> LevelMeterLookAndFeel::getMeterBarBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const
{
    // Leaves room for the clip light, which takes at most the top 10, plus a gap of 2.
    auto bar = bounds.withTrimmedTop (12.0f);
    if (has (flags, LevelMeter::MaxNumber))
        bar = bar.withTrimmedBottom (18.0f);
    // The side inset shrinks with narrow strips: 2 on each side from a width of 10 upwards, but 1
    // at a width of 5, so the bar keeps at least 60 % of its strip.
    return bar.reduced (juce::jmin (2.0f, bar.getWidth() * 0.2f), 0.0f);
}

// Same rectangle as the bar, which keeps the ticks on the scale the levels are drawn to.
juce::Rectangle<float> LevelMeterLookAndFeel::getMeterTickmarksBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const
{
    return getMeterBarBounds (bounds, flags);
}

juce::Rectangle<float> LevelMeterLookAndFeel::getMeterClipIndicatorBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags) const
{
    // The side inset matches getMeterBarBounds(), so light and bar line up. The vertical inset of
    // 1 turns the 10 high strip into a light 8 high.
    return bounds.withHeight (juce::jmin (10.0f, bounds.getHeight())).reduced (juce::jmin (2.0f, bounds.getWidth() * 0.2f), 1.0f);
}

juce::Rectangle<float> LevelMeterLookAndFeel::getMeterMaxNumberBounds (juce::Rectangle<float> bounds, LevelMeter::MeterFlags flags) const
{
    if (! has (flags, LevelMeter::MaxNumber))
        return {};
    // Keeps the bottom 16: a strip 100 high loses 84 from its top. A strip lower than 16 is used
    // whole.
    return bounds.withTrimmedTop (juce::jmax (0.0f, bounds.getHeight() - 16.0f));
}

juce::Rectangle<float> LevelMeterLookAndFeel::drawBackground (juce::Graphics& g, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (LevelMeter::lmMeterBackgroundColour));
    g.fillRect (bounds);
    if (has (flags, LevelMeter::HasBorder))
    {
        g.setColour (findColour (LevelMeter::lmOutlineColour));
        g.drawRect (bounds, 1.0f);
    }
    return bounds;
}

void LevelMeterLookAndFeel::drawMeterBars (juce::Graphics& g, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                                           const LevelMeterSource* source, int fixedNumChannels, int selectedChannel)
{
    if (source == nullptr)
        return;
    const auto inner = getMeterInnerBounds (bounds, flags);
    const int n = channelCount (source, fixedNumChannels);
    // A single selected channel gets the whole inner area instead of a strip. With no selection
    // (-1) the flag has no effect and the channels are drawn side by side.
    if (has (flags, LevelMeter::SingleChannel) && selectedChannel >= 0)
    {
        drawMeterChannel (g, flags, inner, source, selectedChannel);
        return;
    }
    for (int channel = 0; channel < n; ++channel)
        drawMeterChannel (g, flags, getMeterBounds (inner, flags, n, channel), source, channel);
}

void LevelMeterLookAndFeel::drawMeterBarsBackground (juce::Graphics& g, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                                                     int numChannels, int fixedNumChannels)
{
    const auto inner = getMeterInnerBounds (bounds, flags);
    const int n = fixedNumChannels > 0 ? fixedNumChannels : numChannels;
    for (int channel = 0; channel < n; ++channel)
        drawMeterChannelBackground (g, flags, getMeterBounds (inner, flags, n, channel));
}

// Takes the full strip of a channel, not the bar, and derives each part's rectangle from it.
// Reduction is drawn after the bar because it hangs from the top over the same area.
void LevelMeterLookAndFeel::drawMeterChannel (juce::Graphics& g, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                                              const LevelMeterSource* source, int channel)
{
    if (source == nullptr)
        return;
    const auto bar = getMeterBarBounds (bounds, flags);
    drawMeterBar (g, flags, bar, source->getRMSLevel (channel), source->getMaxLevel (channel));
    if (has (flags, LevelMeter::Reduction))
        drawMeterReduction (g, flags, bar, source->getReductionLevel (channel));
    drawClipIndicator (g, flags, getMeterClipIndicatorBounds (bounds, flags), source->getClipFlag (channel));
    if (has (flags, LevelMeter::MaxNumber))
        drawMaxNumber (g, flags, getMeterMaxNumberBounds (bounds, flags), source->getMaxOverallLevel (channel));
}

void LevelMeterLookAndFeel::drawMeterChannelBackground (juce::Graphics& g, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds)
{
    const auto bar = getMeterBarBounds (bounds, flags);
    drawMeterBarBackground (g, flags, bar);
    // Drawn after the bar's background, which would otherwise cover the marks.
    drawTickMarks (g, flags, getMeterTickmarksBounds (bounds, flags));
    drawClipIndicatorBackground (g, flags, getMeterClipIndicatorBounds (bounds, flags));
    if (has (flags, LevelMeter::MaxNumber))
        drawMaxNumberBackground (g, flags, getMeterMaxNumberBounds (bounds, flags));
}

void LevelMeterLookAndFeel::drawMeterBar (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds, float rms, float peak)
{
    // A strip too low for light and number leaves a bar of no height. Returning here also keeps
    // such a bar from fixing the gradient's end points.
    if (bounds.isEmpty())
        return;
    // Runs for the first bar after the gradient was emptied. That bar's bottom and top become the
    // end points for the later bars too, whatever their channel.
    if (gradient.getNumColours() == 0)
    {
        gradient = juce::ColourGradient (findColour (LevelMeter::lmMeterGradientLowColour), 0.0f, bounds.getBottom(),
                                         findColour (LevelMeter::lmMeterGradientMaxColour), 0.0f, bounds.getY(), false);
        // Repeating the low colour at 0.5 keeps the lower half plain. On the -80 dB scale the
        // blend to the mid colour runs from -40 to -20 dB, and the blend to the maximum colour
        // from there to 0 dB.
        gradient.addColour (0.5, findColour (LevelMeter::lmMeterGradientLowColour));
        gradient.addColour (0.75, findColour (LevelMeter::lmMeterGradientMidColour));
    }
    const float rmsHeight = bounds.getHeight() * levelToProportion (rms);
    g.setGradientFill (gradient);
    // The fill is cut from the bottom up, while the gradient spans the full bar, so a height
    // always shows the same colour. An RMS of 0.1 fills 150 of a bar 200 high.
    g.fillRect (bounds.withTop (bounds.getBottom() - rmsHeight));

    const float peakDb = juce::Decibels::gainToDecibels (peak, -80.0f);
    // Peaks at or below -49 dB get no line, so a silent channel shows none at the foot of the bar.
    if (peakDb > -49.0f)
    {
        // The highest limit is tested first. A peak of 1.0 (0 dB) takes the over colour, 0.9
        // (about -0.9 dB) the warning colour and 0.5 (about -6 dB) the normal one.
        const auto colour = peakDb > -0.3f   ? LevelMeter::lmMeterMaxOverColour
                            : peakDb > -5.0f ? LevelMeter::lmMeterMaxWarnColour
                                             : LevelMeter::lmMeterMaxNormalColour;
        g.setColour (findColour (colour));
        const float y = bounds.getBottom() - bounds.getHeight() * levelToProportion (peak);
        g.fillRect (bounds.getX(), y, bounds.getWidth(), 1.0f);
    }
}

void LevelMeterLookAndFeel::drawMeterReduction (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds, float reduction)
{
    // The reduction is a linear gain and grows downwards from the top. A gain of 1 gives no depth;
    // 0.5 (about -6 dB) covers about 7.5 % of the bar's height.
    const float depth = bounds.getHeight() * (1.0f - levelToProportion (reduction));
    g.setColour (findColour (LevelMeter::lmMeterReductionColour));
    g.fillRect (bounds.withHeight (depth));
}

void LevelMeterLookAndFeel::drawMeterBarBackground (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (LevelMeter::lmBackgroundColour));
    g.fillRect (bounds);
    g.setColour (findColour (LevelMeter::lmMeterOutlineColour));
    g.drawRect (bounds, 1.0f);
}

void LevelMeterLookAndFeel::drawTickMarks (juce::Graphics& g, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds)
{
    if (has (flags, LevelMeter::Minimal))
        return;
    g.setColour (findColour (LevelMeter::lmTicksColour));
    for (const float db : { 0.0f, -3.0f, -6.0f, -12.0f, -24.0f, -48.0f })
    {
        // The marks go through gain and back so that they use the same mapping as the bars: -24 dB
        // lands at 0.7 of the height and -48 dB at 0.4.
        const float y = bounds.getBottom() - bounds.getHeight() * levelToProportion (juce::Decibels::decibelsToGain (db));
        g.fillRect (bounds.getX(), y, bounds.getWidth(), 1.0f);
    }
}

void LevelMeterLookAndFeel::drawClipIndicator (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds, bool hasClipped)
{
    g.setColour (findColour (hasClipped ? LevelMeter::lmBackgroundClipColour : LevelMeter::lmBackgroundColour));
    g.fillRect (bounds);
}

void LevelMeterLookAndFeel::drawClipIndicatorBackground (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (LevelMeter::lmMeterOutlineColour));
    g.drawRect (bounds, 1.0f);
}

void LevelMeterLookAndFeel::drawMaxNumber (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds, float maxGain)
{
    const float db = juce::Decibels::gainToDecibels (maxGain, -80.0f);
    // Uses the same -0.3 dB limit as the over colour of the peak line.
    g.setColour (findColour (db > -0.3f ? LevelMeter::lmTextClipColour : LevelMeter::lmTextColour));
    g.setFont (juce::Font (juce::jmin (12.0f, bounds.getHeight())));
    // The conversion stops at -80 dB, so a value there means that level or anything below it,
    // silence included. Others get one decimal: a gain of 0.5 reads -6.0.
    g.drawFittedText (db <= -80.0f ? juce::String ("-inf") : juce::String (db, 1), bounds.toNearestInt(), juce::Justification::centred, 1);
}

void LevelMeterLookAndFeel::drawMaxNumberBackground (juce::Graphics& g, LevelMeter::MeterFlags, juce::Rectangle<float> bounds)
{
    g.setColour (findColour (LevelMeter::lmBackgroundColour));
    g.fillRect (bounds);
}

// Returns the index of the channel whose clip light holds the position, or -1. A null source
// counts as no channels and so gives -1.
int LevelMeterLookAndFeel::hitTestClipIndicator (juce::Point<int> position, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                                                 const LevelMeterSource* source) const
{
    const int n = channelCount (source, -1);
    for (int channel = 0; channel < n; ++channel)
        if (getMeterClipIndicatorBounds (getMeterBounds (bounds, flags, n, channel), flags).contains (position.toFloat()))
            return channel;
    return -1;
}

int LevelMeterLookAndFeel::hitTestMaxNumber (juce::Point<int> position, LevelMeter::MeterFlags flags, juce::Rectangle<float> bounds,
                                             const LevelMeterSource* source) const
{
    // Without the flag the number rectangles are empty, so no position can hit one.
    if (! has (flags, LevelMeter::MaxNumber))
        return -1;
    const int n = channelCount (source, -1);
    for (int channel = 0; channel < n; ++channel)
        if (getMeterMaxNumberBounds (getMeterBounds (bounds, flags, n, channel), flags).contains (position.toFloat()))
            return channel;
    return -1;
}
} // namespace FFAU

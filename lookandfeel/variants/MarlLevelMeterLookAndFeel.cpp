/*
 * Draws a multi-channel level meter with its own background, scale and bars, and passes the
 * remaining work to defaultLook. The meter colours live in defaultLook, so they must be set there
 * to take effect. drawBackground paints the scale and the channel numbers; drawMeterBars then
 * walks through the channels, asks the bounds methods for each column and calls drawMeterBar. Both
 * depend on channelHint, and on the same fixed column spacing. The bars share one cached gradient,
 * which has to be cleared whenever the meter colours change.
 */
#include "MarlLevelMeterLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"

#include <cmath>

namespace
{
using Meter = FFAU::LevelMeter;

constexpr int scaleFlag = 0x20;   // bars are drawn only for this meter kind
constexpr int floor30Flag = 0x10; // a -30 dB floor instead of -80 dB

float levelInDecibels (float level, float floorDb)
{
    return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), floorDb) : floorDb;
}
} // namespace

// The seven labels belong to the seven ticks that drawBackground paints, from top to bottom;
// adding or removing one means changing the loop there as well.
MarlLevelMeterLookAndFeel::MarlLevelMeterLookAndFeel()
{
    scaleLabels.addArray (juce::StringArray { " 0", "-3", "-6", "-12", "-24", "-48" });
    // The bytes are wrapped as UTF-8 because a juce::String made from a plain char pointer expects
    // ASCII.
    scaleLabels.add (juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"))); // "-" and the infinity sign
    setupDefaultMeterColours();
}

// Gives defaultLook its starting colours. Some of them, such as the text and tick colours, are
// replaced by setDependentColours, which also sets the meter background and the low and middle
// gradient colours that are not set here.
void MarlLevelMeterLookAndFeel::setupDefaultMeterColours()
{
    defaultLook.setColour (Meter::lmTextColour, juce::Colours::lightgrey);
    defaultLook.setColour (Meter::lmTextClipColour, juce::Colours::white);
    defaultLook.setColour (Meter::lmTextDeactiveColour, juce::Colours::darkgrey);
    defaultLook.setColour (Meter::lmTicksColour, juce::Colour (0xffc4c4c4));
    defaultLook.setColour (Meter::lmOutlineColour, juce::Colours::orange);
    defaultLook.setColour (Meter::lmBackgroundColour, juce::Colour (0xff050a29));
    defaultLook.setColour (Meter::lmBackgroundClipColour, juce::Colours::white);
    defaultLook.setColour (Meter::lmMeterForegroundColour, juce::Colours::green);
    defaultLook.setColour (Meter::lmMeterMaxNormalColour, juce::Colours::lightgrey);
    defaultLook.setColour (Meter::lmMeterMaxWarnColour, juce::Colours::orange);
    defaultLook.setColour (Meter::lmMeterMaxOverColour, juce::Colours::darkred);
    defaultLook.setColour (Meter::lmMeterReductionColour, juce::Colours::orange);
    defaultLook.setColour (Meter::lmMeterOutlineColour, juce::Colour (0x00ffffffu));
    defaultLook.setColour (Meter::lmMeterGradientMaxColour, juce::Colour (0xfffc625d));
}

// Only empties the gradient. drawMeterBar builds a new one when it finds fewer than two colours,
// so the next bar painted picks up the current colours.
void MarlLevelMeterLookAndFeel::updateMeterGradients()
{
    barGradient.clearColours();
}

// Passes theme colours on to defaultLook, since drawing code there and here reads the meter
// colours from that object. Run it after each theme change.
void MarlLevelMeterLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    defaultLook.setColour (Meter::lmTextColour, colourOrBlack (ColourIds::shade7));
    defaultLook.setColour (Meter::lmTicksColour, colourOrBlack (ColourIds::shade5));
    defaultLook.setColour (Meter::lmTextClipColour, juce::Colours::red);
    defaultLook.setColour (Meter::lmMeterBackgroundColour, colourOrBlack (ColourIds::clearButtonBackground));
    defaultLook.setColour (Meter::lmMeterGradientLowColour, colourOrBlack (ColourIds::levelMeterGradientLow));
    defaultLook.setColour (Meter::lmMeterGradientMidColour, colourOrBlack (ColourIds::levelMeterGradientMid));
    // The theme names the top colour too; it is passed on like the others
    // (a look whose theme leaves it out keeps the kit's 0xfffc625d).
    if (isColourSpecified (ColourIds::levelMeterGradientMax))
        defaultLook.setColour (Meter::lmMeterGradientMaxColour, findColour (ColourIds::levelMeterGradientMax));
    // Without this the bars would go on using the gradient built from the previous colours.
    updateMeterGradients();
}

// The result feeds drawMeterBars, where its height shapes the bars; their horizontal position
// comes from getMeterBounds instead.
juce::Rectangle<float> MarlLevelMeterLookAndFeel::getMeterInnerBounds (Bounds bounds, Flags flags) const
{
    return defaultLook.getMeterInnerBounds (bounds, flags);
}

// Places the columns at a fixed pitch of 12 with a width of 8, whatever the width of the bounds or
// the number of channels: channel 0 starts at x = 12 and channel 1 at 24. The channel numbers in
// drawBackground use the same pitch, so the two must change together. Only the vertical extent
// comes from the bounds, cut to whole pixels and one pixel longer.
juce::Rectangle<float> MarlLevelMeterLookAndFeel::getMeterBounds (Bounds bounds, Flags, int, int channel) const
{
    const auto top = (int) bounds.getY();
    const auto bottom = (int) (bounds.getY() + bounds.getHeight());
    return { (float) (12 + 12 * channel), (float) top, 8.0f, (float) (bottom - top + 1) };
}

// Takes 20 pixels off the top, the height of the channel number row, and 8 off the bottom. A
// column of height 201 at y = 0 becomes a bar area of 173 at y = 20.
juce::Rectangle<float> MarlLevelMeterLookAndFeel::getMeterBarBounds (Bounds bounds, Flags) const
{
    return { bounds.getX(), bounds.getY() + 20.0f, bounds.getWidth(), bounds.getHeight() - 28.0f };
}

juce::Rectangle<float> MarlLevelMeterLookAndFeel::getMeterTickmarksBounds (Bounds bounds, Flags flags) const
{
    return defaultLook.getMeterTickmarksBounds (bounds, flags);
}

juce::Rectangle<float> MarlLevelMeterLookAndFeel::getMeterClipIndicatorBounds (Bounds bounds, Flags flags) const
{
    return defaultLook.getMeterClipIndicatorBounds (bounds, flags);
}

// Fills the background and, if the scale is visible, adds ticks, labels and channel numbers. Apart
// from the fill, positions count from 0 and not from the corner of the bounds, so they suit bounds
// that start at the origin. An empty rectangle is returned when the scale is hidden, otherwise the
// bounds.
juce::Rectangle<float> MarlLevelMeterLookAndFeel::drawBackground (juce::Graphics& g, Flags, Bounds bounds)
{
    const float W = bounds.getWidth(), H = bounds.getHeight();
    g.setColour (defaultLook.findColour (Meter::lmMeterBackgroundColour));
    g.fillRect (bounds);
    g.setColour (juce::Colour (0x1affffffu));
    // The clamp keeps the height of this edge line from going negative in a very low meter.
    g.fillRect (0, 2, 1, juce::jmax ((int) H, 4) - 4);
    if (! scaleVisible)
        return {};

    const auto tickColour = colourOrBlack (ColourIds::shade3);
    const auto labelColour = colourOrBlack (ColourIds::shade5);
    g.setFont (juce::Font (13.0f));
    // Spreads seven ticks over six equal steps. With H = 210 a step is 30, and the ticks are at y
    // = 21, 51 and so on down to 201.
    const float step = (H - 20.0f - 8.0f - 2.0f) / 6.0f;
    const int labelX = (int) (W - 26.0f);
    for (int k = 0; k <= 6; ++k)
    {
        const int y = (int) (k * step + 21.0f);
        // The tick line needs more than 36 pixels of width. At W = 60 it runs from x = 8 to 32,
        // and the label follows at 34.
        if (W - 28.0f > 8.0f)
        {
            g.setColour (tickColour);
            g.fillRect (8, y, (int) (W - 36.0f), 1);
        }
        g.setColour (labelColour);
        // The text area is 20 high and starts 10 above the tick, which centres the label on it.
        g.drawText (scaleLabels[k], labelX, y - 10, 20, 20, juce::Justification::centredLeft, true);
    }

    if (channelHint > 0)
    {
        g.setColour (defaultLook.findColour (Meter::lmTextColour));
        g.setFont (Fonts::levelMeterChannel());
        // Channels count from 0 but are shown from 1. Each 12-pixel cell starts 2 pixels before
        // its bar, so number and bar have the same centre, x = 16 for the first channel.
        for (int i = 0; i < channelHint; ++i)
            g.drawText (juce::String (i + 1), 12 * i + 10, 0, 12, 20, juce::Justification::centred, true);
    }
    return bounds;
}

// Draws all channels of the source, layer by layer within each column: bar, gain reduction, clip
// mark and maximum number. Nothing is drawn without a source, without the scale flag or with a
// channel count of zero.
void MarlLevelMeterLookAndFeel::drawMeterBars (juce::Graphics& g, Flags flags, Bounds bounds,
                                               const FFAU::LevelMeterSource* source, int, int)
{
    if (source == nullptr)
        return;
    const auto inner = getMeterInnerBounds (bounds, flags);
    // The smaller count wins, so no channel is asked for that the source does not have, and a
    // channelHint of 0 hides everything here.
    const int n = juce::jmin (channelHint, source->getNumChannels());
    if ((flags & scaleFlag) == 0 || n <= 0)
        return;

    // Used only to share out the width for the maximum numbers; the bars keep their fixed columns.
    // n is above zero at this point, so the division is defined.
    const float columnWidth = inner.getWidth() / (float) n;
    for (int i = 0; i < n; ++i)
    {
        const auto meter = getMeterBounds (inner, flags, n, i);
        const auto bar = getMeterBarBounds (meter, flags);
        // Switches off only the level bar. Reduction, clip mark and maximum number are still
        // drawn.
        if (barsVisible.load())
            drawMeterBar (g, flags, bar, source->getRMSLevel (i), source->getMaxLevel (i));

        const float reduction = source->getReductionLevel (i);
        // A factor of 1 means no reduction. Anything below it is shown over the right half of the
        // bar, 4 of its 8 pixels.
        if (reduction < 1.0f)
            drawMeterReduction (g, flags,
                                { bar.getX() + bar.getWidth() / 2.0f, bar.getY(),
                                  juce::jmax (bar.getWidth() - bar.getWidth() / 2.0f, 0.0f), bar.getHeight() },
                                reduction);

        // Draws the channel number again in another colour, centred at the same place as the one
        // from drawBackground.
        if (source->getClipFlag (i))
        {
            g.setColour (colourOrBlack (ColourIds::textB));
            g.setFont (Fonts::levelMeterChannel());
            g.drawText (juce::String (i + 1), (int) bar.getX(), 0, (int) bar.getWidth(), 20,
                        juce::Justification::centred, true);
        }

        const auto maxBounds = getMeterMaxNumberBounds (
            { inner.getX() + (float) i * columnWidth, inner.getY(), juce::jmax (columnWidth, 0.0f), inner.getHeight() }, flags);
        if (maxBounds.getWidth() > 0.0f && maxBounds.getHeight() > 0.0f)
            drawMaxNumber (g, flags, maxBounds, source->getMaxOverallLevel (i));
    }
}

// Draws one channel: the RMS level as a filled bar, the peak as a thin line and a base line below.
// Both levels use the same floor, so they share one vertical scale.
void MarlLevelMeterLookAndFeel::drawMeterBar (juce::Graphics& g, Flags flags, Bounds bounds, float rms, float peak)
{
    const float floorDb = (flags & floor30Flag) != 0 ? -30.0f : -80.0f;
    const float rmsDb = levelInDecibels (rms, floorDb);
    const float peakDb = levelInDecibels (peak, floorDb);

    // Rounds to whole pixels and trims the ends. A bar area at y = 20 with height 183 gives top =
    // 21, height = 203 - 22 = 181 and bottom = 202.
    const float left = std::ceil (bounds.getX());
    const float top = std::ceil (bounds.getY()) + 1.0f;
    const float height = std::floor (bounds.getY() + bounds.getHeight()) - (std::ceil (bounds.getY()) + 2.0f);
    const float bottom = top + height;

    // Built by the first bar after a clearing and then reused. The gradient runs vertically, so
    // columns with the same top and bottom can share it although it was built at one column's x.
    if (barGradient.getNumColours() < 2)
    {
        barGradient = juce::ColourGradient (defaultLook.findColour (Meter::lmMeterGradientLowColour), left, bottom,
                                            defaultLook.findColour (Meter::lmMeterGradientMaxColour), left, top, false);
        // The low colour at both 0 and 0.5 keeps the lower half of the bar in one colour; the
        // change to the middle and top colours happens above it.
        barGradient.addColour (0.5, defaultLook.findColour (Meter::lmMeterGradientLowColour));
        barGradient.addColour (0.75, defaultLook.findColour (Meter::lmMeterGradientMidColour));
    }
    // rmsDb / floorDb is 0 at 0 dB and 1 at the floor, which maps to top and bottom. With top =
    // 21, height = 181 and a floor of -80, a level of -40 dB gives y = 111.5.
    const float y = top + rmsDb * height / floorDb;
    g.setGradientFill (barGradient);
    g.fillRoundedRectangle (left, y, bounds.getWidth(), juce::jmax (bottom - y, 0.0f), 2.0f);

    // Hides the line for very low peaks. With the -30 dB floor the condition is always met, so a
    // silent channel keeps its line at the bottom of the bar.
    if (peakDb > -49.0f)
    {
        // A peak of 0.97 is about -0.26 dB and takes the over colour, 0.6 is about -4.4 dB and
        // takes the warning colour, and 0.5 is about -6 dB and takes the normal one.
        const int id = peakDb > -0.3f ? Meter::lmMeterMaxOverColour
                                      : (peakDb > -5.0f ? Meter::lmMeterMaxWarnColour : Meter::lmMeterMaxNormalColour);
        g.setColour (defaultLook.findColour (id));
        // For peaks above 0 dB the quotient is negative, and the clamp holds the line at the top
        // of the bar.
        if (bounds.getWidth() > 0.0f)
            g.fillRect (left, (float) (int) (top + juce::jmax (0.0f, height * peakDb / floorDb)), bounds.getWidth(), 1.0f);
    }

    // Drawn last and at any level, so it covers the lowest pixel row of the bar: row 201 when the
    // bar ends at 202.
    g.setColour (colourOrBlack (ColourIds::backgroundA));
    g.fillRect ((int) bounds.getX(), (int) (std::floor (bounds.getY() + bounds.getHeight()) - 2.0f), (int) bounds.getWidth(), 1);
}

// defaultLook is a separate object, so whatever it calls on itself uses its own methods and not
// the overrides in this class. The same holds for the other methods that only pass their arguments
// on.
void MarlLevelMeterLookAndFeel::drawMeterChannel (juce::Graphics& g, Flags flags, Bounds bounds,
                                                  const FFAU::LevelMeterSource* source, int channel)
{
    defaultLook.drawMeterChannel (g, flags, bounds, source, channel);
}

void MarlLevelMeterLookAndFeel::drawMeterChannelBackground (juce::Graphics& g, Flags flags, Bounds bounds)
{
    defaultLook.drawMeterChannelBackground (g, flags, bounds);
}

void MarlLevelMeterLookAndFeel::drawMeterReduction (juce::Graphics& g, Flags flags, Bounds bounds, float reduction)
{
    defaultLook.drawMeterReduction (g, flags, bounds, reduction);
}

// drawMeterBars calls this with one channel's share of the width, and skips the number if the
// result is empty.
juce::Rectangle<float> MarlLevelMeterLookAndFeel::getMeterMaxNumberBounds (Bounds bounds, Flags flags) const
{
    return defaultLook.getMeterMaxNumberBounds (bounds, flags);
}

void MarlLevelMeterLookAndFeel::drawMaxNumber (juce::Graphics& g, Flags flags, Bounds bounds, float maxGain)
{
    defaultLook.drawMaxNumber (g, flags, bounds, maxGain);
}

void MarlLevelMeterLookAndFeel::drawMaxNumberBackground (juce::Graphics& g, Flags flags, Bounds bounds)
{
    defaultLook.drawMaxNumberBackground (g, flags, bounds);
}

// The bounds of the clip indicator come from defaultLook too. If one of the two is ever given its
// own geometry here, the other has to follow, or clicks would miss the drawn area.
int MarlLevelMeterLookAndFeel::hitTestClipIndicator (juce::Point<int> position, Flags flags, Bounds bounds,
                                                     const FFAU::LevelMeterSource* source) const
{
    return defaultLook.hitTestClipIndicator (position, flags, bounds, source);
}

// Tied to getMeterMaxNumberBounds in the same way.
int MarlLevelMeterLookAndFeel::hitTestMaxNumber (juce::Point<int> position, Flags flags, Bounds bounds,
                                                 const FFAU::LevelMeterSource* source) const
{
    return defaultLook.hitTestMaxNumber (position, flags, bounds, source);
}

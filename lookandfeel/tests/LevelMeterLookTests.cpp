/*
 * Draws the level meter through MarlLevelMeterLookAndFeel and checks bars, peak lines, scale,
 * labels and channel numbers by pixel. The fixture gives the look a small set of distinct colours
 * and attaches it to an 80 by 200 meter; feed then puts a constant level into a source. Most tests
 * take a snapshot of the whole meter, while the level tests call drawMeterBar directly on a black
 * canvas. What appears depends on the look's scaleVisible, channelHint and barsVisible together
 * with the source's own channels.
 */
#include "ColourIds.h"
#include "LookTestSupport.h"
#include "MarlLevelMeterLookAndFeel.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
constexpr juce::uint32 meterBackground = 0xff101820, low = 0xff00ff00, mid = 0xffffff00, lineUnder = 0xff0000ff;

struct MeterTest : LookTest
{
    void SetUp() override
    {
        // The base set-up comes first because it creates the message manager for this thread,
        // which the components made below rely on.
        LookTest::SetUp();
        look = std::make_unique<MarlLevelMeterLookAndFeel>();
        look->setColour (clearButtonBackground, juce::Colour (meterBackground));
        look->setColour (levelMeterGradientLow, juce::Colour (low));
        look->setColour (levelMeterGradientMid, juce::Colour (mid));
        look->setColour (backgroundA, juce::Colour (lineUnder));
        look->setColour (shade7, juce::Colour (0xffdcdedf));
        // Passes the colours set above on to the ids derived from them, so it has to follow them.
        look->setDependentColours();
        meter = std::make_unique<FFAU::LevelMeter> (FFAU::LevelMeter::Minimal);
        meter->setLookAndFeel (look.get());
        meter->setSize (80, 200);
    }
    void TearDown() override
    {
        // A component must not keep pointing at a look that is gone, so the look is detached
        // first, then the meter is destroyed, then the look.
        meter->setLookAndFeel (nullptr);
        meter.reset();
        look.reset();
        LookTest::TearDown();
    }

    /** Feeds one block of a constant level into every channel of the source. */
    static void feed (FFAU::LevelMeterSource& source, int channels, float level)
    {
        // The source needs its channel count before it measures a block of that many channels.
        source.setNumChannels (channels);
        juce::AudioBuffer<float> block (channels, 512);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), level, 512);
        source.measureBlock (block);
    }

    std::unique_ptr<MarlLevelMeterLookAndFeel> look;
    std::unique_ptr<FFAU::LevelMeter> meter;
};

// Looks for an exact colour in one column, with y1 excluded. Smoothed text may reach its full
// colour in just one of several columns, so callers that expect a number try neighbouring columns
// too.
bool columnHas (const juce::Image& image, int x, int y0, int y1, juce::uint32 colour)
{
    for (int y = y0; y < y1; ++y)
        if (pixel (image, x, y) == colour)
            return true;
    return false;
}
} // namespace

TEST_F (MeterTest, BeforeALoadOnlyTheBackgroundAndTheLeftLine)
{
    FFAU::LevelMeterSource source;
    meter->setMeterSource (&source);
    const auto image = snapshot (*meter);
    EXPECT_EQ (pixel (image, 40, 100), meterBackground);
    EXPECT_TRUE (near (pixel (image, 0, 100), juce::Colour (meterBackground).overlaidWith (juce::Colour (0x1affffffu)).getARGB()));
    for (int x = 8; x < 80; ++x)
        ASSERT_FALSE (columnHas (image, x, 0, 20, 0xffdcdedf)) << x; // no channel numbers
    EXPECT_EQ (pixel (image, 20, 21), meterBackground);              // no scale line
}

TEST_F (MeterTest, BarsStandAtTwelvePixelStepsForTheSourcesChannels)
{
    FFAU::LevelMeterSource source;
    // A gain of 0.9 is about -0.92 dB. On the 80 dB axis that puts the peak line at 23 + 167 *
    // 0.92 / 80, about 24.9, which is pixel row 24.
    feed (source, 2, 0.9f);
    meter->setMeterSource (&source);
    look->scaleVisible = true;
    // The hint exceeds the source's two channels on purpose: the numbers follow the hint, but the
    // bars follow the source.
    look->channelHint = 3;
    const auto image = snapshot (*meter);

    // Bars of width 8 at x = 12 and 24, in the gradient's low colour near the bottom.
    EXPECT_EQ (pixel (image, 16, 150), low);
    EXPECT_EQ (pixel (image, 28, 150), low);
    // Bar n starts at 12 + 12 * n and is 8 wide, so the first covers x 12 to 19, the second starts
    // at 24, and 22 falls in the gap.
    EXPECT_EQ (pixel (image, 22, 150), meterBackground);
    EXPECT_EQ (pixel (image, 40, 150), meterBackground); // no third bar: the source has two channels
    // Peak line at -0.9 dB in the warning colour, and the line under each bar.
    EXPECT_EQ (pixel (image, 16, 24), 0xffffa500u);
    EXPECT_EQ (pixel (image, 16, 189), lineUnder);
    // Numbers 1 to 3 on the background.
    EXPECT_TRUE (columnHas (image, 40, 0, 20, 0xffdcdedf) || columnHas (image, 39, 0, 20, 0xffdcdedf)
                 || columnHas (image, 41, 0, 20, 0xffdcdedf));

    look->barsVisible = false;
    const auto stopped = snapshot (*meter);
    EXPECT_EQ (pixel (stopped, 16, 150), meterBackground);
}

TEST_F (MeterTest, ChannelHintZeroDrawsTheScaleOnly)
{
    FFAU::LevelMeterSource source;
    feed (source, 2, 0.5f);
    meter->setMeterSource (&source);
    look->scaleVisible = true;
    // A hint of 0 suppresses both bars and numbers although the source holds two measured
    // channels; the scale does not depend on it.
    look->channelHint = 0;
    const auto image = snapshot (*meter);
    EXPECT_EQ (pixel (image, 16, 150), meterBackground);
    EXPECT_NE (pixel (image, 20, 21), meterBackground); // first scale line at y = 21 (in shade3)
    for (int x = 8; x < 50; ++x)
        ASSERT_FALSE (columnHas (image, x, 0, 20, 0xffdcdedf)) << x;
}

// The cases sit on both sides of the limits: -5 dB is still grey and -4 dB orange, -0.3 dB is
// still orange and 0 dB dark red.
TEST_F (MeterTest, PeakLineColoursByLevel)
{
    const std::pair<float, juce::uint32> cases[] = {
        { -10.0f, 0xffd3d3d3 },
        { -5.0f, 0xffd3d3d3 },
        { -4.0f, 0xffffa500 },
        { -0.3f, 0xffffa500 },
        { 0.0f, 0xff8b0000 },
    };
    for (const auto& [decibels, colour] : cases)
    {
        auto image = canvas (40, 200, juce::Colours::black);
        juce::Graphics g (image);
        const float peak = juce::Decibels::decibelsToGain (decibels, -200.0f);
        look->drawMeterBar (g, FFAU::LevelMeter::Minimal, { 12.0f, 22.0f, 8.0f, 169.0f }, 0.0f, peak);
        // The level is computed back from the gain and placed on the 80 dB axis. For -10 dB this
        // gives 23 + 167 * 10 / 80 = 43.875, so row 43; for 0 dB it is row 23.
        const int y = (int) (23.0f + 167.0f * (20.0f * std::log10 (peak)) / -80.0f);
        EXPECT_EQ (pixel (image, 16, y), colour) << decibels << " dB";
    }
    auto image = canvas (40, 200, juce::Colours::black);
    juce::Graphics g (image);
    look->drawMeterBar (g, FFAU::LevelMeter::Minimal, { 12.0f, 22.0f, 8.0f, 169.0f }, 0.0f,
                        juce::Decibels::decibelsToGain (-49.5f));
    for (int y = 23; y < 189; ++y)
        ASSERT_EQ (pixel (image, 16, y), 0xff000000u) << y; // no peak line at -49 dB or lower, no bar for rms 0
}

TEST_F (MeterTest, ThemeGradientColoursReachTheKitIncludingTheTop)
{
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmMeterGradientLowColour).getARGB(), low);
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmMeterGradientMidColour).getARGB(), mid);
    // No theme colour was given for the top of the gradient, so a built-in one is expected.
    // Setting levelMeterGradientMax takes effect in the kit's look only after setDependentColours
    // has run again.
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmMeterGradientMaxColour).getARGB(), 0xfffc625du);
    look->setColour (levelMeterGradientMax, juce::Colour (0xffabcdef));
    look->setDependentColours();
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmMeterGradientMaxColour).getARGB(), 0xffabcdefu);
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmTextClipColour).getARGB(), 0xffff0000u);
}

TEST_F (MeterTest, ScaleLinesLabelsAndLeftLineFollowTheMeterSize)
{
    // The fixture has already derived its colours and no derivation follows here, so these two
    // values are the ones in force when the meter draws.
    look->setColour (shade3, juce::Colour (0xff112233));
    look->setColour (shade5, juce::Colour (0xffeeddcc));
    look->scaleVisible = true;
    look->channelHint = 0;
    struct Case
    {
        int w, h;
        bool scaleLines;
        bool leftLine;
    };
    // The scale lines need a meter wider than 36 pixels; the left line is
    // H - 4 pixels high from y = 2 (none below 5); the labels stand at W - 26.
    for (const auto& c : { Case { 80, 200, true, true }, Case { 37, 200, true, true }, Case { 36, 200, false, true },
                           Case { 30, 4, false, false } })
    {
        meter->setSize (c.w, c.h);
        const auto image = snapshot (*meter);
        const auto line = juce::Colour (meterBackground).overlaidWith (juce::Colour (0x1affffffu)).getARGB();
        EXPECT_EQ (near (pixel (image, 0, 2), line), c.leftLine) << c.w << " x " << c.h;
        // The 4-pixel meter is there only for the left line: its height would be 4 - 4 = 0, below
        // the minimum, so none is drawn. The scale checks need a tall meter.
        if (c.h < 100)
            continue;
        // Scale lines begin at x = 8, so column 7 must stay free of their colour at each width.
        // Widths 37 and 36 lie on either side of the limit.
        EXPECT_EQ (pixel (image, 8, 21) == 0xff112233u, c.scaleLines) << c.w;
        EXPECT_NE (pixel (image, 7, 21), 0xff112233u);

        // Label " 0" at x = W - 26 on the first line, "-3" one sixth of (H - 30) lower.
        const int labelX = c.w - 26;
        // Searches a box 20 wide, cut off at the meter's edge, and 8 pixels either way from y0.
        // The tolerance of 40 per channel allows for smoothed text.
        auto labelHas = [&] (int y0) {
            for (int x = labelX; x < juce::jmin (c.w, labelX + 20); ++x)
                for (int y = y0 - 8; y < y0 + 8; ++y)
                    if (near (pixel (image, x, y), 0xffeeddccu, 40))
                        return true;
            return false;
        };
        EXPECT_TRUE (labelHas (21)) << c.w;
        // For a height of 200 the second label is looked for around 170 / 6 + 21 = 49.3, so row
        // 49.
        EXPECT_TRUE (labelHas ((int) ((c.h - 30) / 6.0f + 21.0f))) << c.w;
        for (int x = 0; x < labelX; ++x)
            ASSERT_FALSE (near (pixel (image, x, 24), 0xffeeddccu, 40)) << c.w << " " << x; // nothing left of the labels
    }
}

TEST_F (MeterTest, ThreeChannelBarsStandAtFixedPlacesWhateverTheWidth)
{
    FFAU::LevelMeterSource source;
    feed (source, 3, 0.9f);
    meter->setMeterSource (&source);
    look->channelHint = 3;
    for (const int w : { 50, 80, 300 })
    {
        meter->setSize (w, 200);
        const auto image = snapshot (*meter);
        // These are the first and last columns of the three bars; the next loop takes the columns
        // just outside them. Together they pin both edges of each bar at each width.
        for (const int x : { 12, 19, 24, 31, 36, 43 })
            EXPECT_EQ (pixel (image, x, 150), low) << w << " " << x;
        for (const int x : { 11, 20, 23, 32, 35, 44 })
            EXPECT_EQ (pixel (image, x, 150), meterBackground) << w << " " << x;
    }
}

TEST_F (MeterTest, LevelsStandOnALinearDecibelAxis)
{
    // Bar (12, 22, 8, 169): the bar's top at y = 23, its height 167; 0 dB at
    // the top and the floor (-80 dB, or -30 dB with the reduction flag) at
    // the bottom.
    const float gain = juce::Decibels::decibelsToGain (-3.0f);
    for (const auto& [flags, floorDb] : { std::pair { (int) FFAU::LevelMeter::Minimal, 80.0f },
                                          std::pair { (int) (FFAU::LevelMeter::Minimal | FFAU::LevelMeter::Reduction), 30.0f } })
    {
        auto image = canvas (40, 200, juce::Colours::black);
        juce::Graphics g (image);
        look->drawMeterBar (g, (FFAU::LevelMeter::MeterFlags) flags, { 12.0f, 22.0f, 8.0f, 169.0f }, gain, gain);
        // At -3 dB the line lies at 23 + 167 * 3 / 80 = 29.3, row 29, on the normal axis, and at
        // 23 + 167 * 3 / 30 = 39.7, row 39, with the reduction flag.
        const int expected = (int) (23.0f + 167.0f * 3.0f / floorDb);
        EXPECT_EQ (pixel (image, 16, expected), 0xffffa500u) << floorDb; // the peak line in the warning colour
        EXPECT_EQ (pixel (image, 16, expected - 2), 0xff000000u) << floorDb;
        EXPECT_NE (pixel (image, 16, expected + 3), 0xff000000u) << floorDb; // the bar below it
    }
}

TEST_F (MeterTest, StoppedPlaybackKeepsClipNumbersAndReductions)
{
    // The two number colours are kept apart, magenta for a clipped channel and cyan for the
    // others, so one exact colour search tells the states apart.
    look->setColour (textB, juce::Colour (0xffff00ff));
    look->setColour (shade7, juce::Colour (0xff00ffff));
    look->setDependentColours();
    FFAU::LevelMeterSource source;
    feed (source, 2, 1.5f); // both channels clip
    // Channel indices count from 0, so this clears the second channel, drawn as number 2. The
    // first keeps its clip flag and gets the reduction.
    source.clearClipFlag (1);
    source.setReductionLevel (0, 0.25f);
    meter->setMeterSource (&source);
    look->scaleVisible = true;
    look->channelHint = 2;
    look->barsVisible = false;
    const auto image = snapshot (*meter);

    // Bar 0 spans x 12 to 19: x = 14 samples its left half, which must be empty, and x = 18 its
    // right half, where the reduction stays visible with the bars off.
    EXPECT_EQ (pixel (image, 14, 150), meterBackground); // no bar on the left half
    EXPECT_EQ (pixel (image, 18, 25), 0xffffa500u);      // the reduction on the bar's right half
    EXPECT_TRUE (columnHas (image, 15, 0, 20, 0xffff00ff) || columnHas (image, 16, 0, 20, 0xffff00ff)
                 || columnHas (image, 17, 0, 20, 0xffff00ff)); // channel 1 clipped: its number in textB
    for (int x = 22; x < 34; ++x)
        ASSERT_FALSE (columnHas (image, x, 0, 20, 0xffff00ff)) << x; // channel 2 no longer clipped

    source.clearAllClipFlags();
    const auto cleared = snapshot (*meter);
    for (int x = 10; x < 34; ++x)
        ASSERT_FALSE (columnHas (cleared, x, 0, 20, 0xffff00ff)) << x;
}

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
        LookTest::SetUp();
        look = std::make_unique<MarlLevelMeterLookAndFeel>();
        look->setColour (clearButtonBackground, juce::Colour (meterBackground));
        look->setColour (levelMeterGradientLow, juce::Colour (low));
        look->setColour (levelMeterGradientMid, juce::Colour (mid));
        look->setColour (backgroundA, juce::Colour (lineUnder));
        look->setColour (shade7, juce::Colour (0xffdcdedf));
        look->setDependentColours();
        meter = std::make_unique<FFAU::LevelMeter> (FFAU::LevelMeter::Minimal);
        meter->setLookAndFeel (look.get());
        meter->setSize (80, 200);
    }
    void TearDown() override
    {
        meter->setLookAndFeel (nullptr);
        meter.reset();
        look.reset();
        LookTest::TearDown();
    }

    /** Feeds one block of a constant level into every channel of the source. */
    static void feed (FFAU::LevelMeterSource& source, int channels, float level)
    {
        source.setNumChannels (channels);
        juce::AudioBuffer<float> block (channels, 512);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), level, 512);
        source.measureBlock (block);
    }

    std::unique_ptr<MarlLevelMeterLookAndFeel> look;
    std::unique_ptr<FFAU::LevelMeter> meter;
};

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
    feed (source, 2, 0.9f);
    meter->setMeterSource (&source);
    look->scaleVisible = true;
    look->channelHint = 3;
    const auto image = snapshot (*meter);

    // Bars of width 8 at x = 12 and 24, in the gradient's low colour near the bottom.
    EXPECT_EQ (pixel (image, 16, 150), low);
    EXPECT_EQ (pixel (image, 28, 150), low);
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
    look->channelHint = 0;
    const auto image = snapshot (*meter);
    EXPECT_EQ (pixel (image, 16, 150), meterBackground);
    EXPECT_NE (pixel (image, 20, 21), meterBackground); // first scale line at y = 21 (in shade3)
    for (int x = 8; x < 50; ++x)
        ASSERT_FALSE (columnHas (image, x, 0, 20, 0xffdcdedf)) << x;
}

TEST_F (MeterTest, PeakLineColoursByLevel)
{
    const std::pair<float, juce::uint32> cases[] = {
        { -10.0f, 0xffd3d3d3 }, { -5.0f, 0xffd3d3d3 }, { -4.0f, 0xffffa500 },
        { -0.3f, 0xffffa500 },  { 0.0f, 0xff8b0000 },
    };
    for (const auto& [decibels, colour] : cases)
    {
        auto image = canvas (40, 200, juce::Colours::black);
        juce::Graphics g (image);
        const float peak = juce::Decibels::decibelsToGain (decibels, -200.0f);
        look->drawMeterBar (g, FFAU::LevelMeter::Minimal, { 12.0f, 22.0f, 8.0f, 169.0f }, 0.0f, peak);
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
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmMeterGradientMaxColour).getARGB(), 0xfffc625du);
    look->setColour (levelMeterGradientMax, juce::Colour (0xffabcdef));
    look->setDependentColours();
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmMeterGradientMaxColour).getARGB(), 0xffabcdefu);
    EXPECT_EQ (look->getDefaultLook().findColour (FFAU::LevelMeter::lmTextClipColour).getARGB(), 0xffff0000u);
}

/*
 * Checks LevelMeterSource with small hand-filled buffers: which channels are measured, what
 * outlasts a silent block, and how out-of-range counts and indices behave.
 */
#include "LevelMeterSource.h"

#include <gtest/gtest.h>

TEST (LevelMeterSource, MeasuresOnlyTheChannelsAskedFor)
{
    // A window of one block makes the RMS depend on this block alone.
    FFAU::LevelMeterSource meter (1);
    juce::AudioBuffer<float> buffer (3, 100);
    buffer.clear();
    buffer.setSample (0, 10, -0.5f);
    buffer.setSample (1, 20, 0.25f);
    buffer.setSample (2, 30, 0.9f);

    meter.setNumChannels (2);
    meter.measureBlock (buffer);

    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (meter.getMaxLevel (1), 0.25f);
    // The buffer holds 0.9 here, but only two channels were asked for.
    EXPECT_FLOAT_EQ (meter.getMaxLevel (2), 0.0f);
    // One sample of 0.5 among 100 gives a mean square of 0.0025, so an RMS of 0.05.
    EXPECT_NEAR (meter.getRMSLevel (0), std::sqrt (0.25f / 100.0f), 1e-6);
    EXPECT_FALSE (meter.getClipFlag (0));
}

TEST (LevelMeterSource, ClipFlagsStayUntilCleared)
{
    FFAU::LevelMeterSource meter;
    juce::AudioBuffer<float> buffer (1, 16);
    buffer.clear();
    buffer.setSample (0, 3, 1.2f);
    meter.setNumChannels (1);
    meter.measureBlock (buffer);
    // The silent second block resets the block peak only.
    buffer.clear();
    meter.measureBlock (buffer);

    EXPECT_TRUE (meter.getClipFlag (0));
    EXPECT_FLOAT_EQ (meter.getMaxLevel (0), 0.0f);
    EXPECT_FLOAT_EQ (meter.getMaxOverallLevel (0), 1.2f);
    meter.clearClipFlag (0);
    EXPECT_FALSE (meter.getClipFlag (0));
}

TEST (LevelMeterSource, ChannelCountsAreClampedAndMissingChannelsAreSilent)
{
    FFAU::LevelMeterSource meter;
    meter.setNumChannels (1000);
    EXPECT_EQ (meter.getNumChannels(), FFAU::LevelMeterSource::maxChannels);
    juce::AudioBuffer<float> buffer (1, 8);
    buffer.clear();
    meter.measureBlock (buffer);
    // Channel 5 is measured but absent from the buffer; -1 is no channel at all.
    EXPECT_FLOAT_EQ (meter.getMaxLevel (5), 0.0f);
    EXPECT_FLOAT_EQ (meter.getMaxLevel (-1), 0.0f);
}

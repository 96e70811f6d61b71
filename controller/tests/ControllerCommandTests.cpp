// The command handler over a controller with a real loaded clip (a WAV made
// by sox), without a window and without starting the catalogue.
#include "CommandIds.h"
#include "DatabaseFieldNames.h"
#include "MarlComponent.h"
#include "Options.h"

#include <TemporaryFolder.h>

#include <gtest/gtest.h>

namespace
{
void pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

struct Commands : ::testing::Test
{
    harkwell::test::TemporaryFolder folder;
    std::unique_ptr<MarlComponent> controller;

    void SetUp() override
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->stopTimer (MarlComponent::startupTimer);
        controller->setSize (1200, 800);
    }

    void TearDown() override
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        controller.reset();
    }

    /** Loads a two-second stereo WAV into the audition and waits for its clip. */
    void loadClip()
    {
        const auto wav = folder.getChildFile ("tone.wav");
        const auto command = "sox -n -r 48000 -c 2 -b 24 \"" + wav.getFullPathName() + "\" synth 2 sine 440";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);
        MarlSound sound;
        sound.setProperty (metadata::uuid, "tone");
        sound.setProperty (metadata::filePath, wav.getFullPathName());
        sound.setProperty (metadata::durationSeconds, 2.0);
        sound.setProperty (metadata::sampleRate, 48000.0);
        sound.setProperty (metadata::channelNumber, "2");
        controller->soundLoader.loadFile (sound, true);
        pumpUntil ([this] { return controller->hasReadyClip() && ! controller->loadPending; }, 10000);
        ASSERT_TRUE (controller->hasReadyClip());
    }

    juce::ValueTree clipTree() { return controller->soundLoader.getClip()->state; }
};
} // namespace

TEST_F (Commands, OwnsExactlyItsIdsAndActsOnlyOnAReadyClip)
{
    EXPECT_FALSE (controller->perform (CommandIds::about));
    EXPECT_FALSE (controller->perform (CommandIds::runUnitTests));
    EXPECT_TRUE (controller->perform (CommandIds::newScene));

    // Without a clip the clip commands still answer and change nothing.
    EXPECT_FALSE (controller->hasReadyClip());
    for (int id : { CommandIds::speedPreset7, CommandIds::fadeIn, CommandIds::increaseGain, CommandIds::clearSelection,
                    CommandIds::rewind5Seconds, CommandIds::seekToStart })
        EXPECT_TRUE (controller->perform (id)) << id;
}

TEST_F (Commands, SpeedFadeAndGainCommandsWriteTheLoadedClip)
{
    loadClip();
    auto clip = clipTree();

    struct SpeedCase
    {
        int id;
        double semitones;
    };
    for (auto c : { SpeedCase { CommandIds::speedPreset0, -51.86313713864835 }, SpeedCase { CommandIds::speedPreset3, -8.843587129862675 },
                    SpeedCase { CommandIds::speedPreset5, 0.0 }, SpeedCase { CommandIds::speedPreset7, 12.0 },
                    SpeedCase { CommandIds::speedPreset9, 24.0 } })
    {
        EXPECT_TRUE (controller->perform (c.id));
        EXPECT_NEAR ((double) clip["base_transposition"], c.semitones, 1e-9) << c.id;
    }
    // 200 % doubles the playback speed of the chain.
    controller->perform (CommandIds::speedPreset7);
    EXPECT_NEAR (controller->audio.transport->getSpeed(), 2.0, 1e-9);

    auto fadeIn = controller->soundLoader.getClip()->getFadeInTree();
    fadeIn.setProperty ("fadeDuration", 0.0, nullptr);
    controller->perform (CommandIds::fadeIn);
    EXPECT_EQ ((double) fadeIn["fadeDuration"], (double) 0.1f);
    controller->perform (CommandIds::fadeIn);
    EXPECT_EQ ((double) fadeIn["fadeDuration"], 0.0);
    fadeIn.setProperty ("fadeDuration", 0.25, nullptr);
    controller->perform (CommandIds::fadeIn);
    EXPECT_EQ ((double) fadeIn["fadeDuration"], (double) 0.1f);

    clip.setProperty ("base_gain", 0.0, nullptr);
    controller->perform (CommandIds::increaseGain);
    controller->perform (CommandIds::increaseGain);
    EXPECT_EQ ((double) clip["base_gain"], 10.0);
    controller->perform (CommandIds::decreaseGain);
    EXPECT_EQ ((double) clip["base_gain"], 5.0);

    clip.setProperty ("selection_valid", 1.0, nullptr);
    controller->perform (CommandIds::fadeOut);
    controller->perform (CommandIds::clearSelection);
    EXPECT_EQ ((double) clip["selection_valid"], 0.0);
    EXPECT_EQ ((double) controller->soundLoader.getClip()->getFadeOutTree()["fadeDuration"], 0.0);
}

TEST_F (Commands, VolumePresetsSetThePlayerGainWithOrWithoutAClip)
{
    controller->perform (CommandIds::volumePreset6);
    EXPECT_EQ (controller->getPlayerGain(), 1.0f);
    controller->perform (CommandIds::volumePreset0);
    EXPECT_EQ (controller->getPlayerGain(), (float) std::pow (10.0, -3.5));
    controller->perform (CommandIds::volumePreset1);
    EXPECT_FLOAT_EQ (controller->getPlayerGain(), 0.01f);
    controller->perform (CommandIds::volumePreset9);
    EXPECT_FLOAT_EQ (controller->getPlayerGain(), 15.848932f);

    // The player takes the gain on the audio thread, in the next callback.
    float left[64] = {}, right[64] = {};
    float* outputs[] = { left, right };
    controller->audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 64, {});
    EXPECT_FLOAT_EQ (controller->audioSourcePlayer.getGain(), 15.848932f);
}

TEST_F (Commands, ZoomStepsDriftAndStopAtTheScaleLimits)
{
    controller->perform (CommandIds::actualSize);
    for (int i = 0; i < 5; ++i)
        controller->perform (CommandIds::zoomIn);
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.4f, 1e-5f);

    controller->perform (CommandIds::actualSize);
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    for (int i = 0; i < 5; ++i)
        controller->perform (CommandIds::zoomOut);
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.6f, 1e-5f);

    // Out-of-range scales are dropped and not stored.
    controller->handleUIRescale (1.0);
    controller->handleUIRescale (1.51);
    controller->handleUIRescale (0.49);
    EXPECT_EQ (Options::readDoubleOption ("optionUIScaleFactor", 0.0), 1.0);
    controller->handleUIRescale (1.5);
    EXPECT_EQ (Options::readDoubleOption ("optionUIScaleFactor", 0.0), 1.5);
    controller->handleUIRescale (0.5);
    EXPECT_EQ (Options::readDoubleOption ("optionUIScaleFactor", 0.0), 0.5);
}

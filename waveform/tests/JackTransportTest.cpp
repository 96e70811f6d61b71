// The transport against real audio callbacks: a private JACK server on its
// dummy driver plays the chain while the message loop runs the controls.
#include "JackServer.h"
#include "MarlAudio.h"
#include "TemporaryFolder.h"
#include "TransportComponent.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Change callbacks come on the message thread, where the tests also read the count, so a plain int
// is enough although the audio runs on another thread.
struct Counter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// The JACK device calls the player, which pulls from the transport; the transport component steers
// that same transport from the clip's selection. Without a server, started stays false and the
// rest is still built and torn down normally.
struct JackFixture
{
    JackFixture()
    {
        auto file = folder.getChildFile ("twenty.wav");
        wftest::writeWav (file, { 0.5f, 0.5f }, 20 * 48000);
        EXPECT_TRUE (audio.loadFiles ({ file }, 0));
        clip = std::make_unique<Clip> (wftest::soundFor (file, 20.0, 2));
        transport.transportSource = audio.transport.get();
        transport.loopingSource = audio.loopingSource.get();
        transport.setClipSelected (clip.get());
        transport.playbackEnded.addChangeListener (&ends);
        // The source is in place before the device starts, so the first callback already reaches
        // the transport.
        player.setSource (audio.transport.get());
        started = jack.start (player);
    }
    ~JackFixture()
    {
        // Stopped while the device still calls back, because the transport fades out on the audio
        // thread. Only then may the device stop and the player let go of its source.
        if (audio.transport->isPlaying())
            audio.transport->stop();
        jack.stop();
        player.setSource (nullptr);
        transport.playbackEnded.removeChangeListener (&ends);
        // The clip is declared after the transport component and destroyed before it, so the
        // component has to drop its pointer here.
        transport.setClipEmpty();
    }

    void select (double s, double e)
    {
        clip->state.setProperty (ids::clip::selectionValid, 1.0, nullptr);
        clip->state.setProperty (ids::clip::selectionStart, s, nullptr);
        clip->state.setProperty (ids::clip::selectionEnd, e, nullptr);
    }

    harkwell::test::TemporaryFolder folder;
    wftest::JackServer jack;
    MarlAudio audio;
    TransportComponent transport;
    juce::AudioSourcePlayer player;
    std::unique_ptr<Clip> clip;
    Counter ends;
    bool started = false;
};
} // namespace

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running. It brings its own semicolon.
#define SKIP_WITHOUT_JACK(fx) \
    if (! (fx).started)       \
        GTEST_SKIP() << "no JACK dummy server: " << (fx).jack.getError();

TEST (TransportOnJack, ASelectionStopsOnceAtItsEndAndRewinds)
{
    JackFixture fx;
    SKIP_WITHOUT_JACK (fx)
    fx.clip->state.setProperty (ids::clip::selectionValid, 0, nullptr);
    fx.select (1.0, 1.5);
    fx.transport.play();
    ASSERT_TRUE (fx.audio.transport->isPlaying());
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.ends.count > 0; }, 5000));
    EXPECT_FALSE (fx.audio.transport->isPlaying());
    // The rewind goes to the start of the file, not to the selection's start at 1.0 s.
    EXPECT_EQ (fx.audio.transport->getNextReadPosition(), 0);
    // Another 300 ms of messages, so that a second end notice would be counted.
    wftest::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (fx.ends.count, 1) << "one end, not two";
    EXPECT_EQ (fx.audio.transport->getNextReadPosition(), 0);
}

TEST (TransportOnJack, TwoHundredShortRegionsEndOnceEach)
{
    JackFixture fx;
    SKIP_WITHOUT_JACK (fx)
    for (int i = 0; i < 200; ++i)
    {
        // The last region, i = 199, runs from 9.95 to 9.97 s, well inside the 20 s file. A region
        // of 20 ms is 960 frames, less than four blocks of 256, so start and end lie only a few
        // callbacks apart.
        const double s = 0.05 * i;
        fx.select (s, s + 0.02);
        fx.transport.play();
        ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.ends.count > i; }, 3000)) << "region " << i << " never ended";
        // An exact count catches a doubled end at the region that caused it, before later regions
        // hide it.
        ASSERT_EQ (fx.ends.count, i + 1) << "region " << i;
    }
    wftest::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (fx.ends.count, 200);
}

TEST (TransportOnJack, ALoopNeverEndsAndFadesRetuneWhilePlaying)
{
    JackFixture fx;
    SKIP_WITHOUT_JACK (fx)
    fx.select (0.5, 0.6);
    // triggerClick() posts the click as a message, so loopEnabled changes only once the loop below
    // has run.
    fx.transport.loopButton.triggerClick();
    wftest::pumpUntil ([&] { return fx.transport.loopEnabled; }, 500);
    ASSERT_TRUE (fx.transport.loopEnabled);
    fx.transport.play();
    // The 0.1 s region passes about 15 times in 1.5 s, so an end reported at a wrap would show in
    // the count.
    wftest::pumpUntil ([] { return false; }, 1500);
    EXPECT_EQ (fx.ends.count, 0);
    EXPECT_TRUE (fx.audio.transport->isPlaying());

    // A fade change in the clip reaches the looping source without a stop.
    const auto rate = fx.audio.loopingSource->getSampleRate();
    const auto mid = (juce::int64) (0.55 * rate);
    EXPECT_EQ (fx.audio.loopingSource->fadeGainAt (mid), 1.0);
    // The fade now covers the whole region from 0.5 to 0.6 s, so its middle at 0.55 s is halfway
    // up: 0.05 / 0.1 = 0.5. The gain is read without running the message loop, so the change has
    // to arrive at once.
    fx.clip->getFadeInTree().setProperty (ids::fade::duration, 0.1, nullptr);
    EXPECT_NEAR (fx.audio.loopingSource->fadeGainAt (mid), 0.5, 0.01);
    EXPECT_TRUE (fx.audio.transport->isPlaying());
}

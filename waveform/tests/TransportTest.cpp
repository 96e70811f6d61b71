/*
 * Checks the transport's buttons and its play logic against a real playback chain over a ten
 * second file, without an audio device. A fixture joins the chain, a clip and the transport; a
 * test then sets the clip's state and the read position, presses a button or calls play(), and
 * looks at the chain and at the button's toggle state. Where playback has to move on, a thread
 * pulls blocks in the device's place. Button clicks arrive through the message loop, so it has to
 * be pumped before their effect can be seen.
 */
#include "MarlAudio.h"
#include "Options.h"
#include "TemporaryFolder.h"
#include "TransportComponent.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Pulls blocks from a source the way a device would, until destroyed. */
class FakeAudioThread
{
public:
    // The source is held by reference and must outlive this object. The thread starts in the
    // constructor's body, when quit is already initialised.
    explicit FakeAudioThread (juce::AudioSource& s) : source (s)
    {
        worker = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, 512);
            while (! quit)
            {
                source.getNextAudioBlock ({ &buffer, 0, 512 });
                // 512 samples last about 10.7 ms at 48 kHz, so a block every 2 ms or so plays
                // faster than real time and keeps the tests short.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~FakeAudioThread()
    {
        // The flag has to be set before the join, or the loop would not end. After the join the
        // source is no longer called.
        quit = true;
        worker.join();
    }

private:
    juce::AudioSource& source;
    std::atomic<bool> quit { false };
    std::thread worker;
};

struct Counter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** A 10 s sound in the playback chain, a clip over it and the transport. */
struct TransportFixture
{
    // EXPECT is used because the ASSERT macros cannot return from a constructor. The listeners are
    // added last, so changes announced synchronously during the set-up are not counted.
    TransportFixture()
    {
        auto file = folder.getChildFile ("ten.wav");
        wftest::writeWav (file, { 0.5f, 0.5f }, 10 * 48000);
        EXPECT_TRUE (audio.loadFiles ({ file }, 0));
        clip = std::make_unique<Clip> (wftest::soundFor (file, 10.0, 2));
        transport.transportSource = audio.transport.get();
        transport.loopingSource = audio.loopingSource.get();
        transport.setClipSelected (clip.get());
        transport.anchorChanged.addChangeListener (&anchors);
        transport.playbackEnded.addChangeListener (&ends);
    }
    // Members are destroyed in reverse order, so the counters and the clip go before the
    // transport. It has to let go of them here, while they still exist.
    ~TransportFixture()
    {
        transport.anchorChanged.removeChangeListener (&anchors);
        transport.playbackEnded.removeChangeListener (&ends);
        transport.setClipEmpty();
    }

    void select (double s, double e)
    {
        // The null argument is the undo manager: these changes cannot be undone.
        clip->state.setProperty (ids::clip::selectionValid, 1.0, nullptr);
        clip->state.setProperty (ids::clip::selectionStart, s, nullptr);
        clip->state.setProperty (ids::clip::selectionEnd, e, nullptr);
    }
    // In seconds, for example 96000 / 48000 = 2.0. Call prepareToPlay first so that there is a
    // rate to divide by.
    double position() const { return (double) audio.transport->getNextReadPosition() / audio.transport->getSampleRate(); }

    harkwell::test::TemporaryFolder folder;
    MarlAudio audio;
    TransportComponent transport;
    std::unique_ptr<Clip> clip;
    Counter anchors, ends;
};
} // namespace

TEST (TransportComponent, PlayStartsFromTheSelectionOrResumesFromThePosition)
{
    struct Row
    {
        const char* what;
        bool selection, reverse;
        double position; // before play, stopped
        double expected; // start point and anchor
    };
    // A selection wins over the position: with 2 to 4 s selected, play starts at 2 even from 7. In
    // reverse it starts at the far end, 4 for the selection and 10 for the whole sound when the
    // position is 0.
    const Row rows[] = {
        { "selection", true, false, 0.0, 2.0 },
        { "selection reversed", true, true, 0.0, 4.0 },
        { "selection, position elsewhere", true, false, 7.0, 2.0 },
        { "no selection, stopped half-way", false, false, 5.0, 5.0 },
        { "no selection, from 0", false, false, 0.0, 0.0 },
        { "no selection, from 0 reversed", false, true, 0.0, 10.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        TransportFixture fx;
        fx.audio.transport->prepareToPlay (512, 48000.0);
        if (r.selection)
            fx.select (2.0, 4.0);
        else
            fx.clip->state.setProperty (ids::clip::selectionValid, 0.0, nullptr);
        fx.clip->state.setProperty (ids::clip::reverse, r.reverse, nullptr);
        // Set after the clip's state, so this is the position that play() meets.
        fx.audio.transport->setNextReadPosition ((juce::int64) (r.position * 48000));

        fx.transport.play();
        EXPECT_TRUE (fx.audio.transport->isPlaying());
        EXPECT_EQ (fx.audio.transport->isReverse(), r.reverse);
        // Nothing pulls blocks in this test, so the position stays where play() put it and can be
        // compared this closely.
        EXPECT_NEAR (fx.position(), r.expected, 1e-6);
        ASSERT_TRUE (fx.transport.anchorTime.has_value());
        EXPECT_NEAR (*fx.transport.anchorTime, r.expected, 1e-6);
        // Read without pumping the message loop, so the change must be delivered before play()
        // returns. Each row has its own fixture, hence exactly one.
        EXPECT_EQ (fx.anchors.count, 1);
        EXPECT_TRUE (fx.transport.playButton.getToggleState());
        fx.audio.transport->playing = false;
    }
}

TEST (TransportComponent, ButtonsFollowTheModelNotTheClick)
{
    TransportFixture fx;
    fx.audio.transport->prepareToPlay (512, 48000.0);
    // Declared after the fixture, so its thread is joined before the chain is destroyed.
    FakeAudioThread device (*fx.audio.transport);

    // Play, then play again while playing: it stops, it does not restart.
    fx.transport.playButton.triggerClick();
    // triggerClick() only posts the click; the button's handler runs once messages are dispatched.
    wftest::pumpUntil ([&] { return fx.audio.transport->isPlaying(); });
    ASSERT_TRUE (fx.audio.transport->isPlaying());
    fx.transport.playButton.triggerClick();
    ASSERT_TRUE (wftest::pumpUntil ([&] { return ! fx.audio.transport->isPlaying(); }));
    EXPECT_FALSE (fx.transport.playButton.getToggleState());

    // Loop flips the looping source's switch at once.
    fx.transport.loopButton.triggerClick();
    wftest::pumpUntil ([&] { return fx.audio.loopingSource->loopEnabled.load(); }, 500);
    EXPECT_TRUE (fx.audio.loopingSource->loopEnabled.load());
    EXPECT_TRUE (fx.transport.loopButton.getToggleState());

    // Reverse goes through the clip tree.
    fx.transport.reverseButton.triggerClick();
    wftest::pumpUntil ([&] { return (bool) fx.clip->state.getProperty (ids::clip::reverse); }, 500);
    EXPECT_TRUE ((bool) fx.clip->state.getProperty (ids::clip::reverse));
    EXPECT_TRUE (fx.transport.reverseButton.getToggleState());

    // "stop" while stopped and unknown messages change nothing.
    fx.transport.provideMessage ("stop");
    fx.transport.provideMessage ("rewind");
    EXPECT_FALSE (fx.audio.transport->isPlaying());

    // Clip selectors: nothing without a valid clip; with one the option flips.
    const bool before = Options::enableClipSelectors();
    fx.transport.setClipEmpty();
    fx.transport.clipSelectorsButton.triggerClick();
    // A predicate that is never true pumps for the full 50 ms, which gives an unwanted flip the
    // time to show.
    wftest::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (Options::enableClipSelectors(), before);
    fx.transport.setClipSelected (fx.clip.get());
    fx.transport.clipSelectorsButton.triggerClick();
    wftest::pumpUntil ([&] { return Options::enableClipSelectors() != before; }, 500);
    EXPECT_NE (Options::enableClipSelectors(), before);
    wftest::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (fx.transport.clipSelectorsButton.getToggleState(), ! before);
    // The option belongs to a shared instance and outlasts this test, so it is left on whatever
    // its value was before.
    Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, true);
}

TEST (TransportComponent, LaysOutItsButtonsInARow)
{
    TransportFixture fx;
    fx.transport.setSize (400, 40);
    // Each button is centred in the height of 40: (40 - 32) / 2 = 4, (40 - 16) / 2 = 12, and (40 -
    // 13) / 2 = 13.5 rounded down to 13.
    EXPECT_EQ (fx.transport.playButton.getBounds(), juce::Rectangle<int> (12, 4, 32, 32));
    EXPECT_EQ (fx.transport.reverseButton.getBounds(), juce::Rectangle<int> (67, 12, 16, 16));
    EXPECT_EQ (fx.transport.loopButton.getBounds(), juce::Rectangle<int> (112, 12, 16, 16));
    EXPECT_EQ (fx.transport.clipSelectorsButton.getBounds(), juce::Rectangle<int> (156, 13, 18, 13));
}

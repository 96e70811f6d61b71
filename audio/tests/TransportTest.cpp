/*
 * Plays coded files through the reader and the transport, with the test itself in the place of the
 * audio device: time moves on only when a block is pulled. Each sample's value tells its channel
 * and index, so the checks can name the exact source sample expected at an output. The tests cover
 * starting, fading out, both ends of the sound, channel choice, speed and rate conversion,
 * metering and change messages.
 */
#include "LevelMeterSource.h"
#include "LoopingAudioSource.h"
#include "ReversibleAudioTransportSource.h"
#include "ReversingAudioFormatReaderSource.h"
#include "TempFolder.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

using audiotest::codedValue;

namespace
{
/** A coded file played through reader → transport at the file's own rate. */
struct Chain
{
    // File and output share one rate, so no resampling blurs the coded values. A test that wants
    // conversion prepares the transport again with another rate.
    Chain (int channels, int samples, int blockSize = 512)
    {
        auto file = folder.getChildFile ("coded.wav");
        audiotest::writeCodedWav (file, channels, samples, 48000.0);
        reader = std::make_unique<ReversingAudioFormatReaderSource> (audiotest::openCollection ({ file }));
        transport.setSource (reader.get(), channels, 48000.0);
        transport.prepareToPlay (blockSize, 48000.0);
    }

    // Detaches the reader while both objects still exist.
    ~Chain() { transport.setSource (nullptr, 2, 0.0); }

    // Clears the buffer first, so an output the transport leaves alone reads as silence and not as
    // leftover memory.
    juce::AudioBuffer<float> pull (int outChannels, int n)
    {
        juce::AudioBuffer<float> out (outChannels, n);
        out.clear();
        transport.getNextAudioBlock ({ &out, 0, n });
        return out;
    }

    // Declared first and so destroyed last: the reader goes before its file is deleted.
    audiotest::TempFolder folder;
    std::unique_ptr<ReversingAudioFormatReaderSource> reader;
    ReversibleAudioTransportSource transport;
};
} // namespace

TEST (ReversibleAudioTransportSource, PlaysSampleExactAtEqualRatesAndIsSilentWhenStopped)
{
    Chain chain (2, 48000);
    auto silent = chain.pull (2, 512);
    EXPECT_EQ (silent.getMagnitude (0, 512), 0.0f);

    chain.transport.start();
    auto first = chain.pull (2, 512);
    auto second = chain.pull (2, 512);
    // Checks both edges of the block. The second block must go on at 512 + k, so a gap or a repeat
    // between blocks would show.
    for (int k : { 0, 1, 511 })
    {
        EXPECT_EQ (first.getSample (0, k), codedValue (0, k));
        EXPECT_EQ (first.getSample (1, k), codedValue (1, k));
        EXPECT_EQ (second.getSample (1, k), codedValue (1, 512 + k));
    }
}

// Runs with a block longer than the fade and with one shorter, where the fade has to fit into the
// 128 samples there are.
TEST (ReversibleAudioTransportSource, StopFadesTheNextBlockOutOverAtMost256Samples)
{
    for (int blockSize : { 512, 128 })
    {
        SCOPED_TRACE (blockSize);
        Chain chain (1, 48000, blockSize);
        chain.transport.start();
        chain.pull (2, blockSize);

        // stop() waits for the audio callback, so it needs its own thread while this one pulls.
        // Pulling only once isPlaying() is false makes sure that this block is the one that fades.
        std::thread stopper ([&] { chain.transport.stop(); });
        while (chain.transport.isPlaying())
            std::this_thread::yield();
        auto block = chain.pull (2, blockSize);
        stopper.join();

        const int m = juce::jmin (256, blockSize);
        for (int k = 0; k < m; ++k)
        {
            // The sound goes on from the block before while the gain falls in a line: for m = 256
            // it is 1 at k = 0, 0.5 at 128 and 1/256 at 255. Channel 0 holds tiny values here
            // (about 0.00024 at index 512), hence the narrow tolerance.
            ASSERT_NEAR (block.getSample (0, k), codedValue (0, blockSize + k) * (1.0f - (float) k / (float) m), 1e-7) << k;
        }
        if (blockSize > 256)
        {
            EXPECT_EQ (block.getMagnitude (256, blockSize - 256), 0.0f);
        }
        EXPECT_EQ (chain.pull (2, blockSize).getMagnitude (0, blockSize), 0.0f);
    }
}

// No block is pulled, so nothing answers stop() and it must return by itself. The upper bound is
// wide to allow for a busy machine.
TEST (ReversibleAudioTransportSource, StopWithoutAudioThreadGivesUpAfterAboutOneSecond)
{
    Chain chain (1, 4800);
    chain.transport.start();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    chain.transport.stop();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_GE (elapsed, 900.0);
    EXPECT_LT (elapsed, 3000.0);
    EXPECT_FALSE (chain.transport.isPlaying());
}

// Forwards, ten pulls of 100 reach position 1000, which is not yet past 1001, so the end needs at
// least one more. The limit of 20 pulls keeps a missed end from looping for ever.
TEST (ReversibleAudioTransportSource, EndOfStreamIsReportedPastLengthPlusOneOrBelowZero)
{
    Chain chain (1, 1000);
    chain.transport.start();
    juce::int64 positionAtEnd = -1;
    for (int i = 0; i < 20 && chain.transport.isPlaying(); ++i)
    {
        chain.pull (1, 100);
        if (! chain.transport.isPlaying())
            positionAtEnd = chain.reader->getNextReadPosition();
    }
    EXPECT_GT (positionAtEnd, 1001);
    EXPECT_TRUE (chain.transport.hasStreamFinished());

    Chain backwards (1, 1000);
    // The direction is set on both the reader and the transport.
    backwards.reader->setReverse (true);
    backwards.transport.setReverse (true);
    backwards.transport.setNextReadPosition (300);
    backwards.transport.start();
    int blocks = 0;
    while (backwards.transport.isPlaying() && blocks < 20)
    {
        backwards.pull (1, 100);
        ++blocks;
    }
    EXPECT_LT (backwards.reader->getNextReadPosition(), 0);
    // From 300 the position goes to 200, 100, 0 and then below zero, which takes four blocks.
    EXPECT_LE (blocks, 4);
}

struct ChannelCase
{
    const char* name;
    int sourceChannels;
    juce::Array<bool> enables;
    bool mono;
    int outChannels;
    std::vector<std::vector<int>> expected; // per output: the source channels summed (empty = silent)
};

TEST (ReversibleAudioTransportSource, ChannelSelectionAndMonoSum)
{
    // The expected lists show that enabled channels close up: with the third of four disabled,
    // source 3 moves to the third output and the fourth stays silent. A single enabled channel
    // goes to both outputs.
    const std::vector<ChannelCase> cases {
        { "right only is heard on both", 2, { false, true }, false, 2, { { 1 }, { 1 } } },
        { "four channels, third disabled", 4, { true, true, false, true }, false, 4, { { 0 }, { 1 }, { 3 }, {} } },
        { "none enabled plays the first channel on both", 2, { false, false }, false, 2, { { 0 }, { 0 } } },
        { "no flags plays every channel", 2, {}, false, 2, { { 0 }, { 1 } } },
        { "mono of two", 2, { true, true }, true, 2, { { 0, 1 }, { 0, 1 } } },
        { "mono of three enabled of four", 4, { true, false, true, true }, true, 2, { { 0, 2, 3 }, { 0, 2, 3 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Chain chain (c.sourceChannels, 4800);
        {
            // The audio callback reads this array, so it is replaced only under the callback lock.
            const juce::ScopedLock sl (chain.transport.getCallbackLock());
            chain.transport.channelEnableds = c.enables;
        }
        chain.transport.sumToMono = c.mono;
        chain.transport.start();
        auto out = chain.pull (c.outChannels, 256);
        for (int o = 0; o < c.outChannels; ++o)
        {
            const auto& sources = c.expected[(size_t) o];
            for (int k : { 0, 100, 255 })
            {
                float want = 0.0f;
                for (int s : sources)
                    want += codedValue (s, k);
                // A sum is scaled to the mean: sources 0, 2 and 3 at index 0 give 5 / 3. An output
                // without sources stays at 0 and is not divided.
                if (! sources.empty())
                    want /= (float) sources.size();
                EXPECT_NEAR (out.getSample (o, k), want, 1e-6) << "output " << o << " sample " << k;
            }
        }
    }
}

// Lengths are in output samples, positions in seconds belong to the sound: at speed 2 the 48000
// samples last 24000, yet 0.25 s is still source sample 12000. At 96 kHz the output position 9600
// is source sample 4800.
TEST (ReversibleAudioTransportSource, SpeedChangesLengthButNotTheSoundsOwnTimeLine)
{
    Chain chain (1, 48000);
    chain.transport.setSpeed (2.0);
    EXPECT_EQ (chain.transport.getTotalLength(), 24000);
    chain.transport.setPosition (0.25);
    EXPECT_EQ (chain.reader->getNextReadPosition(), 12000);
    EXPECT_DOUBLE_EQ (chain.transport.getCurrentPosition(), 0.25);

    // Output at 96 kHz from a 48 kHz source: positions convert by the rate ratio.
    chain.transport.setSpeed (1.0);
    chain.transport.prepareToPlay (512, 96000.0);
    EXPECT_EQ (chain.transport.getTotalLength(), 96000);
    chain.transport.setNextReadPosition (9600);
    EXPECT_EQ (chain.reader->getNextReadPosition(), 4800);
}

// Sets the very same reader again, after it has moved on, to show that the transport rewinds it
// even though the source has not changed.
TEST (ReversibleAudioTransportSource, SetSourceAgainRestartsAtZeroNotPlaying)
{
    Chain chain (1, 48000);
    chain.transport.start();
    chain.pull (1, 512);
    chain.transport.setSource (chain.reader.get(), 1, 48000.0);
    EXPECT_FALSE (chain.transport.isPlaying());
    EXPECT_EQ (chain.reader->getNextReadPosition(), 0);
    chain.transport.start();
    // Looks at sample 5 because sample 0 of channel 0 has the value 0 and could not be told from
    // silence.
    EXPECT_EQ (chain.pull (1, 16).getSample (0, 5), codedValue (0, 5));
}

TEST (ReversibleAudioTransportSource, BlocksLongerThanTheMixBufferArePlayedWhole)
{
    Chain chain (2, 60000);
    chain.transport.start();
    auto out = chain.pull (2, 20000);
    // The indices lie at the ends of the block and where pieces of 8192 samples would meet.
    // Channel 1 is used because its values start at 1, so a dropped piece cannot pass as sound.
    for (int k : { 0, 8191, 8192, 16384, 19999 })
        EXPECT_EQ (out.getSample (1, k), codedValue (1, k)) << k;
}

TEST (ReversibleAudioTransportSource, FeedsTheLevelMeterWhilePlaying)
{
    Chain chain (2, 4800);
    FFAU::LevelMeterSource meter (1);
    chain.transport.levelMeterSource = &meter;
    {
        const juce::ScopedLock sl (chain.transport.getCallbackLock());
        chain.transport.channelEnableds = { true, true };
    }
    chain.transport.start();
    chain.pull (2, 256);
    EXPECT_EQ (meter.getNumChannels(), 2);
    // Coded values rise with the index, so the peak of the block is its last sample, 255.
    EXPECT_FLOAT_EQ (meter.getMaxLevel (1), codedValue (1, 255));

    chain.transport.sumToMono = true;
    chain.pull (2, 256);
    // In mono the meter follows the summed signal and not the two sources.
    EXPECT_EQ (meter.getNumChannels(), 1);
}

// Change messages arrive through the message loop, so the loop runs for 30 ms before each count is
// read.
TEST (ReversibleAudioTransportSource, ChangeMessagesFollowStartStopAndTheEnd)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    Chain chain (1, 2000, 256);
    chain.transport.addChangeListener (&counter);
    chain.transport.start();
    chain.transport.start();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (counter.count, 1) << "a second start changes nothing";

    // The end needs eight blocks: 8 × 256 = 2048 is past the 2000 samples, 7 × 256 = 1792 is not.
    for (int i = 0; i < 20 && chain.transport.isPlaying(); ++i)
        chain.pull (1, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (counter.count, 2) << "the end of the sound";

    chain.transport.stop(); // not playing: no message
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (counter.count, 2);

    ReversibleAudioTransportSource empty;
    empty.start();
    EXPECT_FALSE (empty.isPlaying()) << "no source, no start";
    chain.transport.removeChangeListener (&counter);
}

/*
 * Loads WAV files whose sample values follow from channel and index into the whole playback chain,
 * then pulls blocks from the transport as an audio device would. Exact equality with the expected
 * values proves position and channel routing at once. The second test also reloads with a missing
 * file while another thread keeps pulling, and checks that the chain ends up empty.
 */
#include "DatabaseFieldNames.h"
#include "MarlAudio.h"
#include "MarlLogger.h"
#include "TempFolder.h"
#include "TestSignals.h"
#include "sound/MarlSound.h"

#include <gtest/gtest.h>

using audiotest::codedValue;

TEST (MarlAudio, LoadsAStereoFileIntoAPlayableChain)
{
    audiotest::TempFolder folder;
    auto file = folder.getChildFile ("stereo.wav");
    audiotest::writeCodedWav (file, 2, 9600, 44100.0);
    MarlSound s;
    s.setProperty (metadata::filePath, file.getFullPathName());

    MarlAudio audio;
    ASSERT_TRUE (audio.loadFilesIntoAudioSources (s, 0));
    EXPECT_EQ (audio.collection.readers.size(), 1u);
    EXPECT_EQ (audio.collection.buffers[0]->getNumChannels(), 2);
    // The buffer is shorter than the file's 9600 samples, so it cannot hold the whole file at
    // once.
    EXPECT_EQ (audio.collection.buffers[0]->getNumSamples(), 8192);
    EXPECT_DOUBLE_EQ (audio.sampleRate, 44100.0);
    EXPECT_FALSE (audio.loopingSource->loopEnabled);

    audio.transport->prepareToPlay (256, 44100.0);
    // The region covers the whole file. It is set before the first block because a single pass
    // without a region gives silence.
    audio.loopingSource->setLoopTimes (0.0, 9600.0 / 44100.0);
    // With one channel left on, its samples go to both outputs, so output 0 carries the values of
    // channel 1.
    audio.setChannelEnableds ({ false, true });
    audio.transport->start();
    juce::AudioBuffer<float> out (2, 256);
    audio.transport->getNextAudioBlock ({ &out, 0, 256 });
    EXPECT_EQ (out.getSample (0, 10), codedValue (1, 10)) << "the right channel on both outputs";
    EXPECT_EQ (out.getSample (1, 10), codedValue (1, 10));
}

TEST (MarlAudio, MultimonoSetsAndFailedLoads)
{
    audiotest::TempFolder folder;
    juce::Array<juce::var> paths;
    for (int f = 0; f < 6; ++f)
    {
        auto file = folder.getChildFile ("mm" + juce::String (f) + ".wav");
        // The last argument gives mono file f the values of channel f, so each output shows which
        // file it came from.
        audiotest::writeCodedWav (file, 1, 4800, 48000.0, f);
        paths.add (file.getFullPathName());
    }
    MarlSound set;
    // The first file is named in both properties, yet six readers are expected and not seven.
    set.setProperty (metadata::filePath, paths[0]);
    set.setProperty (metadata::multimonoFiles, paths);

    MarlAudio audio;
    ASSERT_TRUE (audio.loadFilesIntoAudioSources (set, 0));
    EXPECT_EQ (audio.collection.readers.size(), 6u);
    EXPECT_EQ (audio.getNumChannels(), 6);
    audio.transport->prepareToPlay (128, 48000.0);
    // At 48 kHz, 0.1 seconds is 4800 samples, the full length of each file.
    audio.loopingSource->setLoopTimes (0.0, 0.1);
    audio.transport->start();
    juce::AudioBuffer<float> out (6, 128);
    audio.transport->getNextAudioBlock ({ &out, 0, 128 });
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (out.getSample (c, 50), codedValue (c, 50));

    // Loading while playing: the transport stops before the old sources go.
    juce::Array<juce::var> broken = paths;
    // One missing file out of six fails the whole set: the checks below want no readers left, not
    // even those of the five good files.
    broken.set (1, folder.getChildFile ("missing.wav").getFullPathName());
    set.setProperty (metadata::multimonoFiles, broken);
    std::atomic<bool> pulling { true };
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> b (6, 128);
        while (pulling)
        {
            audio.transport->getNextAudioBlock ({ &b, 0, 128 });
            std::this_thread::yield();
        }
    });
    // Taken before the load, so that only the text this load adds to the log is searched.
    const auto logStart = MarlLogger::getInstance().getLogFile().getSize();
    EXPECT_FALSE (audio.loadFilesIntoAudioSources (set, 0));
    // The pulling thread is ended and joined before the chain is looked at, so the checks do not
    // race with it.
    pulling = false;
    audioThread.join();
    EXPECT_FALSE (audio.transport->isPlaying());
    EXPECT_TRUE (audio.collection.readers.empty());
    EXPECT_EQ (audio.readerSource, nullptr);
    EXPECT_EQ (audio.loopingSource, nullptr) << "no looping source left over a deleted reader";
    EXPECT_EQ (audio.transport->getTotalLength(), 0);
    // The size is in bytes and the log's markers take several bytes each:
    // the new part is cut from the bytes, not from the characters.
    juce::MemoryBlock logBytes;
    MarlLogger::getInstance().getLogFile().loadFileAsData (logBytes);
    const auto log = juce::String::fromUTF8 ((const char*) logBytes.getData() + logStart, (int) ((juce::int64) logBytes.getSize() - logStart));
    EXPECT_TRUE (log.contains ("Error: Failed to get reader for: " + broken[1].toString() + " length: 0")) << log;

    // A sound without a path counts as a failed load too.
    EXPECT_FALSE (audio.loadFilesIntoAudioSources (MarlSound(), 0));
}

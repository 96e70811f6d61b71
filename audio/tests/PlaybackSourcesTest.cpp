/*
 * Tests the two sources that stand between the files and the transport: the inner one reads a file
 * set forwards or backwards, the outer one wraps positions into a loop region or plays once with
 * fades. The files hold values that encode channel and index, so expected output is written as a
 * list of file indices and compared exactly. A position is a boundary between samples: forwards
 * the next sample is the one at the position, backwards the one before it. Where the outer source
 * plays in reverse, both sources are given the direction.
 */
#include "LoopingAudioSource.h"
#include "ReversingAudioFormatReaderSource.h"
#include "TempFolder.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

using audiotest::codedValue;

namespace
{
// Keeps a coded WAV file and the collection opened on it together for the length of a test. The
// file has to be written before it is opened.
struct CodedFile
{
    CodedFile (int channels, int samples, double rate = 48000.0)
    {
        file = folder.getChildFile ("coded.wav");
        audiotest::writeCodedWav (file, channels, samples, rate);
        collection = audiotest::openCollection ({ file });
    }

    // Declared first and so destroyed last: the collection goes before the folder that holds its
    // file.
    audiotest::TempFolder folder;
    juce::File file;
    AudioFileCollection collection;
};

/** Expected file index of each output sample: a list of runs (first, count, step). */
std::vector<juce::int64> runs (std::initializer_list<std::array<juce::int64, 3>> list)
{
    // For example, (1199, 3, -1) gives 1199, 1198, 1197, and (-1, 3, 0) gives -1 three times,
    // which expectIndices takes as silence.
    std::vector<juce::int64> out;
    for (auto& r : list)
        for (juce::int64 i = 0; i < r[1]; ++i)
            out.push_back (r[0] + i * r[2]);
    return out;
}

// Compares one channel, from start on, with the values that belong to the expected file indices; a
// negative index stands for silence. A failed ASSERT leaves only this helper, so the calling test
// goes on after it.
void expectIndices (const juce::AudioBuffer<float>& buffer, int channel, const std::vector<juce::int64>& expected, int start = 0)
{
    // Checked first, because the loop would otherwise read past the end of a buffer that is too
    // short.
    ASSERT_GE (buffer.getNumSamples() - start, (int) expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
    {
        const float want = expected[k] < 0 ? 0.0f : codedValue (channel, expected[k]);
        ASSERT_EQ (buffer.getSample (channel, start + (int) k), want) << "sample " << k << " expected index " << expected[k];
    }
}
} // namespace

TEST (ReversingAudioFormatReaderSource, ReadsForwardsAndBackwardsWithSilenceOutsideTheFile)
{
    CodedFile coded (2, 5000);
    ReversingAudioFormatReaderSource source (coded.collection);
    EXPECT_EQ (source.getTotalLength(), 5000);
    EXPECT_EQ (source.getSampleRate(), 48000.0);

    // There is one output more than the file has channels. The buffer is cleared so that this
    // output reads as silence whether the source clears it or leaves it alone.
    juce::AudioBuffer<float> out (3, 600);
    out.clear();
    source.setNextReadPosition (100);
    // The block starts at 50 in the buffer, but the position moves only by the samples delivered:
    // 100 + 512 = 612.
    source.getNextAudioBlock ({ &out, 50, 512 });
    expectIndices (out, 0, runs ({ { 100, 512, 1 } }), 50);
    expectIndices (out, 1, runs ({ { 100, 512, 1 } }), 50);
    EXPECT_EQ (out.getMagnitude (2, 0, 600), 0.0f) << "no file channel for output 2";
    EXPECT_EQ (source.getNextReadPosition(), 612);

    source.setReverse (true);
    // Backwards from 1200 the first sample is 1199 and the last is 688. The position then stands
    // at 1200 - 512 = 688, so the next block would begin with 687.
    source.setNextReadPosition (1200);
    source.getNextAudioBlock ({ &out, 0, 512 });
    expectIndices (out, 0, runs ({ { 1199, 512, -1 } }));
    EXPECT_EQ (source.getNextReadPosition(), 688);

    // Backwards below the file's start: 99 down to 0, then silence.
    source.setNextReadPosition (100);
    // The buffer still holds the previous block, so the 412 samples below the file's start have to
    // be overwritten with silence and not just skipped.
    source.getNextAudioBlock ({ &out, 0, 512 });
    expectIndices (out, 1, runs ({ { 99, 100, -1 }, { -1, 412, 0 } }));

    // Forwards past the end.
    source.setReverse (false);
    source.setNextReadPosition (4900);
    source.getNextAudioBlock ({ &out, 0, 200 });
    expectIndices (out, 0, runs ({ { 4900, 100, 1 }, { -1, 100, 0 } }));
}

TEST (ReversingAudioFormatReaderSource, MultimonoSetGivesOneChannelPerFile)
{
    audiotest::TempFolder folder;
    juce::Array<juce::File> files;
    for (int f = 0; f < 3; ++f)
    {
        files.add (folder.getChildFile ("mm" + juce::String (f) + ".wav"));
        // File f carries the values of channel f, so output c matches only when it was filled from
        // file c.
        audiotest::writeCodedWav (files.getLast(), 1, 3000, 48000.0, f);
    }
    ReversingAudioFormatReaderSource source (audiotest::openCollection (files));
    juce::AudioBuffer<float> out (4, 256);
    source.setNextReadPosition (10);
    source.getNextAudioBlock ({ &out, 0, 256 });
    for (int c = 0; c < 3; ++c)
        expectIndices (out, c, runs ({ { 10, 256, 1 } }));
    // The test never clears this buffer, so the source itself has to silence an output that has no
    // file.
    EXPECT_EQ (out.getMagnitude (3, 0, 256), 0.0f);
}

TEST (ReversingAudioFormatReaderSource, BlocksLongerThanTheScratchBuffersAreReadInPieces)
{
    CodedFile coded (2, 60000);
    ReversingAudioFormatReaderSource source (coded.collection);
    juce::AudioBuffer<float> out (2, 20010);
    source.setNextReadPosition (1000);
    // The pieces have to join without a gap or a repeat, and the offset of 10 has to be carried
    // through all of them.
    source.getNextAudioBlock ({ &out, 10, 20000 });
    expectIndices (out, 1, runs ({ { 1000, 20000, 1 } }), 10);

    source.setReverse (true);
    source.setNextReadPosition (50000);
    // Reads 49999 down to 30000. The pieces have to follow each other downwards, or the order
    // would break at each join.
    source.getNextAudioBlock ({ &out, 10, 20000 });
    expectIndices (out, 0, runs ({ { 49999, 20000, -1 } }), 10);
    EXPECT_EQ (source.getNextReadPosition(), 30000);
}

// One block played in loop mode: the direction, the position before it, its length, the file index
// expected for each output sample, and the position after it.
struct LoopCase
{
    const char* name;
    bool reverse;
    juce::int64 start;
    int blockLength;
    std::vector<juce::int64> expected;
    juce::int64 endPosition;
};

TEST (LoopingAudioSource, LoopModeWrapsWithinTheRegionInBothDirections)
{
    // The region's end is exclusive. Forwards from 1800, 200 samples reach 1999, then 312 more
    // start at 1000 and end at 1312. Backwards from 1200, 200 samples reach 1000, then 312 more
    // start at 1999 and leave the position at 1688. From 900 the region is entered without a wrap:
    // 900 + 512 = 1412. From 4500, behind the region, the 500 samples left in the file are played,
    // then reading goes on at 0 and ends at 524.
    const std::vector<LoopCase> cases {
        { "forwards across the region's end", false, 1800, 512, runs ({ { 1800, 200, 1 }, { 1000, 312, 1 } }), 1312 },
        { "backwards across the region's start", true, 1200, 512, runs ({ { 1199, 200, -1 }, { 1999, 312, -1 } }), 1688 },
        { "forwards reaching the region from before", false, 900, 512, runs ({ { 900, 512, 1 } }), 1412 },
        { "forwards after the region runs to the file's end", false, 4500, 1024, runs ({ { 4500, 500, 1 }, { 0, 524, 1 } }), 524 },
        { "a block of many loop lengths", false, 1000, 20000, [] {
             // These are twenty full passes of the 1000 sample region, so the position ends where
             // it began.
             std::vector<juce::int64> v;
             for (int i = 0; i < 20000; ++i)
                 v.push_back (1000 + i % 1000);
             return v;
         }(),
          1000 },
    };

    CodedFile coded (2, 5000); // 48 kHz: region [1000, 2000) in samples
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets new sources, because a looping source remembers that it has entered the
        // region and would then fold a start such as 4500 into it.
        ReversingAudioFormatReaderSource reader (coded.collection);
        LoopingAudioSource looping (&reader, false, 2);
        looping.prepareToPlay (512, 48000.0);
        looping.loopEnabled = true;
        looping.setLoopTimes (1000.0 / 48000.0, 2000.0 / 48000.0);
        // The times pass through seconds as doubles. These checks make sure that they come back as
        // the exact sample numbers on which the cases rely.
        ASSERT_EQ (looping.getLoopStartSample(), 1000);
        ASSERT_EQ (looping.getLoopEndSample(), 2000);
        reader.setReverse (c.reverse);
        looping.setReverse (c.reverse);
        looping.setNextReadPosition (c.start);

        // The 7 samples in front show that the block's start offset is kept after a wrap as well.
        juce::AudioBuffer<float> out (2, c.blockLength + 7);
        out.clear();
        looping.getNextAudioBlock ({ &out, 7, c.blockLength });
        expectIndices (out, 0, c.expected, 7);
        expectIndices (out, 1, c.expected, 7);
        EXPECT_EQ (looping.getNextReadPosition(), c.endPosition);
    }
}

TEST (LoopingAudioSource, OnceInsideTheRegionPositionsAreFoldedIntoIt)
{
    CodedFile coded (1, 5000);
    ReversingAudioFormatReaderSource reader (coded.collection);
    LoopingAudioSource looping (&reader, false, 1);
    looping.loopEnabled = true;
    looping.setLoopTimes (1000.0 / 48000.0, 2000.0 / 48000.0);
    // Position 1500 lies inside the region and marks it as entered. After that 2300, which is 300
    // past the end, becomes 1000 + 300 = 1300, and 700, which is 300 before the start, becomes
    // 2000 - 300 = 1700.
    looping.setNextReadPosition (1500);
    looping.setNextReadPosition (2300);
    EXPECT_EQ (looping.getNextReadPosition(), 1300);
    looping.setNextReadPosition (700);
    EXPECT_EQ (looping.getNextReadPosition(), 1700);
    EXPECT_TRUE (looping.getHasEnteredLoop());
}

TEST (LoopingAudioSource, EmptyOrInvertedLoopTimesChangeNothing)
{
    CodedFile coded (1, 48000 * 5);
    ReversingAudioFormatReaderSource reader (coded.collection);
    LoopingAudioSource looping (&reader, false, 1);
    looping.setLoopTimes (1.0, 2.0);
    // An empty region and then an inverted one: both are ignored, and the region from 1 to 2
    // seconds stays.
    looping.setLoopTimes (3.0, 3.0);
    looping.setLoopTimes (4.0, 2.0);
    EXPECT_EQ (looping.getLoopStartSample(), 48000);
    EXPECT_EQ (looping.getLoopEndSample(), 96000);
}

TEST (LoopingAudioSource, SinglePassAppliesLinearFadesFromTheRegionEnds)
{
    CodedFile coded (2, 48000 * 7);
    ReversingAudioFormatReaderSource reader (coded.collection);
    LoopingAudioSource looping (&reader, false, 2);
    looping.prepareToPlay (4096, 48000.0);
    // In samples the region is 96000 to 240000, and a fade of half a second is 24000 samples long.
    looping.setLoopTimes (2.0, 5.0);
    looping.setFadeTimes (0.5, 0.0);

    juce::AudioBuffer<float> out (2, 30000);
    // The block starts 1000 samples before the region. Output sample 1000 is file sample 96000
    // with gain 0, sample 13000 is 108000 with gain 0.5, and sample 25000 is 120000, the first at
    // full level.
    looping.setNextReadPosition (95000);
    looping.getNextAudioBlock ({ &out, 0, 30000 });
    EXPECT_EQ (out.getMagnitude (0, 0, 1000), 0.0f) << "before the fade-in start";
    for (int k : { 1000, 1001, 13000, 24999 })
    {
        const auto q = 95000 + k;
        EXPECT_FLOAT_EQ (out.getSample (1, k), codedValue (1, q) * (float) ((q - 96000) / 24000.0)) << k;
    }
    EXPECT_EQ (out.getSample (0, 25000), codedValue (0, 120000)) << "full level after the fade-in";
    // The block ended at 125000, well before the region's end at 240000.
    EXPECT_FALSE (looping.reachedEnd);

    // No fade-out: full level across the region's end, and the end is flagged.
    looping.setNextReadPosition (239000);
    looping.getNextAudioBlock ({ &out, 0, 2000 });
    EXPECT_EQ (out.getSample (0, 1500), codedValue (0, 240500));
    EXPECT_TRUE (looping.reachedEnd);

    // With a fade-out everything from the region's end on is silent.
    looping.setFadeTimes (0.5, 0.5);
    // The fade-out runs from 216000 to 240000. Output sample 500 is file sample 239500, 23500
    // samples into the fade, so its gain is about 0.02. From output sample 1000 on the region is
    // over.
    looping.setNextReadPosition (239000);
    looping.getNextAudioBlock ({ &out, 0, 2000 });
    EXPECT_FLOAT_EQ (out.getSample (0, 500), codedValue (0, 239500) * (float) (1.0 - 23500.0 / 24000.0));
    EXPECT_EQ (out.getMagnitude (0, 1000, 1000), 0.0f);
}

TEST (LoopingAudioSource, ReverseSinglePassFadesFollowTheFilePositionOfEachSample)
{
    CodedFile coded (1, 48000 * 3);
    ReversingAudioFormatReaderSource reader (coded.collection);
    LoopingAudioSource looping (&reader, false, 1);
    looping.setLoopTimes (1.0, 2.0);
    looping.setFadeTimes (0.25, 0.0);
    reader.setReverse (true);
    looping.setReverse (true);
    // The region starts at 48000 and the fade-in is 12000 samples long. Backwards from 49000 the
    // first sample is 48999 with gain 999 / 12000, and output sample 999 is file sample 48000 with
    // gain 0.
    looping.setNextReadPosition (49000);

    juce::AudioBuffer<float> out (1, 2000);
    looping.getNextAudioBlock ({ &out, 0, 2000 });
    for (int k : { 0, 500, 999 })
    {
        const auto q = 49000 - 1 - k; // file position of output sample k
        EXPECT_FLOAT_EQ (out.getSample (0, k), codedValue (0, q) * (float) ((q - 48000) / 12000.0)) << k;
    }
    EXPECT_EQ (out.getMagnitude (0, 1000, 1000), 0.0f) << "below the region's start, behind the fade-in";
    // In reverse the end of the pass is the region's start. The position still moves on by the
    // full block: 49000 - 2000 = 47000.
    EXPECT_TRUE (looping.reachedEnd);
    EXPECT_EQ (looping.getNextReadPosition(), 47000);
}

TEST (LoopingAudioSource, SinglePassWithoutRegionIsSilentAndDoesNotMove)
{
    CodedFile coded (1, 5000);
    ReversingAudioFormatReaderSource reader (coded.collection);
    LoopingAudioSource looping (&reader, false, 1);
    // No loop times are set here, so the position has to stay at 100 and not move on to 356. The
    // buffer is not cleared either, so the silence has to come from the source.
    looping.setNextReadPosition (100);
    juce::AudioBuffer<float> out (1, 256);
    looping.getNextAudioBlock ({ &out, 0, 256 });
    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (looping.getNextReadPosition(), 100);
}

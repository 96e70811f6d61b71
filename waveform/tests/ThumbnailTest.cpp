/*
 * Checks waveform thumbnails from the file on disk to the painted pixel: how coarse they are, how
 * far they read, what the cache gives back and what gets drawn. A drawing check writes a sound of
 * known level, hands it to a component with setFiles, raises the progress so that the cache's
 * thread may read it, waits for the load and then measures an image painted without a window. The
 * visible range and the channel flags have to be set before painting. In each test the cache is
 * declared ahead of the thumbnails that refer to it, so it outlives them.
 */
#include "ColourIds.h"
#include "TemporaryFolder.h"
#include "ThumbnailComponent.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Opaque, because painted pixels are compared with it bit for bit; a blend with the transparent
// background would not match.
const juce::Colour ink { 0xffff0000 };

// Sleeps between checks and does not run the message loop, so it suits conditions that the cache's
// thread brings about. The predicate runs once more after the loop, even when it has just been
// true, so one with side effects must bear the extra call.
bool waitUntil (std::function<bool()> predicate, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate() && juce::Time::getMillisecondCounter() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return predicate();
}

// Also true when there are no thumbnails, so waiting on it means something only after setFiles has
// made some.
bool allLoaded (ThumbnailComponent& c)
{
    for (int i = 0; i < c.getNumThumbnails(); ++i)
        if (! c.getThumbnail (i)->isFullyLoaded())
            return false;
    return true;
}

// Calls paint() directly, so neither a window nor the message loop is needed. The image starts out
// transparent, which keeps untouched pixels from counting as ink.
juce::Image paintRows (ThumbnailComponent& c, int w, int h)
{
    c.setColour (ColourIds::waveform, ink);
    c.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

/** The drawn peak of the row [top, top + rowH) as a fraction of half its height. */
double drawnPeak (const juce::Image& image, int top, int rowH)
{
    // Only the middle column is scanned, and gaps between the first and last ink pixel do not
    // matter. The wave is symmetric about the row's centre, so its full extent over the row's
    // height equals the peak: ink from y = 20 to 79 in a row of 100 gives (80 - 20) / 100 = 0.6.
    int first = -1, last = -1;
    for (int y = top; y < top + rowH; ++y)
        if (image.getPixelAt (image.getWidth() / 2, y).getARGB() == ink.getARGB())
        {
            if (first < 0)
                first = y;
            last = y + 1;
        }
    return first < 0 ? 0.0 : (double) (last - first) / rowH;
}
} // namespace

TEST (ThumbnailComponent, ResolutionDoublesEveryTwoSecondsFrom12To20Seconds)
{
    struct Row
    {
        double seconds;
        int expected;
    };
    // The rows sit on both sides of the steps: 11.99 s still gives 32 and 12.0 s already 64, so a
    // step belongs to the longer sound. From 20 s on the value stays at 1024, and a length of 0
    // gets the finest one, 32.
    for (const auto& row : { Row { 10.0, 32 }, Row { 11.99, 32 }, Row { 12.0, 64 }, Row { 16.0, 256 }, Row { 19.99, 512 },
                             Row { 20.0, 1024 }, Row { 60.0, 1024 }, Row { 600.0, 1024 }, Row { 0.0, 32 } })
        EXPECT_EQ (ThumbnailComponent::samplesPerThumbSampleFor ((juce::int64) (row.seconds * 48000), 48000.0), row.expected)
            << row.seconds;
}

TEST (ThumbnailComponent, RowsFollowTheChannelFlagsOfMultimonoAndStereoSounds)
{
    harkwell::test::TemporaryFolder folder;
    juce::AudioThumbnailCache cache (16);

    // Four mono files of distinct levels; flags skip the second.
    juce::StringArray paths;
    const std::vector<float> levels { 0.2f, 0.4f, 0.6f, 0.9f };
    for (size_t i = 0; i < levels.size(); ++i)
    {
        auto file = folder.getChildFile ("mm" + juce::String ((int) i) + ".wav");
        wftest::writeWav (file, { levels[i] }, 48000);
        paths.add (file.getFullPathName());
    }
    ThumbnailComponent multi (cache);
    ASSERT_TRUE (multi.setFiles (paths, 0));
    ASSERT_TRUE (multi.multimono);
    // Needed before the wait: with the progress at 0 nothing is read and the wait would time out.
    multi.setProgress (1.0);
    ASSERT_TRUE (waitUntil ([&] { return allLoaded (multi); }));
    multi.visibleRange = { 0.0, 1.0 };
    multi.channelEnableds = { true, false, true, true };
    auto image = paintRows (multi, 200, 300);
    const double expected[] = { 0.2, 0.6, 0.9 };
    // Three enabled channels share 300 pixels, 100 each, and close up without a gap for the
    // disabled one: row 1 shows 0.6, not 0.4. The tolerance of 0.03 is 3 pixels of such a row.
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR (drawnPeak (image, row * 100, 100), expected[row], 0.03) << "row " << row;

    // A stereo file with only its right channel on: one row, full height.
    auto stereo = folder.getChildFile ("stereo.wav");
    wftest::writeWav (stereo, { 0.2f, 0.8f }, 48000);
    ThumbnailComponent two (cache);
    ASSERT_TRUE (two.setFiles ({ stereo.getFullPathName() }, 0));
    two.setProgress (1.0);
    ASSERT_TRUE (waitUntil ([&] { return allLoaded (two); }));
    two.visibleRange = { 0.0, 1.0 };
    two.channelEnableds = { false, true };
    EXPECT_NEAR (drawnPeak (paintRows (two, 200, 300), 0, 300), 0.8, 0.03);

    // No flag set: nothing at all.
    two.channelEnableds = { false, false };
    auto blank = paintRows (two, 200, 300);
    // Column 100 is the middle of the 200 pixel image, and -1 means that no pixel in it has the
    // ink colour.
    EXPECT_EQ (wftest::extentOfColour (blank, 100, ink).first, -1);
}

TEST (ThumbnailComponent, UnreadableAndEmptyFiles)
{
    harkwell::test::TemporaryFolder folder;
    juce::AudioThumbnailCache cache (16);
    auto good = folder.getChildFile ("good.wav");
    wftest::writeWav (good, { 0.5f }, 4800);
    auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");

    // The second file cannot be read: one thumbnail, and the set-up failed.
    ThumbnailComponent c (cache);
    // The text file exists but has no WAV header, which makes it a failure, unlike a missing file.
    // The readable one keeps its thumbnail all the same.
    EXPECT_FALSE (c.setFiles ({ good.getFullPathName(), text.getFullPathName() }, 0));
    EXPECT_EQ (c.getNumThumbnails(), 1);
    // Missing files are skipped without changing the result.
    EXPECT_TRUE (c.setFiles ({ good.getFullPathName(), folder.getChildFile ("gone.wav").getFullPathName(), "" }, 0));
    // Still one, though the component already held one: setFiles replaces the earlier thumbnails
    // instead of adding to them.
    EXPECT_EQ (c.getNumThumbnails(), 1);

    // A file of 0 samples says so in its muted colour.
    auto empty = folder.getChildFile ("empty.wav");
    wftest::writeWav (empty, { 0.5f }, 0);
    ASSERT_TRUE (c.setFiles ({ empty.getFullPathName() }, 0));
    c.channelEnableds = { true };
    c.setColour (ColourIds::thumbnailWaveformMuted, juce::Colours::lime);
    c.setBounds (0, 0, 300, 100);
    juce::Image image (juce::Image::ARGB, 300, 100, true);
    {
        juce::Graphics g (image);
        c.paint (g);
    }
    int lime = 0;
    // Counts nearly lime pixels, since the edges of drawn text are blended and would fail an exact
    // match.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            lime += image.getPixelAt (x, y).getGreen() > 200 && image.getPixelAt (x, y).getRed() < 50 ? 1 : 0;
    EXPECT_GT (lime, 20);
}

TEST (WaveformThumbnail, ReadsOnlyAsFarAsTheDownloadHasCome)
{
    harkwell::test::TemporaryFolder folder;
    juce::AudioThumbnailCache cache (16);
    auto file = folder.getChildFile ("long.wav");
    wftest::writeWav (file, { 0.5f }, 60 * 48000);

    ThumbnailComponent c (cache);
    ASSERT_TRUE (c.setFiles ({ file.getFullPathName() }, 0));
    auto* thumb = c.getThumbnail (0);
    ASSERT_EQ (thumb->getSamplesPerThumbSample(), 1024);

    // Progress 0: nothing is read.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    // Nothing signals that a read did not happen, so a fixed pause gives the cache's thread the
    // time to start one wrongly.
    EXPECT_EQ (thumb->getNumSamplesFinished(), 0);

    // Progress 0.5: stops between one and two blocks before the middle.
    const juce::int64 length = 60 * 48000, block = 32 * 1024, middle = length / 2;
    c.setProgress (0.5);
    juce::int64 last = -1;
    // Reading counts as settled when two looks at least 60 ms apart find the same count above 0.
    // Starting last at -1 keeps the first look from matching.
    ASSERT_TRUE (waitUntil ([&] {
        const auto now = thumb->getNumSamplesFinished();
        const bool settled = now == last && now > 0;
        last = now;
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
        return settled;
    }));
    // With middle at 1,440,000 and a block of 32,768 samples the count must lie above 1,374,464
    // and at most at 1,407,232. Of whole blocks counted from 0 only 42 fit, which is 1,376,256.
    EXPECT_GT (thumb->getNumSamplesFinished(), middle - 2 * block);
    EXPECT_LE (thumb->getNumSamplesFinished(), middle - block);
    EXPECT_FALSE (thumb->isFullyLoaded());

    // Raising the progress is enough to resume reading; the files are not set again.
    c.setProgress (1.0);
    EXPECT_TRUE (waitUntil ([&] { return thumb->isFullyLoaded(); }));
    EXPECT_EQ (thumb->getNumSamplesFinished(), length);
}

TEST (WaveformThumbnail, TheCacheKnowsAFileByPathSizeAndTime)
{
    harkwell::test::TemporaryFolder folder;
    juce::AudioThumbnailCache cache (16);
    auto file = folder.getChildFile ("door.wav");
    wftest::writeWav (file, { 0.2f }, 48000);

    ThumbnailComponent c (cache);
    c.visibleRange = { 0.0, 1.0 };
    c.channelEnableds = { true };
    ASSERT_TRUE (c.setFiles ({ file.getFullPathName() }, 0));
    c.setProgress (1.0);
    ASSERT_TRUE (waitUntil ([&] { return allLoaded (c); }));
    EXPECT_NEAR (drawnPeak (paintRows (c, 200, 100), 0, 100), 0.2, 0.03);

    // The same file again comes from the cache at once.
    ASSERT_TRUE (c.setFiles ({ file.getFullPathName() }, 0));
    // Checked without a wait or a new setProgress, so a thumbnail that had to read the file again
    // would fail here.
    EXPECT_TRUE (c.getThumbnail (0)->isFullyLoaded());

    // The file changed on disk: its new waveform, not the cached one.
    wftest::writeWav (file, { 0.9f }, 48000 + 100);
    // The path stays the same while the size and the time change: 100 more samples add 200 bytes
    // in 16-bit mono, and moving the time 5 s ahead makes it differ even if both writes fall
    // within one tick of the file system's clock.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    ASSERT_TRUE (c.setFiles ({ file.getFullPathName() }, 0));
    c.setProgress (1.0);
    ASSERT_TRUE (waitUntil ([&] { return allLoaded (c); }));
    EXPECT_NEAR (drawnPeak (paintRows (c, 200, 100), 0, 100), 0.9, 0.03);
}

TEST (WaveformThumbnail, IsDeletedOnlyAfterLeavingTheCacheThread)
{
    // Thumbnails destroyed while the cache's thread reads them, over and
    // over: the thread must never run a destroyed client.
    harkwell::test::TemporaryFolder folder;
    juce::AudioThumbnailCache cache (4);
    auto file = folder.getChildFile ("read.wav");
    wftest::writeWav (file, { 0.5f }, 20 * 48000);
    ThumbnailComponent c (cache);
    // The pause runs through 0, 200, ... 1200 microseconds, so clearing meets the reading thread
    // at different stages. The test passes by getting through all 40 rounds without a crash.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE (c.setFiles ({ file.getFullPathName() }, 0));
        c.setProgress (1.0);
        std::this_thread::sleep_for (std::chrono::microseconds (200 * (i % 7)));
        c.clearAllThumbnails();
    }
    SUCCEED();
}

TEST (WaveformThumbnail, LeavingTheThreadEndsALongSliceAfterItsCurrentRead)
{
    // Alone on the cache's thread a thumbnail reads a complete file in one
    // slice; clearing it must not wait for the whole file to be read.
    struct SlowReader : juce::AudioFormatReader
    {
        explicit SlowReader (std::atomic<int>& r) : juce::AudioFormatReader (nullptr, "slow"), reads (r)
        {
            sampleRate = 48000.0;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            numChannels = 1;
            lengthInSamples = 600 * 48000;
        }
        bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int numSamples) override
        {
            // The delay makes a read long enough to be caught under way, and 600 s of sound keeps
            // the slice from ending by itself during the test.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            // Entries of dest may be null for channels the caller does not want. Zero bits are
            // silence both as int and as float, so clearing the memory suits the floating point
            // flag set above.
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    juce::zeromem (dest[c] + offset, sizeof (int) * (size_t) numSamples);
            ++reads;
            return true;
        }
        std::atomic<int>& reads;
    };

    std::atomic<int> reads { 0 };
    juce::AudioThumbnailCache cache (4);
    WaveformThumbnail thumbnail (1024, cache);
    thumbnail.setProgress (1.0);
    thumbnail.setReader (new SlowReader (reads), 42);
    // Three finished reads show that the slice is well under way before it is cleared.
    ASSERT_TRUE (waitUntil ([&] { return reads.load() >= 3; }));

    const int before = reads.load();
    thumbnail.clear();
    // One more is allowed because the counter goes up at the end of a read: one already running
    // when before was taken still adds to it.
    EXPECT_LE (reads.load() - before, 1) << "the slice went on reading after it was asked to stop";
    const int after = reads.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (reads.load(), after) << "nothing is read once it has left the thread";
}

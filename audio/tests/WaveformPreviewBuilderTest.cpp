/*
 * Runs WaveformPreviewBuilder over short lists of sounds and records the calls it makes to store a
 * preview. Each test starts the builder and then dispatches messages on its own thread, since the
 * builder needs that time to do its work. The tests cover the order of the records, the stored
 * text, records that can't be read and an empty list.
 */
#include "DatabaseFieldNames.h"
#include "TempFolder.h"
#include "TestSignals.h"
#include "WaveformPreviewBuilder.h"

#include <gtest/gtest.h>

namespace
{
// What one store call passed on, copied so that nothing depends on the sound pointer after the
// call returns.
struct Stored
{
    juce::String id;
    int field;
    juce::String text;
};

// Sets just the id and the path and doesn't touch the disk, so the path may name a file that
// doesn't exist.
MarlSound soundAt (const juce::File& file, const juce::String& id)
{
    MarlSound s;
    s.setProperty (metadata::uuid, id);
    s.setProperty (metadata::filePath, file.getFullPathName());
    return s;
}

// Dispatches in slices of 5 ms until the builder is idle or the time is up. A timeout isn't
// reported, so the caller has to check the results.
void runUntilIdle (WaveformPreviewBuilder& builder, int ms = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! builder.isIdle() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

TEST (WaveformPreviewBuilder, BuildsPreviewsFromTheLastRecordBackwards)
{
    audiotest::TempFolder folder;
    juce::Array<MarlSound> sounds;
    for (auto id : { "A", "B", "C" })
    {
        auto f = folder.getChildFile (juce::String (id) + ".wav");
        // 48000 frames at 48 kHz make one second, the length expected from the decoded thumbnail.
        audiotest::writeSineFile (f, 2, 48000, 48000.0, 16);
        sounds.add (soundAt (f, id));
    }

    std::vector<Stored> stored;
    WaveformPreviewBuilder builder (sounds, [&] (MarlSound* s, int field, const juce::String& text, bool notify) {
        EXPECT_FALSE (notify);
        // The sound must already carry the new text when the callback runs.
        EXPECT_EQ (s->getProperty (metadata::waveformPreview).toString(), text);
        stored.push_back ({ s->getProperty (metadata::uuid).toString(), field, text });
    });
    builder.start();
    runUntilIdle (builder);

    ASSERT_EQ (stored.size(), 3u);
    EXPECT_EQ (stored[0].id, "C");
    EXPECT_EQ (stored[1].id, "B");
    EXPECT_EQ (stored[2].id, "A");
    EXPECT_EQ (stored[0].field, 82);
    // Base64 with padding comes in groups of four characters.
    EXPECT_EQ (stored[0].text.length() % 4, 0) << "padded Base64";
    EXPECT_FALSE (stored[0].text.containsAnyOf ("\r\n"));

    // The text is a saved thumbnail that loads back with the file's length.
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, stored[0].text));
    juce::AudioFormatManager fm;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumb (512, fm, cache);
    // The stream reads the decoded bytes in place, without a copy, so decoded must outlive it.
    juce::MemoryInputStream in (decoded.getData(), decoded.getDataSize(), false);
    thumb.loadFrom (in);
    EXPECT_EQ (thumb.getNumChannels(), 2);
    EXPECT_NEAR (thumb.getTotalLength(), 1.0, 0.02);
    EXPECT_TRUE (sounds[0].getProperty (metadata::waveformPreview).isVoid()) << "the builder works on its own copies";
}

TEST (WaveformPreviewBuilder, AnUnreadableFileIsSkippedInsteadOfStoppingTheRun)
{
    audiotest::TempFolder folder;
    auto good1 = folder.getChildFile ("good1.wav");
    auto good2 = folder.getChildFile ("good2.wav");
    audiotest::writeSineFile (good1, 1, 4800, 48000.0, 16);
    audiotest::writeSineFile (good2, 1, 4800, 48000.0, 16);
    auto junk = folder.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio at all");

    juce::Array<MarlSound> sounds { soundAt (good1, "1"), soundAt (junk, "junk"), soundAt (folder.getChildFile ("gone.wav"), "gone"),
                                    soundAt (good2, "2") };
    MarlSound cloud;
    cloud.setProperty (metadata::uuid, "cloud");
    cloud.setProperty (metadata::filePath, "Cloud");
    // The list is now 1, cloud, junk, gone, 2. Working backwards, the builder stores 2, passes
    // over the three unreadable records and still reaches 1, which gives "2,1".
    sounds.insert (1, cloud);

    juce::StringArray ids;
    WaveformPreviewBuilder builder (sounds, [&] (MarlSound* s, int, const juce::String&, bool) { ids.add (s->getProperty (metadata::uuid).toString()); });
    builder.start();
    runUntilIdle (builder);
    EXPECT_TRUE (builder.isIdle());
    EXPECT_EQ (ids.joinIntoString (","), "2,1");
}

TEST (WaveformPreviewBuilder, AnEmptyListDoesNothing)
{
    int calls = 0;
    WaveformPreviewBuilder builder ({}, [&] (MarlSound*, int, const juce::String&, bool) { ++calls; });
    builder.start();
    // Dispatches for a fixed 50 ms, because runUntilIdle would return at once for an idle builder
    // and miss a late call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (builder.isIdle());
}

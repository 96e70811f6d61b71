// The controller's wiring of the panels that came last, on a private X
// display (the preferences window and the dialogs are windows), without the
// catalogue: the audition's cover art and usage events, the import panel and
// the file drags, the search field, remap and the CSV export's caller.
#include "AuditionArtwork.h"
#include <MarlDatabaseTestAccess.h>
#include "AuditionEvents.h"
#include "CommandIds.h"
#include "ControllerProcess.h"
#include "DatabaseFieldNames.h"
#include "MaintenanceWiring.h"
#include "MarlComponent.h"
#include "Options.h"
#include "PreferencesWiring.h"
#include "Remapper.h"
#include "RemapperSettingsComponent.h"

#include <TemporaryFolder.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>

namespace
{
// Runs the message loop in slices of 10 ms until the condition holds or the time is up, and does
// not tell which of the two ended it, so callers test the condition again afterwards. The
// condition is tested first: when it already holds, no message is handled at all.
void pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// Handles messages for the whole given time, since its condition never holds. The tests use it
// before asserting that something did not happen, so that a late callback has had its chance to
// run.
void pump (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

/** A small JPEG: the picture bytes the tags carry. */
juce::MemoryBlock jpegBytes (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Writes the highest byte first, as ID3 sizes need: 0x00000102 goes out as 00 00 01 02. The
// stream's own writeInt puts the lowest byte first and would not do here.
void appendBigEndian (juce::MemoryOutputStream& out, juce::uint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.writeByte ((char) ((value >> shift) & 0xff));
}

/** An ID3v2.3 tag with one APIC frame: UTF-16 description "é" (whose last
    code unit ends in a zero byte, right before the two-byte terminator). */
juce::MemoryBlock id3WithPicture (const juce::MemoryBlock& picture)
{
    // The tag is built from the inside out, because each header holds the size of what follows it:
    // first the frame's body, then the frame, then the tag.
    juce::MemoryOutputStream body;
    body.writeByte (1); // UTF-16
    body.write ("image/jpeg", 10);
    body.writeByte (0);
    body.writeByte (3); // front cover
    // The bytes are the little-endian byte order mark, "é" as e9 00, and the terminator 00 00. A
    // reader that looks for two zero bytes at any offset stops one byte early, on the second half
    // of "é", and hands out a picture with a stray zero in front.
    const unsigned char description[] = { 0xff, 0xfe, 0xe9, 0x00, 0x00, 0x00 };
    body.write (description, sizeof (description));
    body.write (picture.getData(), picture.getSize());

    juce::MemoryOutputStream frames;
    frames.write ("APIC", 4);
    // In version 2.3 a frame's size is a plain 32-bit number that leaves out the frame's own ten
    // header bytes. Only the tag's size below uses seven bits per byte.
    appendBigEndian (frames, (juce::uint32) body.getDataSize());
    frames.writeShort (0);
    frames << body.getMemoryBlock();

    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte (3);
    tag.writeByte (0);
    tag.writeByte (0);
    const auto size = (juce::uint32) frames.getDataSize();
    // The tag's size carries seven bits in each byte, with the top bit clear, highest part first.
    // A size of 300 is 2 * 128 + 44 and goes out as 00 00 02 2c. The tag's own ten header bytes
    // are not counted.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.writeByte ((char) ((size >> shift) & 0x7f));
    tag << frames.getMemoryBlock();
    return tag.getMemoryBlock();
}

/** A sox WAV, with an "ID3 " chunk appended when a tag is given. */
juce::File makeWav (const juce::File& file, const juce::MemoryBlock& id3 = {})
{
    file.getParentDirectory().createDirectory();
    // Needs sox on the path. The half second, 48000 Hz and two channels are repeated as properties
    // in soundOf, so a change here belongs there too.
    const auto command = "sox -n -r 48000 -c 2 -b 16 \"" + file.getFullPathName() + "\" synth 0.5 sine 440";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0);
    if (id3.isEmpty())
        return file;
    juce::MemoryBlock wav;
    file.loadFileAsData (wav);
    juce::MemoryOutputStream out;
    out << wav;
    out.write ("ID3 ", 4);
    // RIFF sizes are little-endian, which is what writeInt gives, unlike the sizes inside the tag.
    out.writeInt ((int) id3.getSize());
    out << id3;
    // RIFF chunks start at even offsets, so an odd chunk is followed by a padding byte. The
    // chunk's size above does not count it, but the size of the whole file below does.
    if (id3.getSize() % 2 != 0)
        out.writeByte (0);
    auto bytes = out.getMemoryBlock();
    // The appended chunk makes the size that sox wrote at offset 4 too small. It counts everything
    // after the first eight bytes: a file of 1000 bytes gets 992, stored as e0 03 00 00.
    const auto riffSize = (juce::uint32) bytes.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (char) ((riffSize >> (8 * i)) & 0xff);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A file that can't be read gives an empty block, so comparing it with a picture's bytes fails
// instead of passing by accident.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A file chooser that keeps what it was asked and chooses nothing. */
struct RecordingChooser : FileChooserSeam
{
    std::vector<Request> requests;
    // The empty answer is what a cancelled dialog gives, so a command under test gets as far as
    // its question and has no file or folder to go on with.
    juce::Array<juce::File> choose (const Request& request) override
    {
        requests.push_back (request);
        return {};
    }
};
} // namespace

//==============================================================================
struct ArtworkJob : ::testing::Test, harkwell::test::GuiForTheProcess
{
    harkwell::test::TemporaryFolder folder;
    juce::ThreadPool pool { 2 };
    juce::File picture = folder.getChildFile ("TempImage/CoverArt.image");
    std::unique_ptr<AuditionArtwork> artwork;
    // Counts the calls of the callback that load hands over. It is never set back, so a test with
    // several loads checks the running total.
    int shown = 0;

    void SetUp() override
    {
        picture.getParentDirectory().createDirectory();
        artwork = std::make_unique<AuditionArtwork> (pool, picture);
    }
    // The artwork goes while the pool it was given and the folder it writes to still exist.
    void TearDown() override { artwork.reset(); }

    // Starts a load of a local sound. An empty path stands for one that is not known yet and is
    // given later through pathKnown.
    void load (const juce::String& path)
    {
        artwork->loadStarted (true, path, [this] { ++shown; });
    }
};

TEST_F (ArtworkJob, WritesExactlyThePictureBytesOfTheFirstPictureFrame)
{
    const auto jpeg = jpegBytes (juce::Colours::red);
    const auto wav = makeWav (folder.getChildFile ("tagged.wav"), id3WithPicture (jpeg));
    load (wav.getFullPathName());
    pumpUntil ([this] { return shown > 0; }, 10000);
    EXPECT_EQ (shown, 1);
    EXPECT_TRUE (artwork->isDone());
    // The UTF-16 description's terminator is two zero bytes at an even
    // distance: the file starts with the picture's own first byte.
    EXPECT_EQ (contentOf (picture), jpeg);
}

TEST_F (ArtworkJob, AFileWithoutTagOrACloudSoundShowsNoPictureAndLeavesTheOldFile)
{
    // The text stands in for an earlier picture, so that overwriting or deleting the file would
    // both show in the comparison below.
    picture.replaceWithText ("earlier sound's picture");
    load (makeWav (folder.getChildFile ("plain.wav")).getFullPathName());
    pumpUntil ([this] { return artwork->isDone(); }, 10000);
    EXPECT_TRUE (artwork->isDone());
    // The job can be done while its callback still waits in the message queue. Only after the
    // queue has been handled does a count of zero mean that nothing was shown.
    pump (200);
    EXPECT_EQ (shown, 0);
    EXPECT_EQ (picture.loadFileAsString(), "earlier sound's picture");

    // With false as the first argument, the way a cloud sound is loaded, no job may be left in the
    // pool and the callback must not run.
    artwork->loadStarted (false, {}, [this] { ++shown; });
    pump (200);
    EXPECT_EQ (pool.getNumJobs(), 0);
    EXPECT_EQ (shown, 0);
}

TEST_F (ArtworkJob, AJobWaitingForItsFileEndsWithTheNextLoadAndNeverShowsItsPicture)
{
    // The first load's file arrives only after the second load began: its
    // job must not write or show that picture for the second sound.
    const auto late = folder.getChildFile ("late.wav");
    // The file does not exist yet, so this job can't finish and stays in the pool.
    load (late.getFullPathName());
    pump (250);
    EXPECT_FALSE (artwork->isDone());
    EXPECT_EQ (pool.getNumJobs(), 1) << "the job waits, paced, for its file";

    const auto plain = makeWav (folder.getChildFile ("second.wav"));
    load (plain.getFullPathName());
    // The first load's file is created only now, after the second load has begun. Any earlier, the
    // first job could rightly have found it and shown its picture.
    makeWav (late, id3WithPicture (jpegBytes (juce::Colours::blue)));
    pumpUntil ([this] { return artwork->isDone(); }, 10000);
    pump (300);
    EXPECT_EQ (shown, 0);
    // Nothing in this test has created the picture file before, so its absence proves that neither
    // of the two jobs wrote it.
    EXPECT_FALSE (picture.exists());
    EXPECT_EQ (pool.getNumJobs(), 0);

    // A path the loader gives later reaches the current load's job.
    const auto tagged = makeWav (folder.getChildFile ("third.wav"), id3WithPicture (jpegBytes (juce::Colours::green)));
    // The load starts without a path, and its job has to wait until pathKnown supplies one. The
    // count was zero up to here, so the single call expected below belongs to this load.
    load ({});
    pump (150);
    artwork->pathKnown (tagged.getFullPathName());
    pumpUntil ([this] { return shown > 0; }, 10000);
    EXPECT_EQ (shown, 1);
}

TEST_F (ArtworkJob, AnEndedLoadDropsAPictureAlreadyOnItsWay)
{
    const auto wav = makeWav (folder.getChildFile ("tagged.wav"), id3WithPicture (jpegBytes (juce::Colours::red)));
    load (wav.getFullPathName());
    // Written, and its closure posted but not yet run: the message loop is
    // not pumped while waiting.
    for (int i = 0; i < 1000 && ! artwork->isDone(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (artwork->isDone());
    // The load must end before the next pump: handling messages first would deliver the callback
    // and leave nothing for end to drop.
    artwork->end();
    pump (200);
    EXPECT_EQ (shown, 0);
}

//==============================================================================
TEST (AuditionEventProperties, FollowTheSoundKindAndTheSearchSession)
{
    // Library id, subcategory and source are left unset on purpose. Their keys are still expected
    // in the result, with empty values.
    MarlSound local;
    local.setProperty (metadata::filename, "door.wav");
    local.setProperty (metadata::library, "Doors");
    local.setProperty (metadata::category, "DOORS");
    MarlSound cloud;
    cloud.setProperty (metadata::soundID, "s-42");
    cloud.setProperty (metadata::filePath, "Cloud");
    cloud.setProperty (metadata::sourceId, "cloud");

    SearchSessionTracker none ([] (auto&&...) {});
    // An empty search id is what makes a tracker count as having no session. The five session keys
    // are then left out altogether, not sent empty.
    none.searchId = {};
    SearchSessionTracker session ([] (auto&&...) {});
    session.searchId = "sid";
    session.searchPhrase = "door slam";
    session.numSearchQueries = 3;
    session.searchTimestampEpochS = 1000;

    struct Case
    {
        const MarlSound* sound;
        const SearchSessionTracker* session;
        juce::StringArray keys;
        juce::StringArray values;
    };
    // The order matters, because the test compares the key and value lists position by position.
    const juce::StringArray base { "library", "libraryId", "category", "subCategory", "soundSource" };
    auto keys = [&] (const char* first, bool withSession) {
        juce::StringArray k { first };
        k.addArray (base);
        if (withSession)
            k.addArray ({ "searchId", "searchPhrase", "numSearchQueries", "timeBetweenSearchAndActionS", "Value" });
        return k;
    };
    for (const auto& c : { Case { &local, &none, keys ("filename", false), { "door.wav", "Doors", "", "DOORS", "", "" } },
                           Case { &cloud, &session, keys ("soundId", true), { "s-42", "", "", "", "", "cloud", "sid", "door slam", "3", "-1", "-1" } } })
    {
        // The time passed in, 999, is one second before the session's search at 1000, so the
        // expected difference is 999 - 1000 = -1. It appears twice, under
        // timeBetweenSearchAndActionS and under Value, and is not raised to zero.
        const auto p = AuditionEvents::properties (*c.sound, *c.session, 999);
        EXPECT_EQ (p.getAllKeys(), c.keys);
        EXPECT_EQ (p.getAllValues(), c.values);
    }
}

//==============================================================================
struct Wiring : ::testing::Test, harkwell::test::GuiForTheProcess
{
    harkwell::test::TemporaryFolder folder;
    juce::AudioDeviceManager devices;
    std::unique_ptr<MarlComponent> controller;
    struct Event
    {
        juce::String name;
        juce::StringPairArray properties;
    };
    std::vector<Event> events;

    void SetUp() override
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        // Without this the startup timer would fire as soon as a test handles messages and run the
        // startup flow in the middle of it.
        controller->startupFlow().stopTimer (StartupWiring::startupTimer);
        controller->setSize (1400, 900);
        // Events are collected here in the order they are logged. The last argument is dropped, so
        // no test can check it.
        controller->getLogEvent() = [this] (const juce::String& name, const juce::StringPairArray& p, int) { events.push_back ({ name, p }); };
    }

    // The controller has to go before the members are destroyed. The events vector is declared
    // after it and would otherwise be gone first, while the logging callback still points at it.
    void TearDown() override { controller.reset(); }

    // Describes the file as makeWav writes it, without looking at it. The file need not exist,
    // which the test of the offline buttons relies on.
    MarlSound soundOf (const juce::File& wav, const juce::String& uuid)
    {
        MarlSound sound;
        sound.setProperty (metadata::uuid, uuid);
        sound.setProperty (metadata::filename, wav.getFileName());
        sound.setProperty (metadata::filePath, wav.getFullPathName());
        sound.setProperty (metadata::durationSeconds, 0.5);
        sound.setProperty (metadata::sampleRate, 48000.0);
        sound.setProperty (metadata::channelNumber, "2");
        return sound;
    }

    void loadAndWait (const MarlSound& sound)
    {
        controller->services().soundLoader().loadFile (sound, true);
        // A ready clip alone is not enough, since it may be the previous sound's. The load must
        // also no longer be pending.
        pumpUntil ([this] { return controller->hasReadyClip() && ! controller->audition().isLoadPending(); }, 10000);
        // A failed ASSERT leaves only this function, not the test that called it. That is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE (controller->hasReadyClip());
    }
};

namespace
{
/** How many files this process holds open for reading only whose path
    contains the text (read from /proc/self/fd and fdinfo). */
int openForReading (const juce::String& pathPart)
{
    int count = 0;
    for (const auto& entry : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const auto target = entry.getLinkedTarget().getFullPathName();
        if (! target.contains (pathPart))
            continue;
        const auto info = juce::File ("/proc/self/fdinfo/" + entry.getFileName()).loadFileAsString();
        // "flags:" is followed by the open flags in octal.
        const auto flags = info.fromFirstOccurrenceOf ("flags:", false, false).trimStart().upToFirstOccurrenceOf ("\n", false, false);
        // O_RDONLY is zero and can't be tested as a bit, so the access mode is masked out and
        // compared. Flags of 0100000 count, while 0100002 leaves 2, read and write, and does not.
        // The mask also keeps out a cache file that is still being written.
        if ((std::strtol (flags.toRawUTF8(), nullptr, 8) & O_ACCMODE) == O_RDONLY)
            ++count;
    }
    return count;
}
} // namespace

// The audio thread holds the audio lock for every block it plays, so a load
// opens the sound's files first and takes the lock only to swap the chain:
// with the lock held elsewhere, the preview copy is already open for
// reading when the load waits for it.
TEST_F (Wiring, ALoadOpensItsFilesBeforeItTakesTheAudioLock)
{
    const auto sound = soundOf (makeWav (folder.getChildFile ("locked.wav")), "locked");
    // The load clears the previous sound at once (under the lock); the copy
    // into the preview cache then runs on the loader's thread, and its end
    // waits in the message queue while no message is handled here.
    controller->services().soundLoader().loadFile (sound, true);
    juce::Thread::sleep (1000);

    std::atomic<bool> locked { false };
    std::atomic<int> openUnderTheLock { 0 };
    std::thread holder ([&] {
        // The lock is held from another thread because it is re-entrant: held by this thread, it
        // would not make a load on the same thread wait.
        const juce::ScopedLock lock (controller->getAudioLock());
        locked = true;
        const auto end = juce::Time::getMillisecondCounter() + 2000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // Keeps the highest count seen while the lock is held, sampled about every 5 ms for
            // two seconds, so files that are open for only part of that time still count.
            openUnderTheLock = juce::jmax (openUnderTheLock.load(), openForReading ("FileCache"));
            juce::Thread::sleep (5);
        }
    });
    // No message may be handled before the lock is really held, or the load could finish without
    // ever having to wait for it.
    while (! locked)
        juce::Thread::sleep (1);
    pumpUntil ([this] { return controller->hasReadyClip() && ! controller->audition().isLoadPending(); }, 15000);
    // The highest count is final only once the thread has ended. The count after the load, read
    // below, is the number of files that had to be open already under the lock.
    holder.join();
    EXPECT_TRUE (controller->hasReadyClip());
    pumpUntil ([] { return false; }, 500);
    EXPECT_GE (openUnderTheLock.load(), openForReading ("FileCache")) << "the files were opened only once the lock was free";
}

// The meter's held levels fall when the next sound is loaded: the meter is
// not painted here, so only the load can let them fall.
TEST_F (Wiring, ALoadLetsTheMetersHeldLevelsFall)
{
    auto& source = controller->getLevelMeterSource();
    source.setNumChannels (2);
    juce::AudioBuffer<float> block (2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 256);
    source.measureBlock (block);
    const float held = source.getMaxLevel (0);
    ASSERT_GT (held, 0.4f);
    // Waits until the hold time is over. The exact comparison that follows then shows that time
    // alone does not lower the level, so a fall after the load is the load's doing.
    juce::Thread::sleep ((int) FFAU::LevelMeterSource::holdMs + 50);
    EXPECT_EQ (source.getMaxLevel (0), held) << "nothing but the load lets the levels fall";
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (makeWav (folder.getChildFile ("decay.wav")), "decay")));
    EXPECT_LT (source.getMaxLevel (0), held) << "the previous sound's levels still stand";
}

TEST_F (Wiring, ALoadLogsPreviewedSoundAndItsCoverArtReachesTheInspectorOnlyForItsOwnSound)
{
    const auto jpeg = jpegBytes (juce::Colours::red);
    const auto tagged = soundOf (makeWav (folder.getChildFile ("tagged.wav"), id3WithPicture (jpeg)), "tagged");
    const auto plain = soundOf (makeWav (folder.getChildFile ("plain.wav")), "plain");
    auto& inspector = controller->view().metaDataComponent();

    // The loader clears the inspector when a load begins; the selection
    // shows its records afterwards.
    ASSERT_NO_FATAL_FAILURE (loadAndWait (tagged));
    inspector.showSounds ({ tagged });
    pumpUntil ([&] { return inspector.artworkImage.isValid(); }, 10000);
    EXPECT_EQ (inspector.artworkPath, controller->getTempArtworkFile().getFullPathName());
    EXPECT_TRUE (inspector.artworkImage.isValid());
    EXPECT_EQ (contentOf (controller->getTempArtworkFile()), jpeg);

    // The next sound has no picture: the inspector lets the first one go.
    ASSERT_NO_FATAL_FAILURE (loadAndWait (plain));
    inspector.showSounds ({ plain });
    // Waits for the second sound's own job and then handles what it may have posted. Otherwise the
    // empty inspector could just mean that the picture had not arrived yet.
    pumpUntil ([this] { return controller->getArtwork().isDone(); }, 10000);
    pump (200);
    EXPECT_TRUE (inspector.artworkPath.isEmpty());
    EXPECT_FALSE (inspector.artworkImage.isValid());

    // Exactly one event for each load: showing the records in the inspector and fetching the
    // artwork must log nothing.
    ASSERT_EQ (events.size(), 2u);
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].name, "Previewed Sound");
        EXPECT_EQ (events[i].properties["filename"], i == 0 ? "tagged.wav" : "plain.wav");
    }
}

TEST_F (Wiring, ASendStopsPlaybackLogsSpottedSoundAndCountsThePopularity)
{
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (makeWav (folder.getChildFile ("send.wav")), "send")));
    controller->view().transportComponent().play();
    // The load has already logged its "Previewed Sound", which would upset the count of one below.
    events.clear();

    controller->sendFlow().willStartExport ("Reaper");
    EXPECT_FALSE (controller->services().audio().transport->isPlaying());
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].name, "Spotted Sound");
    EXPECT_EQ (events[0].properties["filename"], "send.wav");
    EXPECT_EQ (events[0].properties["destination"], "reaper");
    // The destination comes after the sound's common properties, so its index must be the last
    // one. Its value is the given name in lower case, "Reaper" becoming "reaper".
    EXPECT_EQ (events[0].properties.getAllKeys().indexOf ("destination"), events[0].properties.size() - 1);

    // The count is read from the loader's current sound both times, not from the sound the test
    // built, because that is where the increase is expected.
    const auto before = (juce::int64) controller->services().soundLoader().getCurrentSound().getProperty (metadata::popularityLocal);
    controller->sendFlow().soundWillBeExported (false);
    EXPECT_EQ ((juce::int64) controller->services().soundLoader().getCurrentSound().getProperty (metadata::popularityLocal), before + 1);
}

TEST_F (Wiring, RemapOpensThePreferencesOnTheRemappingPageWithTheLoadedSoundsFolder)
{
    // The remapper is one instance for the whole process, so mappings left by other tests are
    // cleared first. They could shift the row checked below.
    Remapper::getInstance()->saveMapToSettings ({});
    const auto earlier = Remapper::getInstance()->getMap(); // a copy: the loop reads its keys
    for (const auto& source : earlier.getAllKeys())
        Remapper::getInstance()->removeMap (source);
    controller->getOptionsComponent() = std::make_unique<OptionsComponent> (*controller->getPreferencesWiring(), devices, nullptr);

    const auto wav = makeWav (folder.getChildFile ("remap/a.wav"));
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (wav, "remap")));
    ASSERT_TRUE (controller->perform (CommandIds::remap));

    auto& options = *controller->getOptionsComponent();
    ASSERT_NE (options.getWindow(), nullptr);
    EXPECT_TRUE (options.getWindow()->isVisible());
    EXPECT_EQ (options.tabs.getCurrentTabIndex(), (int) OptionsComponent::remapperTab);
    const auto folderPath = wav.getParentDirectory().getFullPathName() + "/";
    // The command adds the loaded sound's folder mapped to itself, as an entry for the user to
    // edit. The key ends in a slash: for remap/a.wav it is the path up to and including "remap/".
    EXPECT_EQ (Remapper::getInstance()->getMap()[folderPath], folderPath);
    EXPECT_EQ (options.getRemapperPage().editedRow, Remapper::getInstance()->getMap().getAllKeys().indexOf (folderPath));
    // Needed beside the comparison above: indexOf gives -1 for a missing key, and an edited row of
    // -1 would then match it.
    EXPECT_GE (options.getRemapperPage().editedRow, 0);
    // The preferences go while the wiring and the device manager they were built with are still
    // there.
    controller->getOptionsComponent().reset();
}

TEST_F (Wiring, TheWaveformsRelinkAndRemapButtonsRunTheControllersCommands)
{
    RecordingChooser chooser;
    controller->getMaintenance()->chooser.answering = &chooser;
    controller->getOptionsComponent() = std::make_unique<OptionsComponent> (*controller->getPreferencesWiring(), devices, nullptr);

    // A local sound whose file has gone: the panel offers RELINK and REMAP.
    const auto gone = folder.getChildFile ("buttons/gone.wav");
    auto& view = *controller->getWaveformComponent();
    controller->services().soundLoader().loadFile (soundOf (gone, "gone"), true);
    // A missing file never gives a ready clip, so loadAndWait can't be used here. The offline flag
    // marks the end of this load.
    pumpUntil ([&view] { return view.fileOffline; }, 10000);
    ASSERT_TRUE (view.fileOffline);
    EXPECT_TRUE (view.relinkButton.isVisible());
    EXPECT_TRUE (view.remapButton.isVisible());

    // The handler is called directly instead of through triggerClick, so the request is there on
    // return and no message needs to be handled first.
    view.buttonClicked (&view.relinkButton);
    ASSERT_EQ (chooser.requests.size(), 1u) << "RELINK asks for the folder to relink from";
    EXPECT_EQ (chooser.requests[0].title, "Select directory to Relink selected file(s)...");
    EXPECT_EQ (chooser.requests[0].start.getFullPathName(), gone.getFullPathName()) << "starting where the sound was";

    view.buttonClicked (&view.remapButton);
    auto& options = *controller->getOptionsComponent();
    ASSERT_NE (options.getWindow(), nullptr);
    EXPECT_TRUE (options.getWindow()->isVisible());
    EXPECT_EQ (options.tabs.getCurrentTabIndex(), (int) OptionsComponent::remapperTab);
    controller->getOptionsComponent().reset();
}

TEST_F (Wiring, TheCollectionsPanelsCsvExportReachesTheControllersExport)
{
    RecordingChooser chooser;
    controller->getMaintenance()->chooser.answering = &chooser;

    ASSERT_NE (controller->view().collectionsComponent().customizer, nullptr);
    auto* owner = controller->view().collectionsComponent().customizer->owner;
    ASSERT_EQ (owner, static_cast<CollectionsPanelOwner*> (controller.get()));
    owner->performExportToCSV ({ "c1", "c2" }, "Birds", 1);
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Export...");
    EXPECT_EQ (owner->getWelcomeBroadcaster(), controller->getWelcomeBroadcaster());
}

TEST_F (Wiring, AFileDragOpensTheImportPanelAndItsCancelClosesItAndResumesSync)
{
    auto& panel = controller->view().importComponent();
    auto& handler = controller->getImportFileDragHandler();
    // A point far outside the window makes the drag's exit count as having left it. The next test
    // uses the window's centre for the opposite case.
    handler.mousePosition = [] { return juce::Point<int> (-5000, -5000); };
    ASSERT_FALSE (panel.isVisible());

    controller->fileDragEnter ({ "/tmp/a.wav" }, 10, 10);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (controller->view().importButton().getToggleState());
    controller->fileDragExit ({});
    EXPECT_FALSE (panel.isVisible()) << "a drag that left the window takes the panel it opened";

    controller->setImportPanelVisible (true);
    // Panel and pause are set by hand to stand for an import under way. Cancelling must undo both,
    // or the collections would stay unsynced after the panel has closed.
    controller->services().collectionCache().pauseSyncing (true);
    panel.importCanceledCallback();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (controller->view().importButton().getToggleState());
    EXPECT_FALSE (controller->services().collectionCache().isSyncPaused());

    // Our own clip dragged out of the Send bar is no import.
    EXPECT_TRUE (controller->isInterestedInFileDrag ({ "/tmp/a.wav" }));
    // The flag is set by hand, since no real drag runs here, and the same path that was accepted a
    // line earlier must now be refused.
    controller->view().exportComponent().dragContent.dragInProgress = true;
    EXPECT_FALSE (controller->isInterestedInFileDrag ({ "/tmp/a.wav" }));
    controller->view().exportComponent().dragContent.dragInProgress = false;
}

TEST_F (Wiring, AnImportPanelThatADragOpenedAndTheUserClosedOpensAgainForTheNextDrag)
{
    auto& panel = controller->view().importComponent();
    auto& handler = controller->getImportFileDragHandler();
    // The drag leaves over the window: the panel it opened stays.
    handler.mousePosition = [this] { return controller->getScreenBounds().getCentre(); };

    const std::pair<const char*, std::function<void()>> closers[] = {
        { "the Import button", [this] { controller->view().importButton().triggerClick(); } },
        { "Show Import Panel", [this] { controller->perform (CommandIds::showImportPanel); } },
    };
    for (const auto& [name, close] : closers)
    {
        SCOPED_TRACE (name);
        controller->fileDragEnter ({ "/tmp/a.wav" }, 10, 10);
        controller->fileDragExit ({});
        ASSERT_TRUE (panel.isVisible());

        close();
        pump (50);
        ASSERT_FALSE (panel.isVisible());

        // The handler opened the panel for the first drag but did not close it itself. If it went
        // on believing that its panel was open, this drag would show nothing.
        controller->fileDragEnter ({ "/tmp/b.wav" }, 10, 10);
        EXPECT_TRUE (panel.isVisible()) << "the next drag over the window opens the panel again";
        EXPECT_TRUE (controller->view().importButton().getToggleState());
        // Each round has to start with the panel closed, or the second closer would be tested on a
        // panel left over from the first.
        controller->setImportPanelVisible (false);
    }
}

TEST_F (Wiring, TheSearchFieldRunsItsTextAndWaitsForACatalogue)
{
    controller->updateUI();
    EXPECT_FALSE (controller->view().searchField().isEnabled()) << "nothing to search before the catalogue is loaded";

    // A known name that is also the current one is enough for updateUI to enable the field. No
    // catalogue is opened in this test.
    MarlDatabaseTestAccess::databaseNames (controller->services().database()) = { "harkwell" };
    controller->services().database().setCurrentDatabaseName ("harkwell");
    controller->updateUI();
    EXPECT_TRUE (controller->view().searchField().isEnabled());

    // The state is set before the text is entered and run, so that the search meets a database
    // that counts as loaded.
    MarlDatabaseTestAccess::initState (controller->services().database()) = MarlDatabase::initStateCompleted;
    controller->view().searchField().searchBox.setText ("door slam", true);
    controller->getSearchFieldWiring()->returnPressed();
    pump (100);
    // The text is split at the space: "door slam" gives two terms, which shows that it reached the
    // query.
    ASSERT_EQ (controller->services().searchManager().query.terms.size(), 2u);
    EXPECT_TRUE (controller->view().clearSearchButton().isEnabled());
}

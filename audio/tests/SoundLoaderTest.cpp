/*
 * Drives the sound loader through local copies, cache hits and a preview from a local HTTP server,
 * and checks the exact order of its events and the bytes of the file it hands out. Listeners
 * record the callbacks as strings or numbers, while the tests run the message loop in short slices
 * until an awaited event is there. A check made right after loadFile, before the loop runs again,
 * tells a cache hit from a copy. The log keeps growing until it is cleared, so a test clears it
 * before it looks for the events of a further load.
 */
#include "DatabaseFieldNames.h"
#include "LocalHttpServer.h"
#include "MarlSoundLoader.h"
#include "TempFolder.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace
{
// Turns callbacks into strings, so that a whole load can be compared with one joined line. Only
// the fractions 0.5 and 1.0 become events, as the number of other steps depends on timing and
// would make the line differ from run to run.
struct EventLog : MarlSoundLoaderListener
{
    void soundLoadingHasStarted (MarlBroadcaster*) override { events.add ("started"); }
    void soundLoaderProgress (MarlBroadcaster*, double p) override
    {
        if (p == 0.5 || p == 1.0)
            events.add ("progress " + juce::String (p, 1));
        else
            progressCount++;
    }
    void soundHasLoadedEnough (MarlBroadcaster*) override { events.add ("enough"); }
    void soundLoaderFinished (MarlBroadcaster*, CompletionStatus s) override { events.add ("finished " + juce::String ((int) s)); }
    void soundHasBeenCleared (MarlBroadcaster*) override { events.add ("cleared"); }

    juce::StringArray events;
    int progressCount = 0;
};

// The metadata are fixed and not read from the file: 1.0 s at 48000 Hz stands for 48000 samples,
// even when the file written holds 4800. A test that compares the expected length needs a file
// that fits.
MarlSound localSound (const juce::File& file, const juce::String& id)
{
    MarlSound s;
    s.setProperty (metadata::uuid, id);
    s.setProperty (metadata::filePath, file.getFullPathName());
    s.setProperty (metadata::durationSeconds, 1.0);
    s.setProperty (metadata::sampleRate, 48000.0);
    s.setProperty (metadata::channelNumber, "2");
    return s;
}

// Checks the condition before the first slice, so one that already holds returns without
// dispatching a message. The condition is evaluated again at the end, so a change during the last
// slice still counts as success. Call it on the message thread, which JUCE requires for running
// the dispatch loop.
bool pumpUntil (const std::function<bool()>& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

// The member order matters: the destructor body detaches the log, then the loader goes before the
// folder, so the folder is deleted only once the loader is done with the files in it.
struct LoaderFixture
{
    LoaderFixture() { loader.addMarlListener (&log); }
    ~LoaderFixture() { loader.removeMarlListener (&log); }

    // Searches the whole log for the exact string. An event left from an earlier load satisfies
    // the wait at once, so clear the log before loading again.
    bool waitFor (const juce::String& event, int ms = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! log.events.contains (event) && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return log.events.contains (event);
    }

    audiotest::TempFolder folder;
    MarlSoundLoader loader;
    EventLog log;
};
} // namespace

// Listens with a second listener that keeps every fraction, as the event log drops those between
// 0.5 and 1.0 and cannot show how many came or in what order.
TEST (MarlSoundLoader, AFastCopyPostsFewProgressStepsInOrderEndingAtOne)
{
    // 20 MB copied in 32 KB chunks: 640 chunks, but progress steps only every
    // few milliseconds, each fraction no smaller than the one before, the
    // loaded-enough step after the progress that made it, and 1.0 last.
    struct Fractions : MarlSoundLoaderListener
    {
        void soundLoaderProgress (MarlBroadcaster*, double p) override { seen.push_back (p); }
        // Keeps the number of fractions seen so far, so the one just before this event is at
        // enoughAfter - 1. Zero means that no progress came first.
        void soundHasLoadedEnough (MarlBroadcaster*) override { enoughAfter = seen.size(); }
        std::vector<double> seen;
        size_t enoughAfter = 0;
    } fractions;

    // Declared after fractions, so when a failed ASSERT returns early the loader goes before the
    // listener it still points to.
    LoaderFixture fx;
    fx.loader.addMarlListener (&fractions);
    auto file = fx.folder.getChildFile ("Long.wav");
    audiotest::writeCodedWav (file, 2, 2'600'000, 48000.0); // 32-bit stereo, about 20 MB
    // Integer division: 20.8 MB in 32 KB chunks gives 634, so the limit below is 158 progress
    // steps.
    const auto chunks = (int) (file.getSize() / URLSoundLoader::chunkSize);

    fx.loader.loadFile (localSound (file, "long"), false);
    ASSERT_TRUE (fx.waitFor ("finished 0", 20000));
    fx.loader.removeMarlListener (&fractions);

    ASSERT_FALSE (fractions.seen.empty());
    EXPECT_LT ((int) fractions.seen.size(), chunks / 4) << chunks << " chunks";
    EXPECT_TRUE (std::is_sorted (fractions.seen.begin(), fractions.seen.end()));
    EXPECT_EQ (fractions.seen.back(), 1.0);
    // Must hold before the next line, where an enoughAfter of 0 would wrap round to a huge index.
    ASSERT_GE (fractions.enoughAfter, 1u);
    EXPECT_GT (fractions.seen[fractions.enoughAfter - 1], fx.loader.loadedEnoughFraction);
    EXPECT_EQ (fx.log.events.joinIntoString (","), "cleared,started,enough,progress 1.0,finished 0");
}

// Follows one sound through its life in the loader: copied on the first load, served from the copy
// on the second, then cleared. The cached path from the first load is the reference for the
// second.
TEST (MarlSoundLoader, CopiesIntoThePreviewCacheThenServesTheCopyAtOnce)
{
    LoaderFixture fx;
    auto file = fx.folder.getChildFile ("Door.wav");
    audiotest::writeCodedWav (file, 2, 48000, 48000.0);

    fx.loader.loadFile (localSound (file, "id-1"), false);
    ASSERT_TRUE (fx.waitFor ("finished 0"));
    EXPECT_EQ (fx.log.events.joinIntoString (","), "cleared,started,enough,progress 1.0,finished 0");
    ASSERT_NE (fx.loader.getClip(), nullptr);
    EXPECT_TRUE (fx.loader.getClip()->isValid());
    const juce::File cached (fx.loader.getCurrentPath());
    EXPECT_TRUE (cached.isAChildOf (fx.loader.getPreviewCache().getCacheFolder()));
    EXPECT_TRUE (cached.getFileName().endsWith ("_Door.wav"));
    // The current sound and the saved state both name the copy from now on, no longer the source
    // file that was passed in.
    EXPECT_EQ (fx.loader.getCurrentSound().getProperty (metadata::filePath).toString(), cached.getFullPathName());
    EXPECT_EQ (fx.loader.getState()["FilePath"].toString(), cached.getFullPathName());
    // Both the metadata (1.0 s × 48000 Hz) and the file written above give 48000.
    EXPECT_EQ (fx.loader.getExpectedLengthInSamples(), 48000);
    EXPECT_EQ (fx.loader.getCurrentSoundUUID(), "id-1");
    EXPECT_EQ (fx.loader.incrementPopularity(), 1);

    // The same sound again: served from the cache before loadFile returns.
    fx.log.events.clear();
    fx.loader.loadFile (localSound (file, "id-1"), true);
    // Compared without running the message loop, so all six events must have been delivered inside
    // loadFile. The "progress 0.5" step is absent from the copy above, and other tests take it as
    // the sign of a cache hit.
    EXPECT_EQ (fx.log.events.joinIntoString (","), "cleared,started,progress 0.5,enough,progress 1.0,finished 0");
    EXPECT_EQ (fx.loader.getCurrentPath(), cached.getFullPathName());
    EXPECT_TRUE (fx.loader.getSkipAutoplay());

    fx.loader.clearLoadedFile();
    EXPECT_TRUE (fx.loader.getCurrentSoundUUID().isEmpty());
    // With no sound loaded there is nothing to count, so the result is 0 and not 2.
    EXPECT_EQ (fx.loader.incrementPopularity(), 0);
    EXPECT_EQ (fx.loader.getClip(), nullptr);
}

TEST (MarlSoundLoader, SoundsWithTheSameFileNameInDifferentFoldersNeverShareACacheEntry)
{
    LoaderFixture fx;
    auto a = fx.folder.getChildFile ("one").getChildFile ("Take.wav");
    auto b = fx.folder.getChildFile ("two").getChildFile ("Take.wav");
    a.getParentDirectory().createDirectory();
    b.getParentDirectory().createDirectory();
    // Both files have the same name, length and format, and differ only in their samples: the
    // first starts at 0.0, the second at 3.0. A mix-up would therefore show neither in the name
    // nor in the size.
    audiotest::writeCodedWav (a, 1, 4800, 48000.0, 0);
    audiotest::writeCodedWav (b, 1, 4800, 48000.0, 3); // other content

    fx.loader.loadFile (localSound (a, "a"), false);
    ASSERT_TRUE (fx.waitFor ("finished 0"));
    const auto pathA = fx.loader.getCurrentPath();

    fx.log.events.clear();
    fx.loader.loadFile (localSound (b, "b"), false);
    // Has to come before the wait: a hit would have logged this step before loadFile returned.
    EXPECT_FALSE (fx.log.events.contains ("progress 0.5")) << "not served from A's copy";
    ASSERT_TRUE (fx.waitFor ("finished 0"));
    const auto pathB = fx.loader.getCurrentPath();
    EXPECT_NE (pathA, pathB);

    juce::MemoryBlock copyOfB, original;
    juce::File (pathB).loadFileAsData (copyOfB);
    b.loadFileAsData (original);
    // Compares byte for byte, since different paths alone would not prove that the second entry
    // holds the second file.
    EXPECT_TRUE (copyOfB == original);
}

TEST (MarlSoundLoader, NamesFromAServerBecomeLegalFileNames)
{
    // The escapes decode to a colon, a bar and a question mark, so "we:ird|name?.wav" loses three
    // characters and becomes "weirdname.wav". The query after the real question mark is dropped.
    const auto entry = MarlSoundLoader::entryNameFor (juce::URL ("http://example.invalid/p/we%3Aird%7Cname%3F.wav?sig=abc"));
    EXPECT_TRUE (entry.endsWith ("_weirdname.wav")) << entry;
    // Making the name legal a second time changes nothing, which shows that no illegal character
    // is left.
    EXPECT_EQ (entry, juce::File::createLegalFileName (entry));
    // Same host and file name, different folder: the path has to be part of what makes an entry
    // unique.
    EXPECT_NE (MarlSoundLoader::entryNameFor (juce::URL ("http://a.invalid/x/s.wav")),
               MarlSoundLoader::entryNameFor (juce::URL ("http://a.invalid/y/s.wav")));
    EXPECT_EQ (MarlSoundLoader::entryNameFor (juce::URL ("http://a.invalid/x/s.wav?t=1")),
               MarlSoundLoader::entryNameFor (juce::URL ("http://a.invalid/x/s.wav?t=2")))
        << "the query (signatures, tokens) is not part of the name";
}

namespace
{
/** A cloud preview served over HTTP that stops at half its length until
    released: a copy of it is in progress for as long as a test needs. */
struct HeldPreview
{
    // Writes the file, keeps its bytes in memory and sets up the route before the server starts.
    // The handler runs on the server's side while the test goes on, and the two share only the
    // atomics and the data, which no longer changes.
    explicit HeldPreview (const juce::File& folder)
    {
        const auto file = folder.getChildFile ("held.wav");
        audiotest::writeCodedWav (file, 2, 48000 * 4, 48000.0); // about 1.5 MB
        file.loadFileAsData (bytes);
        data.assign ((const char*) bytes.getData(), bytes.getSize());
        server.server().Get ("/held.wav", [this] (const httplib::Request&, httplib::Response& res) {
            // Counts requests and not finished transfers, so a test can tell a joined copy or a
            // cache hit (no new request) from a second fetch.
            ++requests;
            // Called again and again with the offset reached so far, sending at most 16384 bytes
            // each time. The hold takes effect at the first offset at or past the half, so up to
            // one block more than half may be out before it stops.
            res.set_content_provider (data.size(), "audio/wav", [this] (size_t offset, size_t, httplib::DataSink& sink) {
                while (held && offset >= data.size() / 2 && ! closing)
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                // Returning false makes the HTTP library abandon the response, so a held transfer
                // ends without sending the rest.
                if (closing)
                    return false;
                sink.write (data.data() + offset, std::min<size_t> (16384, data.size() - offset));
                return true;
            });
        });
        server.start();
    }

    // Set before the members are destroyed, so that a provider waiting at the half leaves its
    // loop. Otherwise the server would have to stop with a response that never ends.
    ~HeldPreview() { closing = true; }

    // The length fits the file: 4.0 s × 48000 Hz is the 192000 samples written. The id "A" is also
    // the key under which the audits look up the original bytes.
    MarlSound sound() const
    {
        MarlSound s;
        s.setProperty (metadata::uuid, "A");
        s.setProperty (metadata::filePath, "Cloud");
        s.setProperty (metadata::previewUrl, juce::String (server.url ("/held.wav")));
        s.setProperty (metadata::durationSeconds, 4.0);
        s.setProperty (metadata::sampleRate, 48000.0);
        return s;
    }

    // The same content twice: bytes is compared with files read back, data is what the server
    // sends.
    juce::MemoryBlock bytes;
    std::string data;
    // Atomic because the test changes the flags while the server's handler reads them.
    std::atomic<bool> held { true }, closing { false };
    std::atomic<int> requests { 0 };
    audiotest::LocalHttpServer server; // last: stops before the flags go
};

/** At every finish: which sound, its status, and whether the file the loader
    hands out is the whole sound. */
} // namespace

// Replaces a transfer that is held half way, then lets it run on, so that any late event of the
// old sound would land in the log of the new one.
TEST (MarlSoundLoader, ASoundReplacedDuringItsTransferIsNeverHeardFromAgain)
{
    LoaderFixture fx;
    HeldPreview preview (fx.folder.get());
    auto cloud = preview.sound();
    ASSERT_TRUE (cloud.isCloudSound());

    fx.loader.loadFile (cloud, false);
    // Arrives while the server still holds the second half, so the sound counts as loaded enough
    // well before it is whole.
    ASSERT_TRUE (fx.waitFor ("enough")) << fx.log.events.joinIntoString (",");
    EXPECT_EQ (fx.loader.getExpectedLengthInSamples(), 48000 * 4);

    auto local = fx.folder.getChildFile ("small.wav");
    audiotest::writeCodedWav (local, 1, 4800, 48000.0);
    // From here on the log may hold only events of the local sound.
    fx.log.events.clear();
    fx.loader.loadFile (localSound (local, "local"), false);
    ASSERT_TRUE (fx.waitFor ("finished 0"));
    preview.held = false; // the replaced transfer goes on to its end meanwhile
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    // The order of progress and enough differs from that of longer files: 4800 mono samples are
    // about 19 KB, less than one 32 KB chunk, so the first progress step is already 1.0.
    EXPECT_EQ (fx.log.events.joinIntoString (","), "cleared,started,progress 1.0,enough,finished 0")
        << "nothing more from the replaced transfer";
    EXPECT_EQ (fx.loader.getCurrentSoundUUID(), "local");
}

namespace
{
// Checks the file at the very moment of each finish, when a listener might start to play it, and
// not only at the end of the test. Construct it after the loader and destroy it before, since it
// keeps a reference and unregisters itself.
struct FinishAudit : MarlSoundLoaderListener
{
    explicit FinishAudit (MarlSoundLoader& l) : loader (l) { loader.addMarlListener (this); }
    ~FinishAudit() override { loader.removeMarlListener (this); }

    // False when the file cannot be read. The map's at() throws for an unknown id, so the original
    // bytes of a sound must be stored before its load can finish.
    bool isWhole() const
    {
        juce::MemoryBlock got;
        return juce::File (loader.getCurrentPath()).loadFileAsData (got) && got == originals.at (loader.getCurrentSoundUUID());
    }

    void soundHasLoadedEnough (MarlBroadcaster*) override { ++enough; }
    void soundLoaderFinished (MarlBroadcaster*, CompletionStatus s) override
    {
        // Gives entries such as "A 0 whole", which the tests compare as text: id, status number,
        // state of the file.
        finishes.add (loader.getCurrentSoundUUID() + " " + juce::String ((int) s) + (isWhole() ? " whole" : " partial"));
    }

    MarlSoundLoader& loader;
    std::map<juce::String, juce::MemoryBlock> originals;
    juce::StringArray finishes;
    // A counter and not a flag, so a test can wait for one more event after earlier ones.
    int enough = 0;
};
} // namespace

// Runs each case as a list of steps against a new loader and server, then applies the same final
// checks to all: every finish handed out a whole file, A is current and cached, and the number of
// requests fits.
TEST (MarlSoundLoader, AClickDuringACopyOfTheSameSoundNeverPlaysOrLosesAPartialFile)
{
    // Sound A's copy stops half way until released; B is a small local file.
    enum Step
    {
        loadA,
        loadB,
        waitEnough,
        waitFinished,
        clear,
        partialGone,
        release
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool lastLoadServedAtOnce;
        int requests; ///< 1: the copy was joined or served from the cache
    };
    // The request counts show what became of the first copy. In "another sound in between" loading
    // B gives up A's held copy, so the next load of A makes request 2. Loading A twice in a row
    // joins the running copy and stays at 1.
    const Case cases[] = {
        { "same sound during its copy", { loadA, waitEnough, loadA, release }, false, 1 },
        { "same sound after its copy", { release, loadA, waitFinished, loadA }, true, 1 },
        { "another sound in between", { loadA, waitEnough, loadB, loadA, release }, false, 2 },
        { "cancelled during its copy, then again", { loadA, waitEnough, clear, partialGone, loadA, release }, false, 2 },
        { "same sound three times during its copy", { loadA, waitEnough, loadA, loadA, release }, false, 1 },
        { "same sound again before its copy has begun", { loadA, loadA, release }, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoaderFixture fx;
        HeldPreview preview (fx.folder.get());
        FinishAudit audit (fx.loader);
        auto local = fx.folder.getChildFile ("B.wav");
        audiotest::writeCodedWav (local, 1, 4800, 48000.0);
        audit.originals["A"] = preview.bytes;
        local.loadFileAsData (audit.originals["B"]);
        // Works out where the copy of A will lie, so that the steps can watch the file and the
        // cache entry by name.
        const auto entryA = MarlSoundLoader::entryNameFor (MarlSoundLoader::sourceFor (preview.sound()));
        const auto fileA = fx.loader.getPreviewCache().getCacheFolder().getChildFile (entryA);

        bool servedAtOnce = false;
        for (auto step : c.steps)
        {
            const auto finishesBefore = audit.finishes.size();
            switch (step)
            {
                case loadA:
                    fx.loader.loadFile (preview.sound(), false);
                    // True only if the finish came inside loadFile, as the loop has not run since.
                    // Each load of A overwrites it, so the last one decides.
                    servedAtOnce = audit.finishes.size() > finishesBefore;
                    break;
                case loadB:
                    fx.loader.loadFile (localSound (local, "B"), false);
                    ASSERT_TRUE (fx.waitFor ("finished 0"));
                    break;
                // The bounds leave room for a run under ThreadSanitizer on a
                // busy machine, where one copy over the local server took
                // over 10 s; the waits end as soon as the event comes.
                case waitEnough:
                {
                    // The count is taken on entry, so the event must arrive while this step runs
                    // the loop.
                    const auto enough = audit.enough;
                    ASSERT_TRUE (pumpUntil ([&] { return audit.enough > enough; }, 30000));
                    break;
                }
                case waitFinished:
                    ASSERT_TRUE (pumpUntil ([&] { return audit.finishes.size() > finishesBefore; }, 30000));
                    break;
                case clear:
                    fx.loader.clearLoadedFile();
                    break;
                case partialGone:
                    // Given up while the server holds it back: the copy ends at
                    // once, its partial file and cache entry go with it.
                    EXPECT_TRUE (pumpUntil ([&] { return ! fileA.exists(); }, 3000)) << "the partial copy stays";
                    EXPECT_TRUE (pumpUntil ([&] { return ! fx.loader.getPreviewCache().contains (entryA); }, 3000));
                    break;
                case release:
                    preview.held = false;
                    break;
            }
            // Lets the wait after loading B see only B's own finish.
            fx.log.events.clear();
        }
        preview.held = false;

        EXPECT_EQ (servedAtOnce, c.lastLoadServedAtOnce) << "the last load of A as a cache hit";
        // Looks at the last finish and not at any: in the case with B in between, the list already
        // holds B's finish when the wait begins.
        ASSERT_TRUE (pumpUntil ([&] { return ! audit.finishes.isEmpty() && audit.finishes[audit.finishes.size() - 1].startsWith ("A "); }, 15000))
            << audit.finishes.joinIntoString (", ");
        // Replaced copies have long ended by now; none took the file away.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        for (const auto& f : audit.finishes)
            EXPECT_TRUE (f == "A 0 whole" || f == "B 0 whole") << audit.finishes.joinIntoString (", ");
        EXPECT_EQ (fx.loader.getCurrentSoundUUID(), "A");
        EXPECT_TRUE (audit.isWhole()) << "the file A plays from is whole and still there";
        EXPECT_TRUE (fx.loader.getPreviewCache().contains (entryA));
        EXPECT_EQ (preview.requests.load(), c.requests);
    }
}

TEST (MarlSoundLoader, APartialCopyLeftByACrashIsNotPlayedButFetchedAgain)
{
    // What a crash half way through a copy leaves in the preview cache is
    // taken from a real copy held at half its length; a clean end then
    // empties the cache, and the snapshot is put back for the next start.
    audiotest::TempFolder folder;
    // The folder above is separate from the fixture's, because the server's file and the snapshot
    // are needed by two loaders in turn.
    HeldPreview preview (folder.get());
    const auto entryA = MarlSoundLoader::entryNameFor (MarlSoundLoader::sourceFor (preview.sound()));
    const auto crashed = folder.getChildFile ("crashed");
    juce::File cacheFolder, fileA;
    {
        MarlSoundLoader first;
        cacheFolder = first.getPreviewCache().getCacheFolder();
        fileA = cacheFolder.getChildFile (entryA);
        first.loadFile (preview.sound(), false);
        // A quarter is a mark the copy can reach while held, since the server stops only at about
        // half.
        ASSERT_TRUE (pumpUntil ([&] { return fileA.getSize() > (juce::int64) preview.bytes.getSize() / 4; }, 10000));
        // A copy fails when the file grows while it is read: tried again.
        ASSERT_TRUE (pumpUntil ([&] { return cacheFolder.copyDirectoryTo (crashed); }, 5000));
    }
    ASSERT_FALSE (fileA.exists());
    // Must come after the first loader is gone, which empties the folder, and before the next one
    // is created, which then finds the remains as after a crash.
    ASSERT_TRUE (crashed.copyDirectoryTo (cacheFolder));
    ASSERT_TRUE (fileA.existsAsFile());
    // Makes sure the snapshot really is partial, as a whole file would prove nothing.
    ASSERT_LT (fileA.getSize(), (juce::int64) preview.bytes.getSize());
    preview.held = false;

    LoaderFixture fx;
    FinishAudit audit (fx.loader);
    audit.originals["A"] = preview.bytes;
    // The new loader must not list the remains as an entry, although the file is there under the
    // right name.
    EXPECT_FALSE (fx.loader.getPreviewCache().contains (entryA));
    fx.loader.loadFile (preview.sound(), false);
    EXPECT_FALSE (fx.log.events.contains ("progress 0.5")) << "served from the cache";
    ASSERT_TRUE (fx.waitFor ("finished 0", 15000)) << fx.log.events.joinIntoString (",");
    EXPECT_EQ (audit.finishes.joinIntoString (", "), "A 0 whole");
    // One request from the first loader, one from the second.
    EXPECT_EQ (preview.requests.load(), 2) << "fetched again";
    EXPECT_TRUE (fx.loader.getPreviewCache().contains (entryA));
    EXPECT_FALSE (MarlFileCache::getIncompleteMark (fileA).exists());
}

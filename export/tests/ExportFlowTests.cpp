// Whole exports through the engine: the loader holds a sox-made sound, the
// real exporter renders, the listeners and the files are checked.

#include "ExportTestSupport.h"

#include "AudioConstants.h"
#include "DatabaseFieldNames.h"
#include "Options.h"
#include "ProToolsEvent.h"
#include "ProToolsLink.h"
#include "RunningApplications.h"
#include "URLSoundLoader.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace exporttest;

namespace
{
// Change messages are normally delivered through the message loop, and several sent before a
// delivery arrive as one. The count is therefore read after pumping.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Sets the selection in seconds straight on the clip's state, with no undo manager. Start and end
// are two separate changes, so listeners see the new start with the old end for a moment.
void select (MarlSoundLoader& loader, double start, double end)
{
    loader.getClip()->state.setProperty (ids::clip::selectionStart, start, nullptr);
    loader.getClip()->state.setProperty (ids::clip::selectionEnd, end, nullptr);
}

/** fake-protools running as Pro Tools. Its socket file proves nothing: a
    killed peer leaves its file behind, and a new peer may get a dead one's
    process id, so the file can be there before the peer has bound it. The
    peer is ready once it answers a request. Its file is removed once the
    peer has been stopped. */
struct ProToolsPeer
{
    ProToolsPeer (const juce::File& folder, const juce::StringArray& args)
        : peer (std::make_unique<Peer> (folder, "com.avid.ProTools", args, juce::File (HARKWELL_FAKE_PROTOOLS)))
    {
        const auto apps = RunningApplications::withIdentifier ("com.avid.ProTools");
        // Looked up once and kept, because the destructor needs the id after the process has gone.
        // It stays 0 when no such process is found, and waiting then fails at once.
        pid = apps.isEmpty() ? 0 : apps.getFirst().pid;
    }

    ~ProToolsPeer()
    {
        // The process is stopped before its socket file is removed, so the file never disappears
        // under a peer that is still serving.
        peer.reset();
        // unlink: juce::File::deleteFile takes a socket for a folder.
        if (pid > 0)
            ::unlink (ProToolsLink::socketFor (pid).getFullPathName().toRawUTF8());
    }

    /** Waits until the peer answers (any reply, trusted or not). */
    bool waitUntilListening (int ms = 15000) const
    {
        // Each probe may take up to 500 ms and is repeated until the time is up. Any value counts,
        // so a peer that refuses for want of permission is ready too.
        return pid > 0 && pumpUntil ([this] { return ProToolsLink::request (pid, "wins", {}, 500).has_value(); }, ms);
    }

    std::unique_ptr<Peer> peer;
    int pid = 0;
};
} // namespace

// Without a sound the attempt ends before the "will" event, and no location is recorded. The pump
// gives an event sent later the chance to show up.
TEST (ExportFlow, NothingHappensWithoutALoadedSound)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::Folder);
    fx.engine->startExport();
    pump (100);
    EXPECT_TRUE (fx.recorder.events.isEmpty());
    EXPECT_EQ (fx.engine->getCurrentLocation(), "");
}

// Sends one sound three times. The first gives "door slam.wav", the second finds that name taken
// and gives "door slam(2).wav", and the third has another extension, so its name is free and needs
// no number.
TEST (ExportFlow, FolderExportsNumberTheirFilesAndShowThem)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::Folder);
    const auto source = makeSource (fx.folder.getChildFile ("src/take.aiff"), 2.0, 2, 44100, 24);
    // The exported file takes its name from the one given here, not from "take.aiff". The rate,
    // channels and bit depth checked below are those of the source.
    fx.load (localSound (source, "door slam.wav"));

    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,started,render,completed");
    // Folder watching is paused from the start to the end of the render.
    EXPECT_EQ (fx.recorder.eventsWhilePaused(), "will Folder on Disk,started,render");
    EXPECT_TRUE (fx.watching());
    const auto first = fx.exports.getChildFile ("door slam.wav");
    EXPECT_EQ (fx.recorder.completedFiles, juce::StringArray (first.getFullPathName()));
    EXPECT_EQ (soxi (first, "-r"), "44100");
    EXPECT_EQ (soxi (first, "-c"), "2");
    EXPECT_EQ (soxi (first, "-b"), "24");
    // Stops the test if nothing was revealed, since the next line reads the first entry.
    ASSERT_EQ (fx.revealed.size(), 1);
    EXPECT_EQ (fx.revealed[0], first);
    EXPECT_FALSE (fx.recorder.progress.isEmpty());
    EXPECT_EQ (fx.recorder.progress.getLast().first, 1.0f);

    // The second send of the same sound, as AIFF now and without the reveal.
    fx.recorder.clear();
    Options::getInstance()->writeBoolOption (Options::optionFocusFolderAfterExport, false);
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_TRUE (fx.exports.getChildFile ("door slam(2).wav").existsAsFile());
    // Still the one entry of the first export, as the option for showing the file is off now.
    EXPECT_EQ (fx.revealed.size(), 1);

    // The value 3 selects FLAC, which the type that soxi reports below confirms.
    Options::getInstance()->writeIntOption (Options::optionTransferFormat, 3);
    fx.recorder.clear();
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (soxi (fx.exports.getChildFile ("door slam.flac"), "-t"), "flac");
}

// The names are decoded first and then reduced to their last part: "a%2F..%2F..%2Fb.wav" becomes
// "a/../../b.wav" and then "b.wav". A name of ".." leaves nothing and falls back to "sound", and a
// missing extension is added, so "/etc/passwd" ends as "passwd.wav".
TEST (ExportFlow, NamesFromTheServerStayInsideTheFolder)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::Folder);
    const auto source = makeSource (fx.folder.getChildFile ("src/a.wav"), 0.5, 1, 48000, 16);
    const juce::StringArray names { "../../escape.wav", "/etc/passwd", "..", "a%2F..%2F..%2Fb.wav", "noext" };
    const juce::StringArray expected { "escape.wav", "passwd.wav", "sound.wav", "b.wav", "noext.wav" };
    for (int i = 0; i < names.size(); ++i)
    {
        fx.recorder.clear();
        fx.load (localSound (source, names[i]));
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd()) << names[i];
        EXPECT_TRUE (fx.exports.getChildFile (expected[i]).existsAsFile()) << names[i];
    }
    // A name that climbed one level out of the exports folder would have left its file here.
    EXPECT_EQ (fx.exports.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Goes through four situations with one engine: Reaper not running, a complete export, an output
// file that has vanished, and a spot file that cannot be written. The recorder is cleared between
// them, so each trail starts empty.
TEST (ExportFlow, ReaperEndToEndThroughItsSpotFile)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::Reaper);
    const auto project = fx.folder.getChildFile ("My Project");
    project.createDirectory();
    // The session path comes from the fixture's spotting object, so it depends on the process and
    // the path file that are set up below.
    fx.engine->getSessionPath = [&fx] { return fx.spotting.getSessionPath(); };

    const auto source = makeSource (fx.folder.getChildFile ("src/rain.wav"), 5.0, 2, 48000, 16);
    fx.load (localSound (source, "rain.wav"));
    select (fx.loader, 1.0, 4.0);

    // Not running: "Can't find Reaper", nothing rendered.
    fx.engine->startExport();
    // Checked without waiting: a missing session is found inside startExport(), before anything is
    // rendered.
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Reaper,canceled");
    EXPECT_EQ (fx.engine->lastDialog.title, "Can't find Reaper");
    EXPECT_EQ (fx.engine->lastDialog.message, "Make sure Reaper is running with a project/session open which has been saved locally.");
    EXPECT_EQ (fx.recorder.eventsWhilePaused(), "will Reaper");
    EXPECT_TRUE (fx.watching());

    // Both the running process and the path file with the project folder are put in place here;
    // the attempt above had neither.
    Peer reaper (fx.folder.getChildFile ("bin"), "com.cockos.reaper");
    MarlSpotting::getReaperPathFile().replaceWithText (project.getFullPathName());

    // Whole file on (the default): the handles reach the file's ends.
    fx.recorder.clear();
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Reaper,started,render,completed");
    EXPECT_EQ (fx.recorder.eventsWhilePaused(), "will Reaper,started,render");
    EXPECT_TRUE (fx.watching());
    const auto exported = project.getChildFile ("rain.wav");
    ASSERT_TRUE (exported.existsAsFile());
    juce::MemoryBlock spot;
    ASSERT_TRUE (MarlSpotting::getReaperSpotFolder().getChildFile ("spot").loadFileAsData (spot));
    const auto path = exported.getFullPathName();
    // The spot file holds the path, two doubles of 8 bytes each at its end, and one further byte,
    // which makes 17 on top of the path's length.
    ASSERT_EQ (spot.getSize(), path.getNumBytesAsUTF8() + 17);
    double fractions[2];
    // Copied rather than cast, because the doubles follow a path of arbitrary length and need not
    // be aligned.
    std::memcpy (fractions, static_cast<const char*> (spot.getData()) + spot.getSize() - 16, 16);
    // The selection is stored as fractions of the exported file. The whole 5 seconds were
    // exported, so 1.0 s gives 1 / 5 = 0.2 and 4.0 s gives 4 / 5 = 0.8.
    EXPECT_NEAR (fractions[0], 0.2, 1e-9);
    EXPECT_NEAR (fractions[1], 0.8, 1e-9);
    EXPECT_EQ (fx.focused, juce::Array<int> ({ MarlSpotting::reaper }));

    // The file cannot be reopened any more: "Export failed", no completion.
    fx.recorder.clear();
    exported.deleteFile();
    // Reports the end of a render by hand while the exporter still refers to the last export. As
    // no new export starts, the failure is the one event expected.
    fx.engine->exportProgress (&fx.engine->exporter, 1.0f);
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "failed 4 12");
    EXPECT_EQ (fx.engine->lastDialog.title, "Export failed");

    // A spot that cannot be written is reported, never "complete".
    fx.recorder.clear();
    MarlSpotting::getReaperSpotFolder().deleteRecursively();
    // A plain file now has the folder's name, so no spot file can be created inside it. The render
    // itself still succeeds, and the failure comes after it.
    MarlSpotting::getReaperSpotFolder().replaceWithText ("blocked");
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Reaper,started,render,failed 4 12");
    EXPECT_TRUE (fx.watching());
    EXPECT_TRUE (fx.engine->lastDialog.message.contains ("Failed to spot the file to Reaper."));
}

TEST (ExportFlow, PremiereEndToEndThroughItsPanel)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::Premiere);
    Options::getInstance()->writeBoolOption (Options::optionWholeFileEnabled.at (ExportLocations::Premiere), false);
    // With the whole file off and no handles, exactly the selection is rendered: 1.0 s to 2.0 s of
    // the 3 second source, so a file of 1 second whose spot runs from 0 to 1.
    Options::getInstance()->writeDoubleOption (Options::optionHandleSize.at (ExportLocations::Premiere), 0.0);
    const auto project = fx.folder.getChildFile ("premiere project");
    project.createDirectory();
    const auto record = fx.folder.getChildFile ("imports.txt");
    fx.engine->getSessionPath = [&fx] { return fx.spotting.getSessionPath(); };
    Peer premiere (fx.folder.getChildFile ("bin"), "com.adobe.PremierePro",
                   { "--project", project.getFullPathName(), "--record", record.getFullPathName() }, juce::File (HARKWELL_FAKE_PREMIERE));
    // The fake Premiere creates this file once it is up. An export started earlier might find no
    // project folder.
    ASSERT_TRUE (pumpUntil ([] { return MarlSpotting::getPremierePathFile().existsAsFile(); }));

    const auto source = makeSource (fx.folder.getChildFile ("src/wind.flac"), 3.0, 1, 96000, 24);
    fx.load (localSound (source, "wind.flac"));
    select (fx.loader, 1.0, 2.0);

    // Two sends, the second into the bin only: each rendered into the
    // project's folder under its own name, each spot imported and removed.
    for (const bool binOnly : { false, true })
    {
        fx.recorder.clear();
        Options::getInstance()->writeBoolOption (Options::optionSendToBinOnly.at (ExportLocations::Premiere), binOnly);
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd());
        EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Adobe Premiere,started,render,completed");
    }
    // The import happens in another process and may come after "completed", so the record is
    // polled until it has two lines.
    ASSERT_TRUE (pumpUntil ([&] { return juce::StringArray::fromLines (record.loadFileAsString().trim()).size() == 2; }));
    const auto imports = juce::StringArray::fromLines (record.loadFileAsString().trim());
    const auto first = project.getChildFile ("wind.wav"), second = project.getChildFile ("wind(2).wav");
    EXPECT_EQ (soxi (first, "-r"), "96000");
    EXPECT_EQ (soxi (second, "-D"), "1.000000");
    // The fields are the path, the start and end in seconds, and the bin-only flag, which is 0 for
    // the first send and 1 for the second.
    EXPECT_EQ (imports[0], first.getFullPathName() + "|0.00000000|1.00000000|0");
    EXPECT_EQ (imports[1], second.getFullPathName() + "|0.00000000|1.00000000|1");
    EXPECT_TRUE (pumpUntil ([] { return MarlSpotting::getPremiereSpotFolder().getNumberOfChildFiles (juce::File::findFiles) == 0; }));
}

// The export looks at the lock file at a fixed interval, up to a set number of times. The three
// parts let the wait end in each way it can: the lock goes, the tests run out, or the user
// cancels.
TEST (ExportFlow, FileExportWaitsForARunningDownload)
{
    EngineFixture fx;
    fx.engine->lockFileTestIntervalMs = 20;
    fx.setTarget (ExportLocations::Folder);
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 0.5, 1, 48000, 16), "a.wav"));
    // Loading the sound can use the same lock file. Waiting for it to go first keeps the loader
    // from removing the lock that the test creates next.
    ASSERT_TRUE (pumpUntil ([] { return ! URLSoundLoader::getLockFile().exists(); }));

    const auto lock = URLSoundLoader::getLockFile();
    lock.create();
    fx.engine->startExport();
    // At 20 ms between tests, 200 ms span about ten of them, so the export has been held back
    // repeatedly and not just once.
    pump (200);
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,started");
    EXPECT_TRUE (fx.engine->isExportInProgress());
    lock.deleteFile();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "completed");

    // The lock never goes: the time-out after the last test.
    fx.recorder.clear();
    // Five tests at 20 ms end the wait after about 100 ms, well inside the time that waitForEnd()
    // allows.
    fx.engine->lockFileTests = 5;
    lock.create();
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "failed 4 12");
    EXPECT_TRUE (fx.engine->lastDialog.message.contains ("Timed out waiting for an existing download to finish."));
    EXPECT_TRUE (fx.watching());

    // Cancelled while waiting: told once, nothing rendered later.
    fx.recorder.clear();
    // 301 tests at 20 ms last about 6 seconds, so the time-out cannot come before the cancel. The
    // lock of the previous part still exists and holds this export back.
    fx.engine->lockFileTests = 301;
    fx.engine->startExport();
    EXPECT_FALSE (fx.watching());
    fx.engine->cancelExport();
    // Removed after the cancel on purpose: a lock test still running would now find the way free
    // and start the render within the 300 ms that follow.
    lock.deleteFile();
    pump (300);
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,started,canceled");
    EXPECT_TRUE (fx.watching());
}

TEST (ExportFlow, ALockFileLeftByAnEndedProcessDoesNotHoldTheExportBack)
{
    // What a crash during a copy leaves behind: the lock file with the id of
    // a process that no longer runs. The export starts at once.
    EngineFixture fx;
    fx.engine->lockFileTestIntervalMs = 20;
    // If the stale lock were respected, the export would fail after about 100 ms, so "completed"
    // shows that it was ignored.
    fx.engine->lockFileTests = 5;
    fx.setTarget (ExportLocations::Folder);
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 0.5, 1, 48000, 16), "a.wav"));
    ASSERT_TRUE (pumpUntil ([] { return ! URLSoundLoader::getLockFile().exists(); }));

    const pid_t ended = ::fork();
    ASSERT_GE (ended, 0);
    // The child leaves through _exit, which runs no exit handlers and flushes no buffers copied
    // from the test process.
    if (ended == 0)
        ::_exit (0);
    // Collects the child. Until then it would remain as a zombie, and its id would still count as
    // that of an existing process.
    ASSERT_EQ (::waitpid (ended, nullptr, 0), ended);

    const auto lock = URLSoundLoader::getLockFile();
    ASSERT_TRUE (lock.replaceWithText (juce::String ((int) ended)));
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "completed");
    lock.deleteFile();
}

// First a cancel with nothing to cancel, which must stay silent, then a drag that is started and
// cancelled.
TEST (ExportFlow, CancelWithNothingRunningAndTheWaveformDrag)
{
    EngineFixture fx;
    ChangeCounter changes;
    fx.engine->addChangeListener (&changes);
    fx.engine->cancelExport();
    pump (50);
    EXPECT_TRUE (fx.recorder.events.isEmpty());
    EXPECT_EQ (changes.count, 0);

    // A drag (held back by a download's lock file): one change message at
    // its start, one when it is cancelled.
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 2.0, 2, 48000, 16), "a.wav"));
    ASSERT_TRUE (pumpUntil ([] { return ! URLSoundLoader::getLockFile().exists(); }));
    // Keeps the drag in its waiting state, so the cancel is certain to come before any rendering.
    URLSoundLoader::getLockFile().create();
    fx.engine->startExport (ExportLocations::FromWaveform, fx.engine->exportQuality (ExportLocations::DragNDrop), true);
    pump (20);
    // Read after a short pump, because the change message is delivered through the message loop.
    EXPECT_EQ (changes.count, 1);
    fx.engine->cancelExport();
    pump (300);
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (fx.engine->getCurrentLocation(), "");
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Waveform,started,canceled");
    URLSoundLoader::getLockFile().deleteFile();
    // The counter is declared after the fixture and so destroyed before it. Without this the
    // engine would keep a pointer to a dead listener.
    fx.engine->removeChangeListener (&changes);
}

// Calls the progress callback directly with values below and inside the range. A local sound
// passes the clamped value on; a cloud sound has spent its first 80 % on the download, so its
// render covers 0.8 to 1.0.
TEST (ExportFlow, ProgressIsClampedAndScaledForCloudSounds)
{
    EngineFixture fx;
    auto& exporter = fx.engine->exporter;
    exporter.sound = MarlSound();
    for (auto p : { -0.5f, 0.5f })
        fx.engine->exportProgress (&exporter, p);
    // With a preview address and a uuid set, the same exporter's sound counts as a cloud sound
    // from here on.
    exporter.sound.setProperty (metadata::previewUrl, "https://example.com/p.mp3");
    exporter.sound.setProperty (metadata::uuid, "cloud-1");
    for (auto p : { -0.5f, 0.5f })
        fx.engine->exportProgress (&exporter, p);

    ASSERT_EQ (fx.recorder.progress.size(), 4);
    // Clamping turns -0.5 into 0, which gives 0.0 for the local and 0.8 for the cloud sound. The
    // value 0.5 stays 0.5 or becomes 0.8 + 0.5 * 0.2 = 0.9, written out in floats to match the
    // rounding of the engine.
    const float expected[] = { 0.0f, 0.5f, 0.8f, 0.8f + 0.5f * (1.0f - 0.8f) };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (fx.recorder.progress[i].first, expected[i]);
        EXPECT_EQ (fx.recorder.progress[i].second, 1.0f);
    }
    EXPECT_TRUE (fx.recorder.events.isEmpty());

    // A null exporter is reported as an export failure with code 12 instead of being dereferenced.
    fx.engine->exportProgress (nullptr, 0.5f);
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "failed 4 12");
    EXPECT_TRUE (fx.engine->lastDialog.message.contains ("Internal error: export progress reported for a null exporter."));
}

// Checks the text of the failure dialog and, at the same time, that the listeners may take
// themselves off the list while it is being walked.
TEST (ExportFlow, FailureReportTextsAndListenerWalk)
{
    EngineFixture fx;
    struct SelfRemover : ExportController::Listener
    {
        SelfRemover (ExportController& e, juce::StringArray& log, juce::String n) : engine (e), calls (log), name (std::move (n)) {}
        void exportFailedWithError (ExportController::ErrorType, int) override
        {
            calls.add (name);
            // Changes the list in the middle of the call that is walking it; a walk that does not
            // allow for this would skip a listener or read past the end.
            engine.removeListener (this);
        }
        ExportController& engine;
        juce::StringArray& calls;
        juce::String name;
    };
    juce::StringArray calls;
    SelfRemover a (*fx.engine, calls, "a"), b (*fx.engine, calls, "b"), c (*fx.engine, calls, "c");
    // Takes the fixture's recorder off, so the three listeners below are the ones being told.
    fx.engine->removeListener (&fx.recorder);
    fx.engine->addListener (&a);
    fx.engine->addListener (&b);
    // The second registration of b and the null pointer below must have no effect: b appears once
    // in the final list of calls.
    fx.engine->addListener (&b);
    fx.engine->addListener (nullptr);
    fx.engine->addListener (&c);

    // The detail stands on a line of its own between the fixed sentence and the code. When it is
    // empty, as in the second row, that line is left out altogether.
    const std::tuple<int, juce::String, juce::String> rows[] = {
        { 12, "Timed out.", "Your request could not be completed.\nTimed out.\nError Code: 12" },
        { 12, "", "Your request could not be completed.\nError Code: 12" },
        { -1, "Download was cancelled", "Your request could not be completed.\nDownload was cancelled\nError Code: -1" },
    };
    for (const auto& [code, detail, message] : rows)
    {
        // All three listeners are called on the first row and remove themselves, so the two later
        // rows reach none of them.
        fx.engine->exportFailedWithError (ExportController::exportFailure, code, detail);
        EXPECT_EQ (fx.engine->lastDialog.title, "Error");
        EXPECT_EQ (fx.engine->lastDialog.message, message);
        EXPECT_EQ (fx.engine->lastDialog.confirmButtonText, "Got it");
    }
    // Last registered first; each removed itself; none called twice.
    EXPECT_EQ (calls.joinIntoString (","), "c,b,a");
}

// Runs an export against a peer without permission, then one against a peer with a saved session,
// and compares the event that the second peer received byte for byte.
TEST (ExportFlow, ProToolsThroughItsPeer)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::ProTools);
    fx.spotting.proToolsEventTimeoutMs = 1500;
    const auto session = fx.folder.getChildFile ("Sessions/My Song/My Song.ptx");
    session.create();
    // The session's media folder beside the .ptx file, which is where the export is expected to
    // land.
    session.getSiblingFile ("Audio Files").createDirectory();
    fx.engine->getSessionPath = [&fx] { return fx.spotting.getSessionPath(); };
    const auto record = fx.folder.getChildFile ("events.txt");
    // The peer reports its document as a URL, so the spaces in the session's path are escaped here
    // and have to be decoded again by the lookup.
    const auto documentUrl = "file://localhost" + session.getFullPathName().replace (" ", "%20");

    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/hit.wav"), 3.0, 2, 48000, 24), "hit.wav"));
    Options::getInstance()->writeBoolOption (Options::optionWholeFileEnabled.at (ExportLocations::ProTools), false);
    Options::getInstance()->writeDoubleOption (Options::optionHandleSize.at (ExportLocations::ProTools), 0.5);
    select (fx.loader, 1.0, 2.0);

    // No permission: the instructions; dismissing them ends the attempt.
    std::function<void()> confirm, dismiss;
    // Keeps both callbacks instead of showing anything. The test answers later by calling one of
    // them, as a user would.
    fx.engine->showAccessibilityPopup = [&] (std::function<void()> c, std::function<void()> d) { confirm = c; dismiss = d; };
    {
        // The inner scope ends this peer before the next one starts. The process is looked up by
        // its identifier and the first match is taken, so two peers at once could be confused.
        ProToolsPeer untrusted (fx.folder.getChildFile ("bin"), { "--untrusted" });
        ASSERT_TRUE (untrusted.waitUntilListening()) << "fake-protools did not listen";
        fx.engine->startExport();
        // A set callback proves that the instructions were asked for inside startExport(). Until
        // one of the two is called the attempt stays open and folder watching stays paused.
        ASSERT_TRUE (dismiss != nullptr);
        EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Pro Tools");
        EXPECT_FALSE (fx.watching());
        dismiss();
        EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Pro Tools,canceled");
        EXPECT_TRUE (fx.watching());
    }

    // Running with a saved session: rendered into "Audio Files", spotted.
    ProToolsPeer proTools (fx.folder.getChildFile ("bin"),
                           { "--record", record.getFullPathName(), "--window", "none", "--window", documentUrl });
    ASSERT_TRUE (proTools.waitUntilListening()) << "fake-protools did not listen";
    bool permission = false, running = false;
    // The peer lists the window "none" ahead of the session's, and the lookup still has to arrive
    // at the session.
    EXPECT_EQ (MarlSpotting::checkForProTools (&permission, &running), session);
    EXPECT_TRUE (permission && running);

    fx.recorder.clear();
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Pro Tools,started,render,completed");
    const auto exported = session.getSiblingFile ("Audio Files").getChildFile ("hit.wav");
    EXPECT_EQ (fx.recorder.completedFiles.joinIntoString ("|"), exported.getFullPathName());
    EXPECT_EQ (soxi (exported, "-r"), "48000");
    EXPECT_EQ (soxi (exported, "-b"), "24");
    // The selection from 1.0 s to 2.0 s grows by 0.5 s on both sides to 0.5 s to 2.5 s, which is 2
    // s * 48000 = 96000 samples.
    EXPECT_EQ (soxi (exported, "-s"), "96000"); // 0.5 s handles around 1 s
    const auto events = juce::StringArray::fromLines (record.loadFileAsString().trim());
    ASSERT_EQ (events.size(), 1);
    juce::MemoryBlock sent;
    sent.loadFromHexString (events[0]);
    const auto pid = RunningApplications::withIdentifier ("com.avid.ProTools").getFirst().pid;
    // The positions are samples within the exported file. The selection starts after the handle of
    // 0.5 s, at 24000, and ends one second later, at 72000.
    const auto expected = ProToolsEvent::build (pid, exported, "hit.wav", 24000, 72000);
    EXPECT_EQ (sent, expected);
    EXPECT_EQ (fx.focused, juce::Array<int> ({ MarlSpotting::proTools }));
}

// One peer answers the event with an error and the other does not answer at all. Both have to end
// in the same failure, after the render has been done.
TEST (ExportFlow, ProToolsRefusingOrStallingIsAFailure)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::ProTools);
    // Bounds the stalling case: the engine gives up on the answer after one second, long before
    // the test's own wait runs out.
    fx.spotting.proToolsEventTimeoutMs = 1000;
    const auto session = fx.folder.getChildFile ("S/S.ptx");
    session.create();
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/hit.wav"), 1.0, 1, 48000, 16), "hit.wav"));

    for (auto result : { "-1708", "stall" })
    {
        fx.recorder.clear();
        // A new peer for each result, stopped at the end of the round. Its document URL has no
        // host part, unlike the one in the test above.
        ProToolsPeer proTools (fx.folder.getChildFile ("bin"), { "--result", result, "--window", "file://" + session.getFullPathName() });
        ASSERT_TRUE (proTools.waitUntilListening()) << "fake-protools did not listen";
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd()) << result;
        EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "failed 4 12") << result;
        EXPECT_TRUE (fx.engine->lastDialog.message.contains ("Failed to spot the file to Pro Tools.")) << result;
        // Pro Tools is brought to the front after a successful spot, so a failed one must leave
        // this list empty.
        EXPECT_TRUE (fx.focused.isEmpty());
    }
}

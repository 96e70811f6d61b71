// The Send engine against sox, clip by clip. Prints one line per figure and
// exits non-zero when a target is missed:
//   folder batch <= 1.0 x sox; engine overhead per clip (start to render
//   start, render end to completion) p95 < 20 ms; the Reaper batch <= 1.1 x
//   the folder batch.
// The cloud road (sound information, download, render) against the local
// web API stand-in is reported beside curl + sox, without a target.

#include "AudioConstants.h"
#include "DatabaseFieldNames.h"
#include "ExportController.h"
#include "HoltApiClient.h"
#include "HoltApiServer.h"
#include "HoltApiState.h"
#include "MarlAuth.h"
#include "MarlSoundLoader.h"
#include "MarlSpotting.h"
#include "Options.h"
#include "RunningApplications.h"
#include "StandInAccount.h"
#include "sound/SoundAccount.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Nearest rank on a sorted copy: the rank is p times the count, rounded up, and the index is one
// less. For 200 values, p = 0.95 gives rank 190 and index 189. p must lie above 0 and up to 1.
double percentile (std::vector<double> v, double p)
{
    // Without this, size() - 1 would wrap round. The list stays empty when no clip of a batch
    // succeeded, because failed clips add no overhead.
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min (v.size() - 1, (size_t) std::ceil (p * (double) v.size()) - 1)];
}

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
}

// Runs any command line, curl as well as sox, and blocks until it ends or two minutes have passed.
// The stream flags are 0, so the child's output is not captured. False means that it did not start
// or did not exit with 0.
bool runSox (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, 0))
        return false;
    p.waitForProcessToFinish (120000);
    return p.getExitCode() == 0;
}

// start and length are seconds in the source file, before any transposition. source is an index
// into the generated source files.
struct ClipSpec
{
    int source;
    double start, length, gainDb, semitones;
};

// Stamps the stages of a single export on the nowMs clock, so a new one is made for each clip.
// done is set on success, failure and cancellation alike, because the waiting loop watches nothing
// else; failed tells the outcomes apart.
struct Timing : ExportController::Listener, MarlAudioExportListener
{
    void soundWillBeExported (bool) override { renderStart = nowMs(); }
    void exportCompleted (juce::StringArray) override
    {
        completed = nowMs();
        done = true;
    }
    void exportFailedWithError (ExportController::ErrorType, int code) override
    {
        failed = true;
        done = true;
        failure = code;
    }
    void exportCanceled() override
    {
        failed = true;
        done = true;
    }
    void exportProgress (MarlAudioExporter*, float p) override
    {
        // Smaller progress values are ignored. Each report of 1.0 overwrites the stamp, so the
        // last one counts.
        if (p >= 1.0f)
            renderEnd = nowMs();
    }

    double renderStart = 0, renderEnd = 0, completed = 0;
    bool done = false, failed = false;
    int failure = 0;
};

// Runs the message loop in slices of 1 ms, so that asynchronous loading and export callbacks can
// arrive while main waits. There is no time limit: the condition must come true at some point. It
// must be called on the message thread.
void pumpUntil (const std::function<bool()>& condition)
{
    while (! condition())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace

// The sox pass runs first and gives the reference time, then the folder and Reaper batches share
// one engine, and the cloud road comes last with an engine of its own. Options are global, so each
// part sets what it needs before its exports start.
int main()
{
    // The UUID gives each run its own folder, so runs at the same time do not share files.
    // Everything the bench writes goes below it, and it is deleted at the end.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("export-bench-" + juce::Uuid().toString());
    root.createDirectory();
    // The environment is changed before JUCE, Options, the loader and the engines come up, so that
    // what they read from it already points into the scratch folder. Child processes inherit it
    // too.
    setenv ("HARKWELL_APPDATA_DIR", root.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("DISPLAY", ":4711", 1);
    root.getChildFile ("appdata").createDirectory();

    // The web API stand-in for the cloud road, on a free loopback port.
    holtapi::Server api ({});
    // A server that fails to start does not end the run: only the cloud road is skipped, and the
    // targets are still judged.
    const bool apiRunning = api.start();
    if (apiRunning)
        setenv ("HARKWELL_API_URL", api.baseUrl().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI gui;

    // 20 sources of mixed rate, depth and channels, 25 s each.
    const int rates[] = { 44100, 48000, 96000 };
    juce::Array<juce::File> sources;
    for (int i = 0; i < 20; ++i)
    {
        const auto file = root.getChildFile ("src").getChildFile ("source" + juce::String (i) + ".wav");
        file.getParentDirectory().createDirectory();
        // The three cycles have different periods, which mixes the formats. Source 5, for example,
        // gets rates[2] = 96000 Hz, 1 + 1 = 2 channels and, as 5 % 4 = 1, 16 bits.
        runSox ({ "sox", "-n", "-r", juce::String (rates[i % 3]), "-c", juce::String (1 + i % 2), "-b", i % 4 < 2 ? "16" : "24",
                  file.getFullPathName(), "synth", "25", "pinknoise", "vol", "0.5" });
        sources.add (file);
    }

    // The fixed seed gives the same clips in every run, so that figures can be compared. The cloud
    // regions are drawn later from this same generator, so an extra draw here would change them.
    juce::Random random (2026);
    std::vector<ClipSpec> clips;
    for (int i = 0; i < 200; ++i)
    {
        const double length = 5.0 + random.nextDouble() * 15.0;
        // Lengths run from 5 to 20 s, and the start is limited so that the clip ends within the 25
        // s source: a 20 s clip starts before second 5. Every third clip is raised by 3 semitones,
        // 67 of the 200.
        clips.push_back ({ i % 20, random.nextDouble() * (25.0 - length), length, -3.0, i % 3 == 0 ? 3.0 : 0.0 });
    }

    // sox, one process per clip.
    const auto soxOut = root.getChildFile ("sox");
    soxOut.createDirectory();
    double soxTotal = 0;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& c = clips[i];
        // Trim comes first, so the fade counts from the start of the clip. The fade's stop
        // position is the clip length, which makes the fade-out end exactly with the audio.
        juce::StringArray args { "sox", sources[c.source].getFullPathName(), soxOut.getChildFile ("clip" + juce::String ((int) i) + ".wav").getFullPathName(),
                                 "trim", juce::String (c.start, 6), juce::String (c.length, 6), "fade", "t", "0.5", juce::String (c.length, 6), "0.5",
                                 "vol", juce::String (c.gainDb) + "dB" };
        // speed changes pitch and duration together. 3 semitones give 2^(3/12) = 1.189207, so a 10
        // s clip comes out about 8.41 s long. It stands after the fade, so the fades shrink with
        // the clip.
        if (c.semitones != 0.0)
            args.addArray ({ "speed", juce::String (std::pow (2.0, c.semitones / 12.0), 6) });
        const auto t0 = nowMs();
        runSox (args);
        soxTotal += nowMs() - t0;
    }

    MarlSoundLoader loader;
    MarlSpotting spotting;
    ExportController engine (&loader, &spotting, nullptr, nullptr, nullptr);
    // The hooks are replaced by ones that return at once, so no file manager, window switch or
    // dialog takes part in the measured time.
    engine.revealFile = [] (const juce::File&) { return true; };
    engine.focusTarget = [] (int) {};
    engine.logEvent = nullptr;
    engine.presentDialog = [] (MessageDialog&, int, int) {};
    engine.getSessionPath = [&spotting] { return spotting.getSessionPath(); };
    Options::getInstance()->writeBoolOption (Options::optionFocusFolderAfterExport, false);
    // The same audio as the folder batch (no handles), so the two batches
    // differ only by the delivery.
    Options::getInstance()->writeBoolOption (Options::optionWholeFileEnabled.at (ExportLocations::Reaper), false);
    Options::getInstance()->writeDoubleOption (Options::optionHandleSize.at (ExportLocations::Reaper), 0.0);

    // Loads the source, sets the clip up like its sox counterpart and exports it to the target.
    // Only the span from startExport to done is returned; loading stays outside. A failed clip
    // still adds its time to the total, but counts in failures and gives no overhead.
    auto runClip = [&] (const juce::String& target, const ClipSpec& c, std::vector<double>& overheads, int& failures) {
        Options::getInstance()->writeStringOption (Options::optionCurrentExportTarget, target);
        double total = 0;
        {
            MarlSound s;
            s.setProperty (metadata::uuid, "bench-" + juce::String (c.source));
            s.setProperty (metadata::filename, "clip.wav");
            s.setProperty (metadata::filePath, sources[c.source].getFullPathName());
            s.setProperty (metadata::durationSeconds, 25.0);
            loader.loadFile (s, true);
            // Editing starts only when the clip is valid and the loader's lock file is gone.
            pumpUntil ([&] { return loader.getClip() != nullptr && loader.getClip()->isValid() && ! URLSoundLoader::getLockFile().exists(); });
            auto& clip = *loader.getClip();
            clip.state.setProperty (ids::clip::selectionStart, c.start, nullptr);
            // The selection end is a position, whereas sox takes a length: start 3 and length 10
            // give 13.
            clip.state.setProperty (ids::clip::selectionEnd, c.start + c.length, nullptr);
            clip.state.setProperty (ids::clip::baseGain, c.gainDb, nullptr);
            clip.state.setProperty (ids::clip::baseTransposition, c.semitones, nullptr);
            clip.getFadeInTree().setProperty (ids::fade::duration, 0.5, nullptr);
            clip.getFadeOutTree().setProperty (ids::fade::duration, 0.5, nullptr);

            Timing timing;
            engine.addListener (&timing);
            // The engine is taken off the exporter's listeners and added again, which places it
            // behind the timing in the registration order.
            engine.exporter.removeMarlListener (&engine);
            engine.exporter.addMarlListener (&timing);
            engine.exporter.addMarlListener (&engine);
            const auto t0 = nowMs();
            engine.startExport();
            pumpUntil ([&] { return timing.done; });
            total += nowMs() - t0;
            // timing is a local object, so both registrations must end before it goes out of
            // scope. The engine stays registered with the exporter for the next clip.
            engine.exporter.removeMarlListener (&timing);
            engine.removeListener (&timing);
            if (timing.failed)
                ++failures;
            else
                overheads.push_back ((timing.renderStart - t0) + (timing.completed - timing.renderEnd));
        }
        return total;
    };

    // REAPER running with a project; its spot folder drained as the extension does.
    const auto reaperExe = root.getChildFile ("bin/reaper-bench");
    reaperExe.getParentDirectory().createDirectory();
    // A copy of sleep under a name of its own gives the process list an entry that can be
    // registered as REAPER. It sleeps for an hour unless it is killed after the batches.
    juce::File ("/bin/sleep").copyFileTo (reaperExe);
    reaperExe.setExecutePermission (true);
    RunningApplications::registerExecutable ("reaper-bench", "com.cockos.reaper");
    juce::ChildProcess reaper;
    reaper.start (juce::StringArray { reaperExe.getFullPathName(), "3600" }, 0);
    const auto project = root.getChildFile ("project");
    project.createDirectory();
    MarlSpotting::getReaperPathFile().replaceWithText (project.getFullPathName());
    // Atomic because main clears it while the drain thread reads it.
    std::atomic<bool> draining { true };
    std::thread drain ([&draining] {
        while (draining)
        {
            for (const auto& f : MarlSpotting::getReaperSpotFolder().findChildFiles (juce::File::findFiles, false, "spot*"))
                f.deleteFile();
            juce::Thread::sleep (100);
        }
    });
    {
        const auto t0 = nowMs();
        for (int i = 0; i < 50; ++i)
            RunningApplications::firstWithPrefix ("com.cockos.reaper");
        std::printf ("export.bench running-applications walk: %.2f ms each (%d processes)\n", (nowMs() - t0) / 50.0,
                     juce::File ("/proc").getNumberOfChildFiles (juce::File::findDirectories, "[0-9]*"));
        const auto t1 = nowMs();
        bool permission = false;
        spotting.target = MarlSpotting::reaper;
        for (int i = 0; i < 50; ++i)
            spotting.isTargetRunning (&permission);
        std::printf ("export.bench running test: %.2f ms each\n", (nowMs() - t1) / 50.0);
    }
    // The two batches clip by clip in turns (the order swapped every clip),
    // so both meet the same load on a shared machine.
    std::vector<double> folderOverheads, reaperOverheads;
    int folderFailures = 0, reaperFailures = 0;
    double folderTotal = 0, reaperTotal = 0;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        if (i % 2 == 0)
        {
            folderTotal += runClip (ExportLocations::Folder, clips[i], folderOverheads, folderFailures);
            reaperTotal += runClip (ExportLocations::Reaper, clips[i], reaperOverheads, reaperFailures);
        }
        else
        {
            reaperTotal += runClip (ExportLocations::Reaper, clips[i], reaperOverheads, reaperFailures);
            folderTotal += runClip (ExportLocations::Folder, clips[i], folderOverheads, folderFailures);
        }
    }
    // The flag must fall before join, or the thread would never leave its loop. Joining can take
    // about one 100 ms sleep, which is in neither batch's total.
    draining = false;
    drain.join();
    reaper.kill();

    // The cloud road: 20 sends of a subscribed cloud sound at high quality
    // (sound information, download, render) against curl + sox per clip.
    double cloudTotal = 0, curlSoxTotal = 0;
    int cloudFailures = 0, cloudClips = 0;
    if (apiRunning)
    {
        const juce::String id ("lib02_8");
        standin::signInAs (api, "active");
        SoundAccount::setProvider ([] {
            SoundAccount::State state;
            // Expiry is in seconds, hence the division by 1000; 86400 * 30 places it 30 days
            // ahead. The SKU is the same string as in the sound's containedInLibraries below.
            state.subscriptionExpiration = juce::Time::currentTimeMillis() / 1000 + 86400 * 30;
            state.subscriptionSku = "sku-pro";
            return state;
        });
        MarlSound sound = standin::cloudSound (api, id);
        sound.setProperty (metadata::cost, 2);
        sound.setProperty (metadata::containedInLibraries, juce::Array<juce::var> { "sku-pro" });

        // curl + sox: the download with its token, then the same trim, fade and vol.
        const auto curlOut = root.getChildFile ("curl");
        curlOut.createDirectory();
        const auto probe = curlOut.getChildFile ("probe.wav");
        runSox ({ "curl", "-sSk", "-H", "X-Holt-Download-Token: dl-" + id, "-o", probe.getFullPathName(), api.baseUrl() + "/downloads/" + id + ".wav" });
        double length = 0;
        // The reader is null when the download is not readable audio. The length then stays 0 and
        // no cloud clips are run.
        if (std::unique_ptr<juce::AudioFormatReader> r { [&] { juce::AudioFormatManager m; m.registerBasicFormats(); return m.createReaderFor (probe); }() })
            length = (double) r->lengthInSamples / r->sampleRate;
        cloudClips = length > 0.5 ? 20 : 0;
        if (cloudClips == 0)
            std::printf ("export.bench cloud road: the stand-in's download gave %d bytes (%.2f s of audio)\n", (int) probe.getSize(), length);
        std::vector<std::pair<double, double>> regions;
        for (int i = 0; i < cloudClips; ++i)
        {
            // Needs a length above 0.45, which the 0.5 s limit ensures. For 2 s of audio, l runs
            // from 0.4 to 1.95 s, leaving room for both 0.1 s fades, and the start is drawn from
            // what remains. Both roads use these same regions.
            const double l = 0.4 + random.nextDouble() * (length - 0.45);
            regions.push_back ({ random.nextDouble() * (length - l), l });
        }
        for (int i = 0; i < cloudClips; ++i)
        {
            const auto [start, l] = regions[(size_t) i];
            const auto file = curlOut.getChildFile ("dl" + juce::String (i) + ".wav");
            const auto t0 = nowMs();
            // The file is fetched again for each clip, so the time holds a download as well as two
            // process starts.
            runSox ({ "curl", "-sSk", "-H", "X-Holt-Download-Token: dl-" + id, "-o", file.getFullPathName(), api.baseUrl() + "/downloads/" + id + ".wav" });
            runSox ({ "sox", file.getFullPathName(), curlOut.getChildFile ("clip" + juce::String (i) + ".wav").getFullPathName(), "trim", juce::String (start, 6),
                      juce::String (l, 6), "fade", "t", "0.1", juce::String (l, 6), "0.1", "vol", "-3dB" });
            curlSoxTotal += nowMs() - t0;
        }

        HoltApiClient client;
        MarlSpotting cloudSpotting;
        ExportController cloudEngine (&loader, &cloudSpotting, &client, nullptr, nullptr);
        cloudEngine.revealFile = [] (const juce::File&) { return true; };
        cloudEngine.logEvent = nullptr;
        cloudEngine.presentDialog = [] (MessageDialog&, int, int) {};
        Options::getInstance()->writeStringOption (Options::optionCurrentExportTarget, ExportLocations::Folder);
        // Set only now, after the folder batch has finished, so that batch is not affected by it.
        Options::getInstance()->writeBoolOption (Options::optionExportHighQuality.at (ExportLocations::Folder), true);
        for (int i = 0; i < cloudClips; ++i)
        {
            loader.loadFile (sound, true);
            pumpUntil ([&] { return loader.getClip() != nullptr && loader.getClip()->isValid() && ! URLSoundLoader::getLockFile().exists(); });
            auto& clip = *loader.getClip();
            clip.state.setProperty (ids::clip::selectionStart, regions[(size_t) i].first, nullptr);
            clip.state.setProperty (ids::clip::selectionEnd, regions[(size_t) i].first + regions[(size_t) i].second, nullptr);
            clip.state.setProperty (ids::clip::baseGain, -3.0, nullptr);
            clip.getFadeInTree().setProperty (ids::fade::duration, 0.1, nullptr);
            clip.getFadeOutTree().setProperty (ids::fade::duration, 0.1, nullptr);

            Timing timing;
            // The timing listens to the engine only, not to its exporter, so renderEnd stays 0
            // here and only the total time is used.
            cloudEngine.addListener (&timing);
            const auto t0 = nowMs();
            cloudEngine.startExport();
            pumpUntil ([&] { return timing.done; });
            cloudTotal += nowMs() - t0;
            cloudEngine.removeListener (&timing);
            cloudFailures += timing.failed ? 1 : 0;
        }
        SoundAccount::setProvider ({});
    }

    const double folderRatio = folderTotal / soxTotal;
    const double reaperRatio = reaperTotal / folderTotal;
    // The worse of the two batches is judged, so both must stay below the limit.
    const double p95 = std::max (percentile (folderOverheads, 0.95), percentile (reaperOverheads, 0.95));
    std::printf ("export.bench load(1 min)=%s cores=%d\n", loadAverage().toRawUTF8(), juce::SystemStats::getNumCpus());
    std::printf ("export.bench sox 200 clips: %.0f ms\n", soxTotal);
    std::printf ("export.bench folder 200 clips: %.0f ms = %.2f x sox (target <= 1.0) failures=%d\n", folderTotal, folderRatio, folderFailures);
    std::printf ("export.bench reaper 200 clips: %.0f ms = %.2f x folder (target <= 1.1) failures=%d\n", reaperTotal, reaperRatio, reaperFailures);
    std::printf ("export.bench engine overhead per clip: folder p50 %.1f ms p95 %.1f ms, reaper p50 %.1f ms p95 %.1f ms (target p95 < 20)\n",
                 percentile (folderOverheads, 0.5), percentile (folderOverheads, 0.95), percentile (reaperOverheads, 0.5), p95);

    // With no cloud clips curlSoxTotal would be 0, so the ratio is worked out only when something
    // was measured.
    if (cloudClips > 0)
        std::printf ("export.bench cloud road %d clips: %.0f ms = %.2f x curl + sox (%.0f ms; no target) failures=%d\n", cloudClips, cloudTotal,
                     cloudTotal / curlSoxTotal, curlSoxTotal, cloudFailures);
    else
        std::printf ("export.bench cloud road: not measured (the web API stand-in %s)\n", apiRunning ? "served no usable audio" : "did not start");

    root.deleteRecursively();
    // A single failed folder or Reaper clip misses the targets, however good the times are. Cloud
    // failures are printed but do not change the exit code.
    const bool met = folderRatio <= 1.0 && reaperRatio <= 1.1 && p95 < 20.0 && folderFailures == 0 && reaperFailures == 0;
    std::printf ("export.bench targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}

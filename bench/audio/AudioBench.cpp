// Exporter against sox, and load-to-first-audible-block latency. Prints one
// line per figure; exits non-zero when a target is missed.

#include "DatabaseFieldNames.h"
#include "ExportConstants.h"
#include "MarlAudio.h"
#include "MarlAudioExporter.h"
#include "MarlSoundLoader.h"
#include "Options.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double sourceSeconds = 600.0;
// The clip runs from 120 s to 180 s, well inside the 600 s source.
constexpr double clipStart = 120.0, clipLength = 60.0, fadeSeconds = 2.0;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the
// middle two: 4, 1, 3, 2 gives 2.5. An empty list gives 0.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

/** The 1, 5 and 15 minute load averages. */
juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false) + " "
           + juce::File ("/proc/loadavg").loadFileAsString().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
}

// Writes the source one second at a time, so only one block is in memory: 600 s of 48000 frames, 2
// channels and 3 bytes come to about 173 MB.
void writeSource (const juce::File& file)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = file.createOutputStream();
    // The writer takes over the stream and completes the WAV header when it is destroyed at the
    // end of this function.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, 2, 24, {}, 0));
    juce::AudioBuffer<float> block (2, 48000);
    // The fixed seed gives the same noise, and so the same source, on each run.
    juce::Random random (42);
    for (int second = 0; second < (int) sourceSeconds; ++second)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // Time counts from the start of the file and not of the block, so the sines run on
            // smoothly across blocks: second 3 with i at 24000 is 3.5 s.
            const double t = (second * rate + i) / rate;
            block.setSample (0, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + 0.05 * (random.nextFloat() - 0.5f)));
            block.setSample (1, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t) + 0.05 * (random.nextFloat() - 0.5f)));
        }
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
}

// Returns the wall time in ms, including the start of the shell and of sox, or -1 when the command
// fails.
double runSox (const juce::String& arguments)
{
    const auto start = nowMs();
    const int rc = std::system (("sox " + arguments + " 2>/dev/null").toRawUTF8());
    const auto elapsed = nowMs() - start;
    return rc == 0 ? elapsed : -1.0;
}

struct Done : MarlAudioExportListener
{
    void exportProgress (MarlAudioExporter*, float p) override { finished = finished || p >= 1.0f; }
    void exportFailed (MarlAudioExporter*, const juce::String& why) override { failure = why; }
    bool finished = false;
    // Stays empty unless the exporter reports a failure; runExport decides by that.
    juce::String failure;
};

// Exports the clip with the same edits that main gives to sox and returns the wall time in ms, or
// -1 when the export can't start or reports a failure.
double runExport (const juce::File& source, const juce::File& output, double semitones)
{
    MarlSound sound;
    sound.setProperty (metadata::filePath, source.getFullPathName());
    sound.setProperty (metadata::durationSeconds, sourceSeconds);
    sound.setProperty (metadata::channelNumber, "2");
    Clip clip (sound);
    clip.state.setProperty (ids::clip::selectionStart, clipStart, nullptr);
    clip.state.setProperty (ids::clip::selectionEnd, clipStart + clipLength, nullptr);
    clip.state.setProperty (ids::clip::baseTransposition, semitones, nullptr);
    // Matches the gain of -3 in the sox effects, as the two fades match its fade of 2 s at each
    // end.
    clip.state.setProperty (ids::clip::baseGain, -3.0, nullptr);
    clip.getFadeInTree().setProperty (ids::fade::duration, fadeSeconds, nullptr);
    clip.getFadeOutTree().setProperty (ids::fade::duration, fadeSeconds, nullptr);

    ExportSettings settings;
    // Same rate and bit depth as the source and as the sox output, so both sides do comparable
    // work.
    settings.sampleRate = 48000;
    settings.bitDepth = 24;
    settings.formatId = 1;
    settings.isSet = true;
    settings.location = ExportLocations::Folder;

    MarlAudioExporter exporter;
    Done done;
    exporter.addMarlListener (&done);
    const auto start = nowMs();
    if (exporter.exportToFile (sound, output, settings, clip, false).failed())
        return -1.0;
    // The export runs on its own thread; messages are dispatched in 1 ms slices meanwhile, so the
    // measured time can be about that much too long.
    while (exporter.isThreadRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    // Taken before the extra dispatching, which gives late listener calls 20 ms to arrive before
    // failure is read and must not count as export time.
    const auto elapsed = nowMs() - start;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    exporter.removeMarlListener (&done);
    return done.failure.isEmpty() ? elapsed : -1.0;
}

struct FirstBlock : MarlSoundLoaderListener
{
    void soundLoadingHasStarted (MarlBroadcaster*) override
    {
        // 0 means not started yet, so only the first start is kept if there are several.
        if (startedAt == 0)
            startedAt = nowMs();
    }
    void soundLoaderProgress (MarlBroadcaster*, double) override { ++progressSteps; }
    void soundHasLoadedEnough (MarlBroadcaster*) override
    {
        enough = true;
        enoughAt = nowMs();
    }
    bool enough = false;
    int progressSteps = 0;
    double startedAt = 0, enoughAt = 0;
};

/** From loadFile to the first non-silent block out of the player, in ms. */
double timeToFirstAudibleBlock (MarlSoundLoader& loader, const juce::File& file)
{
    MarlSound sound;
    sound.setProperty (metadata::filePath, file.getFullPathName());
    sound.setProperty (metadata::durationSeconds, sourceSeconds);
    sound.setProperty (metadata::sampleRate, rate);
    sound.setProperty (metadata::channelNumber, "2");

    FirstBlock listener;
    loader.addMarlListener (&listener);
    MarlAudio player;
    juce::AudioBuffer<float> block (2, 512);

    const auto start = nowMs();
    loader.loadFile (sound, false);
    // Gives up after 10 seconds; enough then stays false and the function returns -1.
    while (! listener.enough && nowMs() - start < 10000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    // Stays -1 when the load times out, the player can't open the sound, or all the blocks pulled
    // below are silent.
    double elapsed = -1.0;
    if (listener.enough && player.loadFilesIntoAudioSources (loader.getCurrentSound(), loader.getExpectedLengthInSamples()))
    {
        player.transport->prepareToPlay (512, rate);
        player.loopingSource->setLoopTimes (0.0, sourceSeconds);
        player.setChannelEnableds ({ true, true });
        player.transport->start();
        // Pulls up to 100 blocks of 512 frames, about 1.07 s of audio, as fast as they come and
        // not in real time.
        for (int i = 0; i < 100; ++i)
        {
            player.transport->getNextAudioBlock ({ &block, 0, 512 });
            // The source has noise from its first frames, so a silent block means that no audio
            // has come through yet.
            if (block.getMagnitude (0, 512) > 0.0f)
            {
                elapsed = nowMs() - start;
                break;
            }
        }
    }
    // The loader outlives this call and is used again, so it must not keep a pointer to the local
    // listener.
    loader.removeMarlListener (&listener);
    if (std::getenv ("AUDIO_BENCH_DEBUG") != nullptr)
        std::printf ("  started %.1f ms, enough %.1f ms after %d progress steps\n", listener.startedAt - start, listener.enoughAt - start, listener.progressSteps);
    return elapsed;
}
} // namespace

int main()
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("harkwell-audio-bench", "", false);
    root.getChildFile ("appdata").createDirectory();
    // Set before JUCE and the loader start, so that application data goes into the temporary
    // folder and is deleted with it at the end.
    setenv ("HARKWELL_APPDATA_DIR", root.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        // Lives in an inner scope, so JUCE has shut down before the folder is deleted.
        juce::ScopedJuceInitialiser_GUI gui;
        const auto source = root.getChildFile ("source.wav");
        std::cout << "audio.bench: writing a 10-minute 48 kHz 24-bit stereo source..." << std::endl;
        writeSource (source);

        const auto path = source.getFullPathName().quoted();
        // In the fade, t asks for linear ramps, the 2s are the lengths in and out, and the 0
        // places the fade-out at the end of the audio.
        const juce::String trimFade = "trim " + juce::String (clipStart) + " " + juce::String (clipLength) + " fade t 2 0 2 gain -3";
        // Three semitones up is 2 to the power 3/12, about 1.189207. Played at that speed, the 60
        // s clip shrinks to about 50.5 s.
        const double speed = std::pow (2.0, 3.0 / 12.0);

        struct Job
        {
            const char* name;
            double semitones;
            juce::String soxEffects;
            double target; // exporter time / sox time, at most
        };
        const Job jobs[] = {
            { "60 s clip, 2 s fades, gain", 0.0, trimFade, 0.8 },
            { "60 s clip, 2 s fades, gain, +3 semitones", 3.0, trimFade + " speed " + juce::String (speed, 6), 0.4 },
        };

        // The machine may be shared: runs alternate between the exporter and
        // sox, and the figures are medians, with the load printed beside them.
        const int runs = std::getenv ("AUDIO_BENCH_RUNS") != nullptr ? juce::jmax (1, std::atoi (std::getenv ("AUDIO_BENCH_RUNS"))) : 9;
        // A missed target sets the exit status but doesn't stop the loop, so the remaining figures
        // are still printed.
        for (const auto& job : jobs)
        {
            std::vector<double> ours, sox, ratios;
            bool failed = false;
            for (int run = 0; run < runs; ++run)
            {
                // The two run back to back, so a change in machine load tends to touch both. The
                // ratio is formed for each pair, and the median is taken over those ratios.
                const auto a = runExport (source, root.getChildFile ("ours"), job.semitones);
                const auto b = runSox (path + " -b 24 " + root.getChildFile ("sox.wav").getFullPathName().quoted() + " " + job.soxEffects);
                // One failed run fails the whole job. This needs its own flag, because two
                // failures of -1 would give a ratio of 1 and a median can hide a single bad run.
                failed = failed || a <= 0 || b <= 0;
                ours.push_back (a);
                sox.push_back (b);
                ratios.push_back (a / b);
            }
            const auto ratio = median (ratios);
            const bool ok = ! failed && ratio <= job.target;
            std::printf ("audio.bench: %-45s exporter %8.1f ms   sox %8.1f ms   ratio %.2f (median of %d paired runs; target %.1f)   load %s   %s\n",
                         job.name, median (ours), median (sox), ratio, runs, job.target, loadAverage().toRawUTF8(), ok ? "ok" : "MISSED");
            if (! ok)
                status = 1;
        }

        {
            MarlSoundLoader loader;
            // The order matters: the first call copies the file into the cache, and the second, on
            // the same loader, measures the load from there.
            const double first = timeToFirstAudibleBlock (loader, source);
            const double again = timeToFirstAudibleBlock (loader, source);
            std::printf ("audio.bench: load request to first audible block: %.1f ms (copy into the cache), %.1f ms (from the cache)   target 50 ms   %s\n",
                         first, again, first > 0 && first < 50.0 && again > 0 && again < 50.0 ? "ok" : "MISSED");
            // The lower bound rejects the -1 of a failed load, which would otherwise pass as
            // faster than 50 ms.
            if (! (first > 0 && first < 50.0 && again > 0 && again < 50.0))
                status = 1;
            loader.clearLoadedFile();
        }
    }
    root.deleteRecursively();
    return status;
}

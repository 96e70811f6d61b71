// A click on a long sound: loadFile to the first paint with a waveform and to
// the first paint after the thumbnail is complete, against the preview
// builder and a raw decode of the same file; then the same click again.
// Prints one line per figure; exits non-zero when a target is missed.

#include "ColourIds.h"
#include "DatabaseFieldNames.h"
#include "JackServer.h"
#include "MarlAudio.h"
#include "MarlSoundLoader.h"
#include "TransportComponent.h"
#include "WaveformComponent.h"
#include "WaveformPreviewBuilder.h"
#include "formats/MetadataFormats.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

namespace
{
constexpr int runs = 5;
const juce::Colour ink { 0xff00ff00 };

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().trim();
}

void pump (int ms = 1) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** Per thread of this process: name, time on a processor and time waiting
    for one (ms, from /proc). On a busy machine the wall-clock figures are
    mostly waiting; these show which thread did the work. */
struct ThreadTimes
{
    juce::String name;
    double run = 0, wait = 0;
};

std::map<juce::String, ThreadTimes> threadTimes()
{
    std::map<juce::String, ThreadTimes> out;
    for (const auto& dir : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto fields = juce::StringArray::fromTokens (dir.getChildFile ("schedstat").loadFileAsString(), " ", "");
        out[dir.getFileName()] = { dir.getChildFile ("comm").loadFileAsString().trim(), fields[0].getDoubleValue() / 1e6,
                                   fields[1].getDoubleValue() / 1e6 };
    }
    return out;
}

/** The threads that ran more than 5 ms since `before`. */
void printThreadTimes (const std::map<juce::String, ThreadTimes>& before)
{
    for (const auto& [tid, t] : threadTimes())
    {
        const auto b = before.count (tid) != 0 ? before.at (tid) : ThreadTimes {};
        if (t.run - b.run > 5)
            std::printf ("    %-16s on a processor %7.1f ms, waiting for one %7.1f ms\n", t.name.toRawUTF8(), t.run - b.run,
                         t.wait - b.wait);
    }
}

/** Raw decode: JUCE's reader in large blocks, min and max per channel. */
double rawDecode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    chunked::registerBasicFormats (formats);
    const auto before = threadTimes();
    const auto start = nowMs();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return -1.0;
    const int block = 1 << 16;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, block);
    float sink = 0.0f;
    for (juce::int64 done = 0; done < reader->lengthInSamples; done += block)
    {
        const int n = (int) juce::jmin ((juce::int64) block, reader->lengthInSamples - done);
        reader->read (&buffer, 0, n, done, true, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            sink += buffer.findMinMax (c, 0, n).getLength();
    }
    const auto elapsed = nowMs() - start;
    printThreadTimes (before);
    return sink >= 0.0f ? elapsed : elapsed + 0.0;
}

/** The audio engine's preview builder on the same file, until it hands over. */
double previewBuilder (const juce::File& file)
{
    MarlSound sound;
    sound.setProperty (metadata::filePath, file.getFullPathName());
    bool done = false;
    const auto start = nowMs();
    WaveformPreviewBuilder builder (
        { sound }, [&] (MarlSound*, int, const juce::String&, bool) { done = true; }, 600000);
    builder.start();
    while (! done && nowMs() - start < 120000)
        pump();
    return done ? nowMs() - start : -1.0;
}

/** The application's road: the loader's loadFile, the waveform panel drawing
    as the thumbnail fills, autoplay through JACK when a server is there. */
struct Click
{
    double firstWaveform = -1, complete = -1;
};

struct Player : MarlSoundLoaderListener
{
    Player (MarlSoundLoader& l, TransportComponent& t, juce::AudioSourcePlayer& p) : loader (l), transport (t), player (p) {}
    void soundHasLoadedEnough (MarlBroadcaster*) override
    {
        // What the controller does: open the chain over the cached file and play.
        player.setSource (nullptr);
        audio = std::make_unique<MarlAudio>();
        if (! audio->loadFiles ({ juce::File (loader.getCurrentPath()) }, loader.getExpectedLengthInSamples()))
            return;
        transport.transportSource = audio->transport.get();
        transport.loopingSource = audio->loopingSource.get();
        transport.setClipSelected (loader.getClip());
        transport.setAnchorTime (0.0);
        player.setSource (audio->transport.get());
        transport.play();
    }
    void soundHasBeenCleared (MarlBroadcaster*) override
    {
        // As the controller does: the transport lets go of the clip, which
        // the loader deletes.
        transport.setClipEmpty();
    }
    MarlSoundLoader& loader;
    TransportComponent& transport;
    juce::AudioSourcePlayer& player;
    std::unique_ptr<MarlAudio> audio;
};

bool showsWaveform (WaveformComponent& view, juce::Image& image)
{
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
    }
    // Any waveform pixel in the thumbnails' area.
    for (int y = 22; y < view.getHeight() - 22; y += 2)
        for (int x = 30; x < image.getWidth() - 30; x += 5)
            if (image.getPixelAt (x, y) == ink)
                return true;
    return false;
}

Click click (MarlSoundLoader& loader, WaveformComponent& view, const MarlSound& sound)
{
    const auto before = threadTimes();
    Click result;
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    const auto start = nowMs();
    loader.loadFile (sound, false);
    double tThumb = -1, tData = -1, tEnough = -1;
    int pumps = 0;
    while (nowMs() - start < 120000)
    {
        pump();
        ++pumps;
        if (tThumb < 0 && view.thumbnails.getNumThumbnails() > 0)
            tThumb = nowMs() - start;
        if (tThumb >= 0 && tData < 0 && view.thumbnails.getThumbnail (0)->getNumSamplesFinished() > 0)
            tData = nowMs() - start;
        if (tThumb >= 0 && tEnough < 0 && view.thumbnails.getThumbnail (0)->getNumSamplesFinished() > 200000)
            tEnough = nowMs() - start;
        if (result.firstWaveform < 0 && showsWaveform (view, image))
        {
            result.firstWaveform = nowMs() - start;
            std::printf ("    thumbnail made %.1f ms, first levels %.1f ms, 200,000 samples %.1f ms, painted %.1f ms (%d turns of the loop)\n",
                         tThumb, tData, tEnough, result.firstWaveform, pumps);
        }
        bool full = view.thumbnails.getNumThumbnails() > 0;
        for (int i = 0; i < view.thumbnails.getNumThumbnails(); ++i)
            full = full && view.thumbnails.getThumbnail (i)->isFullyLoaded();
        if (full && result.firstWaveform >= 0)
        {
            showsWaveform (view, image); // the first paint after completion
            result.complete = nowMs() - start;
            printThreadTimes (before);
            break;
        }
    }
    return result;
}
} // namespace

int main()
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("harkwell-waveform-bench", "", false);
    root.getChildFile ("appdata").createDirectory();
    setenv ("HARKWELL_APPDATA_DIR", root.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
    setenv ("DISPLAY", ":4711", 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto source = root.getChildFile ("ten-minutes.wav");
        std::cout << "waveform.bench: sox makes a 10-minute 48 kHz 24-bit stereo WAV..." << std::endl;
        const auto sox = "sox -n -r 48000 -b 24 -c 2 " + source.getFullPathName().quoted()
                         + " synth 600 sine 220 sine 330 noise gain -6 2>/dev/null";
        if (std::system (sox.toRawUTF8()) != 0 || ! source.existsAsFile())
        {
            std::cout << "waveform.bench: sox failed" << std::endl;
            return 2;
        }

        // The application has drawn text long before the first click; here the
        // first text drawn (the ruler's) would scan every font of the system,
        // hundreds of milliseconds that belong to start-up, not to a click.
        juce::Font (14.0f).getStringWidthFloat ("0:00");

        wftest::JackServer jack;
        std::cout << "waveform.bench: autoplay " << (jack.isRunning() ? "through a JACK dummy server" : "off (" + jack.getError() + ")")
                  << std::endl;

        std::vector<double> raw, builder, first, complete, again;
        for (int run = 0; run < runs; ++run)
        {
            // Alternate so a busy moment of the machine hits every measure alike.
            raw.push_back (rawDecode (source));
            std::printf ("run %d: raw decode %.0f ms\n", run + 1, raw.back());
            std::fflush (stdout);
            builder.push_back (previewBuilder (source));
            std::printf ("run %d: preview builder %.0f ms\n", run + 1, builder.back());
            std::fflush (stdout);

            MarlSoundLoader loader;
            TransportComponent transport;
            juce::AudioSourcePlayer player;
            Player autoplay (loader, transport, player);
            if (jack.isRunning())
            {
                loader.addMarlListener (&autoplay);
                jack.start (player);
            }
            WaveformComponent view (loader, nullptr, &transport, nullptr, nullptr, nullptr);
            view.setSize (1000, 200);
            view.thumbnails.setColour (ColourIds::waveform, ink);
            view.setChannels ({ true, true }, { "L", "R" });

            MarlSound sound;
            sound.setProperty (metadata::uuid, "bench-" + juce::String (run));
            sound.setProperty (metadata::filePath, source.getFullPathName());
            sound.setProperty (metadata::durationSeconds, 600.0);
            sound.setProperty (metadata::sampleRate, 48000.0);
            sound.setProperty (metadata::channelNumber, "2");

            const auto one = click (loader, view, sound);
            std::printf ("run %d: click %.1f / %.0f ms\n", run + 1, one.firstWaveform, one.complete);
            std::fflush (stdout);
            first.push_back (one.firstWaveform);
            complete.push_back (one.complete);
            const auto two = click (loader, view, sound);
            again.push_back (two.firstWaveform);

            jack.stop();
            loader.removeMarlListener (&autoplay);
            if (autoplay.audio != nullptr && autoplay.audio->transport->isPlaying())
                autoplay.audio->transport->playing = false;
            transport.setClipEmpty();
            player.setSource (nullptr);
            loader.clearLoadedFile();
            for (int i = 0; i < 20; ++i)
                pump();
            std::printf ("run %d: raw %.0f ms, builder %.0f ms, first %.1f ms, complete %.0f ms, again %.1f ms\n", run + 1,
                         raw.back(), builder.back(), first.back(), complete.back(), again.back());
        }

        const double r = median (raw), b = median (builder), f = median (first), c = median (complete), a = median (again);
        std::vector<double> pairedRaw, pairedBuilder;
        for (size_t i = 0; i < raw.size(); ++i)
        {
            pairedRaw.push_back (complete[i] / raw[i]);
            pairedBuilder.push_back (complete[i] / builder[i]);
        }
        std::printf ("waveform.bench: medians of %d runs, load average %s\n", runs, loadAverage().toRawUTF8());
        std::printf ("  raw decode (JUCE reader, 64k blocks, min/max per channel): %.0f ms\n", r);
        std::printf ("  preview builder (AudioThumbnail, 512 samples): %.0f ms\n", b);
        std::printf ("  click to first waveform paint: %.1f ms (target at most 100)\n", f);
        std::printf ("  click to first paint after complete: %.0f ms = %.2f x raw (target at most 2), %.2f x builder (target at most 1)\n",
                     c, c / r, c / b);
        std::printf ("  run by run (measured side by side): complete / raw %.2f, complete / builder %.2f (medians)\n",
                     median (pairedRaw), median (pairedBuilder));
        std::printf ("  second click to first waveform paint: %.1f ms (target at most 50)\n", a);
        if (f < 0 || f > 100 || c < 0 || c > 2 * r || c > b || a < 0 || a > 50)
            status = 1;
    }
    root.deleteRecursively();
    return status;
}

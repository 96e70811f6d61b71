// The waveform panel as a user meets it: a window on the process's own X
// display, the real sound loader on a file made by sox, a private JACK server
// on its dummy driver playing the chain, and xdotool's pointer. What the user
// sees is checked on a screenshot of the display.

#include "ColourIds.h"
#include "JackServer.h"
#include "MarlAudio.h"
#include "MarlSoundLoader.h"
#include "Options.h"
#include "TemporaryFolder.h"
#include "TransportComponent.h"
#include "WaveformComponent.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::Colour ink { 0xff00ff00 };

struct Counter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** What the controller does once a sound has loaded enough: the playback
    chain over the loaded file, the transport on the loader's clip. */
struct Chain : MarlSoundLoaderListener
{
    Chain (MarlSoundLoader& l, MarlAudio& a, TransportComponent& t, WaveformComponent& v)
        : loader (l), audio (a), transport (t), view (v)
    {
        loader.addMarlListener (this);
    }
    ~Chain() override { loader.removeMarlListener (this); }

    void soundHasLoadedEnough (MarlBroadcaster*) override
    {
        ready = audio.loadFiles ({ juce::File (loader.getCurrentPath()) }, loader.getExpectedLengthInSamples());
        transport.transportSource = audio.transport.get();
        transport.loopingSource = audio.loopingSource.get();
        transport.setClipSelected (loader.getClip());
        view.setChannels ({ true, true }, { "L", "R" });
    }

    MarlSoundLoader& loader;
    MarlAudio& audio;
    TransportComponent& transport;
    WaveformComponent& view;
    bool ready = false;
};

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

int xdotool (const juce::String& arguments)
{
    return std::system (("xdotool " + arguments + " >/dev/null 2>&1").toRawUTF8());
}

/** The whole display as the X server has it. */
juce::Image screenshot (const juce::File& folder)
{
    const auto file = folder.getChildFile ("screen.png");
    const auto command = "import -window root png:" + file.getFullPathName().quoted() + " >/dev/null 2>&1";
    if (std::system (command.toRawUTF8()) != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

int inkPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y) == ink ? 1 : 0;
    return n;
}
} // namespace

TEST (WaveformOnDisplay, ASelectionDraggedWithThePointerPlaysAndStopsAtItsEnd)
{
    juce::ScopedJuceInitialiser_GUI gui;
    harkwell::test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("Tone.wav");
    const auto sox = "sox -n -r 48000 -b 16 -c 2 " + file.getFullPathName().quoted() + " synth 10 sine 440 gain -6";
    ASSERT_EQ (std::system (sox.toRawUTF8()), 0);

    wftest::JackServer jack;
    if (! jack.isRunning())
        GTEST_SKIP() << "no JACK dummy server: " << jack.getError();
    Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, true);

    MarlSoundLoader loader;
    MarlAudio audio;
    TransportComponent transport;
    juce::AudioSourcePlayer player;
    WaveformComponent view (loader, audio.transport.get(), &transport, nullptr, nullptr, nullptr);
    Chain chain (loader, audio, transport, view);
    Counter ends;
    transport.playbackEnded.addChangeListener (&ends);
    view.thumbnails.setColour (ColourIds::waveform, ink);
    player.setSource (audio.transport.get());
    ASSERT_TRUE (jack.start (player));

    // 10 s over x = 24 .. 1024 of the panel: 100 pixels a second.
    juce::Component content;
    juce::DocumentWindow window ("Waveform", juce::Colours::black, 0, true);
    wftest::showPanelInWindow (window, content, view, transport);

    MarlSound sound = wftest::soundFor (file, 10.0, 2);
    sound.setProperty (metadata::sampleRate, 48000.0);
    loader.loadFile (sound, true);
    ASSERT_TRUE (wftest::pumpUntil ([&] {
        return view.fileExists && chain.ready && view.thumbnails.getNumThumbnails() == 1
               && view.thumbnails.getThumbnail (0)->isFullyLoaded();
    },
                                    10000));
    pump (300);

    // The waveform is on the screen, across the whole width of the sound.
    const auto origin = view.getScreenPosition();
    auto shot = screenshot (folder.get());
    ASSERT_TRUE (shot.isValid()) << "no screenshot";
    for (double t : { 0.5, 5.0, 9.5 })
    {
        const int x = origin.x + 24 + (int) (t * 100);
        EXPECT_GT (inkPixelsIn (shot, { x - 3, origin.y + 22, 6, 156 }), 10) << "no waveform at " << t << " s";
    }

    // Drag a selection from 2 s to 2.5 s with the pointer.
    auto screenX = [&] (double seconds) { return origin.x + 24 + (int) std::lround (seconds * 100); };
    const int y = origin.y + 100;
    ASSERT_EQ (xdotool ("mousemove " + juce::String (screenX (2.0)) + " " + juce::String (y)), 0);
    pump (100);
    ASSERT_EQ (xdotool ("mousedown 1"), 0);
    pump (100);
    for (double t = 2.1; t <= 2.51; t += 0.1)
    {
        ASSERT_EQ (xdotool ("mousemove " + juce::String (screenX (t)) + " " + juce::String (y)), 0);
        pump (50);
    }
    ASSERT_EQ (xdotool ("mouseup 1"), 0);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return (bool) loader.getClip()->state.getProperty (ids::clip::selectionValid); }, 3000));
    auto* clip = loader.getClip();
    EXPECT_NEAR (clip->selectionStart.get(), 2.0, 0.02);
    EXPECT_NEAR (clip->selectionEnd.get(), 2.5, 0.02);
    EXPECT_FALSE (audio.transport->isPlaying()) << "a drag selects, it does not play";
    pump (200);

    // The crop handles stand on the selection's edges on the screen.
    EXPECT_TRUE (view.fadeOverlay.startCrop.isShowing());
    EXPECT_TRUE (view.fadeOverlay.endCrop.isShowing());

    // Play with the transport's button: half a second, then one end, back at the start.
    const auto play = transport.playButton.getScreenBounds().getCentre();
    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (xdotool ("mousemove " + juce::String (play.x) + " " + juce::String (play.y) + " click 1"), 0);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return audio.transport->isPlaying() || ends.count > 0; }, 3000)) << "never played";
    ASSERT_TRUE (wftest::pumpUntil ([&] { return ends.count > 0; }, 5000)) << "never stopped at the region end";
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - pressed, 400.0) << "stopped before the region's end";
    EXPECT_FALSE (audio.transport->isPlaying());
    pump (300);
    EXPECT_EQ (ends.count, 1) << "one end, not two";

    jack.stop();
    player.setSource (nullptr);
    transport.playbackEnded.removeChangeListener (&ends);
    transport.setClipEmpty();
    loader.clearLoadedFile();
    window.clearContentComponent();
    pump (50);
}

// The waveform panel's drag-out as a user meets it: the panel in a window on
// the process's own X display, over the real sound loader and the
// application's export controller, the handle under the selection pressed
// and carried with xdotool's pointer into another application (the XDND
// peer), which receives the rendered clip.

#include "AudioConstants.h"
#include "ExportControllerBridge.h"
#include "MarlAudio.h"
#include "MarlSoundLoader.h"
#include "Options.h"
#include "TemporaryFolder.h"
#include "TransportComponent.h"
#include "WaveformComponent.h"
#include "WaveformTestSupport.h"
#include "XdndPeerDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

juce::String soxi (const juce::File& file, const char* flag)
{
    juce::ChildProcess p;
    p.start (juce::StringArray { "soxi", flag, file.getFullPathName() });
    return p.readAllProcessOutput().trim();
}

/** What the controller does once a sound has loaded enough. */
struct Channels : MarlSoundLoaderListener
{
    Channels (MarlSoundLoader& l, WaveformComponent& v) : loader (l), view (v) { loader.addMarlListener (this); }
    ~Channels() override { loader.removeMarlListener (this); }
    void soundHasLoadedEnough (MarlBroadcaster*) override { view.setChannels ({ true, true }, { "L", "R" }); }
    MarlSoundLoader& loader;
    WaveformComponent& view;
};
} // namespace

TEST (WaveformOnDisplay, TheSelectionDraggedOutLandsInAnotherApplication)
{
    juce::ScopedJuceInitialiser_GUI gui;
    harkwell::test::TemporaryFolder folder;
    // The default export folder lies below the home folder.
    setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    const auto file = folder.getChildFile ("Door.wav");
    const auto sox = "sox -n -r 48000 -b 24 -c 2 " + file.getFullPathName().quoted() + " synth 4 sine 440 gain -6";
    ASSERT_EQ (std::system (sox.toRawUTF8()), 0);
    Options::getInstance()->writeBoolOption (Options::optionWholeFileEnabled.at (ExportLocations::DragNDrop), false);

    MarlSoundLoader loader;
    ExportController controller { &loader, nullptr, nullptr, nullptr, nullptr };
    controller.presentDialog = [] (MessageDialog&, int, int) {};
    controller.revealFile = [] (const juce::File&) { return true; };
    controller.logEvent = nullptr;
    ExportControllerBridge bridge { controller };

    MarlAudio audio;
    TransportComponent transport;
    juce::Component content;
    juce::DocumentWindow window ("Waveform", juce::Colours::black, 0, true);
    WaveformComponent view (loader, audio.transport.get(), &transport, &bridge, &window, nullptr);
    Channels channels (loader, view);
    wftest::showPanelInWindow (window, content, view, transport);

    xdnd::DropTarget otherApplication ({ 1200, 500, 240, 180 }, folder.get());
    ASSERT_TRUE (otherApplication.waitUntilShown());

    MarlSound sound = wftest::soundFor (file, 4.0, 2);
    sound.setProperty (metadata::filename, "Door.wav");
    loader.loadFile (sound, true);
    ASSERT_TRUE (wftest::pumpUntil ([&] {
        return view.fileExists && view.thumbnails.getNumThumbnails() == 1 && view.thumbnails.getThumbnail (0)->isFullyLoaded()
               && loader.getClip() != nullptr && loader.getClip()->isValid();
    },
                                    10000));
    auto& clip = loader.getClip()->state;
    clip.setProperty (ids::clip::selectionStart, 1.0, nullptr);
    clip.setProperty (ids::clip::selectionEnd, 2.5, nullptr);
    clip.setProperty (ids::clip::selectionValid, true, nullptr);
    pump (300);
    ASSERT_TRUE (view.dragDropOverlay.dragHandle.isShowing());

    // Pressed: the clip renders while the button is held; once it is done the
    // platform drag carries it.
    ASSERT_TRUE (xdnd::dragOutWithPointer (view.dragDropOverlay.dragHandle.getScreenBounds().getCentre(), otherApplication.area.getCentre(),
                                           [&] { return view.dragDropOverlay.externalDragActive; }))
        << "the drag never started";

    ASSERT_TRUE (otherApplication.waitForDrops (1));
    const auto dropped = otherApplication.lastDroppedFiles();
    ASSERT_EQ (dropped.size(), 1);
    const juce::File exported (dropped[0]);
    ASSERT_TRUE (exported.existsAsFile()) << exported.getFullPathName();
    EXPECT_EQ (exported.getFileName(), "Door.wav");
    EXPECT_EQ (soxi (exported, "-c"), "2");
    EXPECT_EQ (soxi (exported, "-D"), "1.500000");

    EXPECT_TRUE (wftest::pumpUntil ([&] { return ! view.dragDropOverlay.externalDragActive; }, 5000)) << "the drag ends with the drop";
    EXPECT_EQ (view.dragDropOverlay.progressWindow.displayState, WaveformDragProgressWindow::completed);
    EXPECT_TRUE (exported.existsAsFile()) << "a dropped file stays";
    EXPECT_FALSE (controller.isExportInProgress());

    loader.clearLoadedFile();
    window.clearContentComponent();
    pump (50);
}

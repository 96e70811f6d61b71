/*
 * Checks how the waveform view maps time to pixels, lays out its layers, names channels, reacts to
 * load results and lets go of its collaborators. Layout tests hand the view a clip directly, while
 * the load tests drive a real loader with files from a temporary folder and run the message loop
 * until the result has reached the view. The fake exporter sends size changes, and the fake host
 * records the export state and the commands. Two tests go without the fixture: one controls when
 * the view is destroyed, the other paints a message panel alone.
 */
#include "MarlLogger.h"
#include "MarlSoundLoader.h"
#include "Options.h"
#include "TemporaryFolder.h"
#include "WaveformComponent.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Members are built top to bottom and destroyed in reverse, so the loader, exporter and host exist
// before the view receives them and outlive it. The view has to stay the last member.
struct ViewFixture
{
    ViewFixture() { view.setSize (600, 200); }

    MarlSoundLoader loader;
    wftest::FakeExportController exporter;
    wftest::FakeHost host;
    WaveformComponent view { loader, nullptr, nullptr, &exporter, nullptr, &host };
};

// Returns the whole log as it stands, whichever test wrote it, so callers look for a full path and
// not for a position in the text.
juce::String logText()
{
    return MarlLogger::getInstance().getLogFile().loadFileAsString();
}
} // namespace

// The margins take 24 pixels on each side, so 10 s on a width of 600 gives 552 / 10 = 55.2 pixels
// a second. Time 2 falls on 24 + 110.4, which becomes pixel 134. Pixel 0 lies in the margin and
// maps to 24 / 55.2 s before the start, because the result is not clamped to the range.
TEST (WaveformComponent, MapsTimeAndPixelsBetweenTheMargins)
{
    ViewFixture fx;
    // No valid clip: everything at the left margin and time 0.
    EXPECT_EQ (fx.view.timeToPixel (5.0), 24);
    EXPECT_EQ (fx.view.pixelToTime (300.0), 0.0);

    Clip clip (wftest::soundFor (juce::File ("/sounds/a.wav"), 10.0));
    clip.state.setProperty (ids::clip::viewStart, 0.0, nullptr);
    clip.state.setProperty (ids::clip::viewEnd, 10.0, nullptr);
    fx.view.setClipSelected (&clip);
    // Selecting the clip turns its stored view start and end into the visible range. The rows
    // below rest on these numbers, so the test stops here if they differ.
    ASSERT_EQ (fx.view.visibleRange, juce::Range<double> (0.0, 10.0));

    struct Row
    {
        int width;
        double t;
        int x;
        double px;
        double tAtPx;
    };
    for (const auto& r : { Row { 600, 0.0, 24, 24.0, 0.0 }, Row { 600, 10.0, 576, 576.0, 10.0 }, Row { 600, 5.0, 300, 300.0, 5.0 },
                           Row { 600, 2.0, 134, 0.0, -24.0 / 55.2 },
                           // 48 pixels: no room between the margins.
                           Row { 48, 3.0, 24, 10.0, 10.0 } })
    {
        fx.view.setSize (r.width, 200);
        EXPECT_EQ (fx.view.timeToPixel (r.t), r.x) << r.width << " " << r.t;
        EXPECT_NEAR (fx.view.pixelToTime (r.px), r.tAtPx, 1e-9) << r.width << " " << r.px;
    }

    // An empty visible range puts every time at the right margin.
    fx.view.setSize (600, 200);
    // Start and end coincide, so there is no scale to divide by. Time 3 is also the start of the
    // range, yet 600 - 24 = 576 is expected and not 24.
    fx.view.setVisibleRange ({ 3.0, 3.0 });
    EXPECT_EQ (fx.view.timeToPixel (3.0), 576);

    // A sound of duration 0: pixel 24 and time 0 whatever the range.
    Clip silent (wftest::soundFor (juce::File ("/sounds/b.wav"), 0.0));
    fx.view.setClipSelected (&silent);
    // By the range alone, 552 / 4 = 138 pixels a second would put 2 s at pixel 300, and pixel 400
    // at about 2.72 s. The duration of 0 takes precedence.
    fx.view.setVisibleRange ({ 0.0, 4.0 });
    EXPECT_EQ (fx.view.timeToPixel (2.0), 24);
    EXPECT_EQ (fx.view.pixelToTime (400.0), 0.0);
    // Both clips are declared after the fixture and are destroyed before it, so the view is
    // emptied while they still exist.
    fx.view.setClipEmpty();
}

// At 600 x 200 the thumbnails take rows 22 to 178, the ruler 182 to 198 and the bottom line row
// 198. Thumbnails and ruler keep clear of both margins, and the zoom slider fills the right one
// from 576 to 600.
TEST (WaveformComponent, LaysOutItsLayersAndTheDragHandleBySize)
{
    ViewFixture fx;
    Clip clip (wftest::soundFor (juce::File ("/sounds/a.wav"), 10.0));
    clip.state.setProperty (ids::clip::viewEnd, 10.0, nullptr);
    // Set by hand before the clip is selected, so the layout is that of a loaded sound without
    // running the loader.
    fx.view.fileExists = true; // a loaded sound
    fx.view.setClipSelected (&clip);

    EXPECT_EQ (fx.view.timeRuler.getBounds(), juce::Rectangle<int> (24, 182, 552, 16));
    EXPECT_EQ (fx.view.fadeOverlay.getBounds(), juce::Rectangle<int> (0, 4, 600, 174));
    EXPECT_EQ (fx.view.thumbnails.getBounds(), juce::Rectangle<int> (24, 22, 552, 156));
    EXPECT_EQ (fx.view.zoomSlider.getBounds(), juce::Rectangle<int> (576, 22, 24, 156));
    EXPECT_EQ (fx.view.bottomLine.getBounds(), juce::Rectangle<int> (0, 198, 600, 1));

    // No selection: the handle spans the whole visible width.
    auto& drag = fx.view.dragDropOverlay;
    // The bounds stay at x 0 and the transform carries the horizontal position, so it takes both
    // to know where the handle is.
    EXPECT_EQ (drag.getBounds(), juce::Rectangle<int> (0, 22, 552, 164));
    EXPECT_EQ (drag.getTransform(), juce::AffineTransform::translation (24.0f, 0.0f));
    EXPECT_EQ (drag.handleHeight, 8 + 31);

    // A selection of 2..4 s: centred under it.
    clip.state.setProperty (ids::clip::selectionValid, 1.0, nullptr);
    clip.state.setProperty (ids::clip::selectionStart, 2.0, nullptr);
    clip.state.setProperty (ids::clip::selectionEnd, 4.0, nullptr);
    EXPECT_TRUE (drag.selectionValid);
    // 2 s and 4 s lie at 134.4 and 244.8; in whole pixels that is 244 - 134 = 110. The clip's
    // property changes got here without a call on the view or a turn of the message loop.
    EXPECT_EQ (drag.selectionWidth, 110);
    EXPECT_EQ (drag.getWidth(), 110);
    EXPECT_EQ (drag.getTransform(), juce::AffineTransform::translation (134.0f, 0.0f));
    // Narrower than 80 pixels: 80 wide, still centred.
    clip.state.setProperty (ids::clip::selectionEnd, 2.5, nullptr);
    EXPECT_EQ (drag.getWidth(), 80);
    // The end at 2.5 s is pixel 162, so the selection is 28 wide and its middle is 134 + 14 = 148.
    // Taking off half the minimum width gives 108.
    EXPECT_EQ (drag.getTransform(), juce::AffineTransform::translation ((float) (134 + 28 * 0.5 - 40), 0.0f));

    // The activation size follows the export controller's change messages.
    struct Row
    {
        wftest::FakeExportController::DragActivationSize size;
        int height;
    };
    // The height is 8 pixels plus a share for the size: 8 for small, 31 for normal, 78 for large,
    // nothing for unknown. Ending on normal, the size at the start, checks the way back as well.
    for (const auto& r : { Row { WaveformExportController::small, 16 }, Row { WaveformExportController::large, 8 + 78 },
                           Row { WaveformExportController::unknownSize, 8 }, Row { WaveformExportController::normal, 39 } })
    {
        fx.exporter.size = r.size;
        fx.exporter.sendSynchronousChangeMessage();
        EXPECT_EQ (drag.handleHeight, r.height) << (int) r.size;
    }
    fx.view.setClipEmpty();
}

// Three flags meet two names, and the number of labels follows the flags. An empty or missing name
// is replaced by the channel's number counted from 1, here 2 and 3.
TEST (WaveformComponent, ChannelLabelsNumberTheUnnamedChannels)
{
    ViewFixture fx;
    fx.view.setChannels ({ true, true, false }, { "L", "" });
    ASSERT_EQ (fx.view.channelLabels.size(), 3);
    EXPECT_EQ (fx.view.channelNames, juce::StringArray ({ "L", "2", "3" }));
    EXPECT_EQ (fx.view.thumbnails.channelEnableds, juce::Array<bool> ({ true, true, false }));

    // Kept to compare addresses: the next call changes only the third flag and the resulting names
    // stay L, 2, 3, so the same label object has to remain.
    auto* first = fx.view.channelLabels[0];
    fx.view.setChannels ({ true, true, true }, { "L", "" });
    EXPECT_EQ (fx.view.channelLabels[0], first) << "same names: labels untouched";

    fx.view.setChannels ({ true, true }, { "L", "R" });
    EXPECT_EQ (fx.view.channelNames, juce::StringArray ({ "L", "R" }));
    EXPECT_EQ (fx.view.channelLabels.size(), 2);
}

// One view goes through four loads in a row, so a step also checks that traces of the one before
// are gone, such as the RELINK button after the missing file. The steps depend on this order.
TEST (WaveformComponent, EachLoadOutcomeShowsItsPanelAndLogLine)
{
    harkwell::test::TemporaryFolder folder;
    ViewFixture fx;
    auto finished = [&] { return ! fx.view.isLoading && fx.view.messagePanel != nullptr; };

    // A readable file: waveforms, ruler, drag handle; export enabled.
    auto good = folder.getChildFile ("Door.wav");
    wftest::writeWav (good, { 0.5f, 0.5f }, 48000);
    fx.loader.loadFile (wftest::soundFor (good, 1.0, 2), true);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.view.fileExists; }));
    // A predicate that is never true runs the loop for the full 50 ms, which lets updates posted
    // after the flag changed arrive before the view is read.
    wftest::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (fx.view.thumbnails.getNumThumbnails(), 1);
    EXPECT_TRUE (fx.view.thumbnails.isVisible());
    EXPECT_TRUE (fx.view.timeRuler.isVisible());
    EXPECT_TRUE (fx.view.zoomSlider.isVisible());
    EXPECT_FALSE (fx.view.messagePanel->isVisible());
    EXPECT_TRUE (fx.host.enabled);

    // A local file that is gone: the quoted path, RELINK and REMAP, clip cleared.
    auto gone = folder.getChildFile ("Gone.wav");
    fx.loader.loadFile (wftest::soundFor (gone, 1.0), true);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.view.fileOffline; }));
    wftest::pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (fx.view.messagePanel->isVisible());
    EXPECT_EQ (fx.view.messagePanel->title, "\"" + gone.getFullPathName() + "\"");
    EXPECT_EQ (fx.view.messagePanel->message, "Could not be found.");
    EXPECT_EQ (fx.view.messagePanel->details.getNumAttributes(), 5);
    EXPECT_TRUE (fx.view.messagePanel->details.getText().contains ("REMAP to map the source folder"));
    EXPECT_TRUE (fx.view.relinkButton.isVisible());
    EXPECT_TRUE (fx.view.remapButton.isVisible());
    // The buttons keep 10 pixels from the middle at 300, covering 210 to 290 and 310 to 390. Their
    // top works out as 160.
    EXPECT_EQ (fx.view.relinkButton.getBounds(), juce::Rectangle<int> (300 - 90, 22 + 156 - 31 + 3 + 10, 80, 24));
    EXPECT_EQ (fx.view.remapButton.getBounds(), juce::Rectangle<int> (310, 22 + 156 - 31 + 3 + 10, 80, 24));
    EXPECT_EQ (fx.view.selectedClip, nullptr);
    EXPECT_FALSE (fx.host.enabled);
    EXPECT_TRUE (logText().contains ("loading sound: " + gone.getFullPathName() + " exists: 0"));

    // RELINK stores the path where the relink command reads it, then runs it.
    fx.view.relinkButton.triggerClick();
    // triggerClick() posts the click instead of running it, so the loop must turn before the host
    // records a command.
    wftest::pumpUntil ([&] { return fx.host.commands.size() == 1; });
    EXPECT_EQ (Options::readStringOption (Options::optionRelinkFolder, {}), gone.getFullPathName());
    EXPECT_EQ (fx.host.commands, juce::Array<int> ({ 0x20002A }));
    fx.view.remapButton.triggerClick();
    wftest::pumpUntil ([&] { return fx.host.commands.size() == 2; });
    // juce::Array gives a default value for an index out of range, so a missing second command
    // fails the comparison without reading past the end.
    EXPECT_EQ (fx.host.commands[1], 0x20002B);

    // A file that exists but is no audio: the preview error, no buttons.
    auto text = folder.getChildFile ("Notes.wav");
    // Plain text under an audio extension exists as a file and fails only when it is read as
    // audio.
    text.replaceWithText ("this is text");
    fx.loader.loadFile (wftest::soundFor (text, 1.0), true);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.view.messagePanel->title == "Unable to Load Preview."; }));
    wftest::pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (fx.view.messagePanel->isVisible());
    EXPECT_TRUE (fx.view.messagePanel->message.startsWith ("Please ensure proper internet access"));
    EXPECT_FALSE (fx.view.relinkButton.isVisible());
    EXPECT_FALSE (fx.host.enabled);
    EXPECT_TRUE (logText().contains (text.getFullPathName() + " exists: 1"));

    // A cloud preview that cannot be fetched: the preview error too.
    MarlSound cloud;
    cloud.setProperty (metadata::uuid, "cloud-1");
    cloud.setProperty (metadata::filePath, "Cloud");
    cloud.setProperty (metadata::previewUrl, "http://127.0.0.1:9/preview.ogg");
    cloud.setProperty (metadata::durationSeconds, 2.0);
    // The previous step left the very same title. Without clearing it, the wait below would end at
    // once and prove nothing about this load.
    fx.view.messagePanel->title = {};
    fx.loader.loadFile (cloud, true);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.view.messagePanel->title == "Unable to Load Preview."; }, 15000));
    EXPECT_FALSE (fx.view.fileOffline);
    EXPECT_FALSE (fx.view.remapButton.isVisible());
    juce::ignoreUnused (finished);
}

// The probe copies the view's state inside the start notification, before the load moves on. It
// registers after the fixture's view has done so, and its readings count on the view having
// handled the notification first.
TEST (WaveformComponent, ALocalSoundIsDrawnFromItsOwnFileFromTheStartOfTheLoad)
{
    // What the view holds when each notification has reached it.
    struct Probe : MarlSoundLoaderListener
    {
        Probe (MarlSoundLoader& l, WaveformComponent& v) : loader (l), view (v) { loader.addMarlListener (this); }
        ~Probe() override { loader.removeMarlListener (this); }
        void soundLoadingHasStarted (MarlBroadcaster*) override
        {
            started = true;
            clipAtStart = loader.getClip() != nullptr;
            thumbnailsAtStart = view.thumbnails.getNumThumbnails();
            boundsAtStart = view.thumbnails.getBounds();
            // The count is tested first, so getThumbnail (0) is not asked for when there is none.
            completeAtStart = thumbnailsAtStart == 1 && view.thumbnails.getThumbnail (0)->isFullyLoaded();
        }
        MarlSoundLoader& loader;
        WaveformComponent& view;
        // These start as the opposite of what the test expects, so a probe that was not called
        // cannot pass by accident.
        bool started = false, clipAtStart = true, completeAtStart = false;
        int thumbnailsAtStart = -1;
        juce::Rectangle<int> boundsAtStart;
    };

    harkwell::test::TemporaryFolder folder;
    ViewFixture fx;
    Probe probe (fx.loader, fx.view);
    auto source = folder.getChildFile ("Rain.wav");
    wftest::writeWav (source, { 0.5f, 0.25f }, 16 * 48000);
    const auto sound = wftest::soundFor (source, 16.0, 2);

    // First load: the copy into the preview cache has no clip yet, but the
    // thumbnail of the source file exists and reads it whatever the copy's
    // progress says.
    fx.loader.loadFile (sound, true);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return probe.started; }));
    EXPECT_FALSE (probe.clipAtStart);
    EXPECT_EQ (probe.thumbnailsAtStart, 1);
    EXPECT_EQ (probe.boundsAtStart, juce::Rectangle<int> (24, 22, 552, 156)) << "laid out on a panel's first load";
    fx.view.thumbnails.setProgress (0.0);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.view.thumbnails.getThumbnail (0)->isFullyLoaded(); }));
    auto* thumbnail = fx.view.thumbnails.getThumbnail (0);
    // The hash ties the thumbnail to the source file and not to the copy the loader plays from.
    EXPECT_EQ (thumbnail->getHashCode(), WaveformThumbnail::hashForFile (source));
    float lo = 0, hi = 0;
    // Reads channel 1 over the whole 16 s. Its peak is 0.25; a value of 0.5 would mean channel 0
    // had been read.
    thumbnail->getApproximateMinMax (0.0, 16.0, 1, lo, hi);
    EXPECT_NEAR (hi, 0.25f, 0.01f);
    ASSERT_TRUE (wftest::pumpUntil ([&] { return fx.view.fileExists; }));
    EXPECT_NE (fx.loader.getCurrentPath(), source.getFullPathName()) << "played from the preview cache";

    EXPECT_EQ (fx.view.thumbnails.getBounds(), juce::Rectangle<int> (24, 22, 552, 156));

    // Second load, from the preview cache: the waveform is complete at once.
    probe.started = false;
    fx.loader.loadFile (sound, true);
    // No message loop runs between the call and this line, so the start notification has to come
    // from within loadFile() itself.
    ASSERT_TRUE (probe.started);
    EXPECT_TRUE (probe.completeAtStart);
}

// The inner scope ends the view while loader and exporter live on. The loop is not run inside it,
// so the update posted by the hand-delivered notification is still waiting when the view is
// destroyed.
TEST (WaveformComponent, LeavesTheLoaderAndDropsPostedCallsWhenDestroyed)
{
    MarlSoundLoader loader;
    wftest::FakeExportController exporter;
    {
        WaveformComponent view (loader, nullptr, nullptr, &exporter, nullptr, nullptr);
        EXPECT_TRUE (loader.hasMarlListener (&view));
        view.soundLoadingHasStarted (&loader); // posts a visibility update
    }
    EXPECT_TRUE (loader.getMarlListeners().empty());
    exporter.sendSynchronousChangeMessage();      // reaches no panel
    wftest::pumpUntil ([] { return false; }, 50); // the posted update finds no panel
}

// A repaint of part of the message panel draws that part as the whole
// panel shows it: the texts are laid out from the panel's bounds, not from
// the area being repainted.
TEST (WaveformComponent, APartialRepaintOfTheMessagePanelDrawsWhatTheWholePanelShowsThere)
{
    WaveformComponent::MessagePanel panel;
    panel.setSize (400, 200);
    panel.setColour (0x2000052, juce::Colours::black);
    panel.setColour (0x2000003, juce::Colours::white);
    panel.setColour (0x2000058, juce::Colours::yellow);
    panel.title = "\"/library/Gone.wav\"";
    panel.message = "Could not be found.";
    panel.details.append ("Click RELINK to choose the file again, or REMAP to map the source folder.", juce::Colours::white);

    // Paints into a fresh transparent image of the panel's full size, so a pixel has the same
    // coordinates whatever the clip. Reducing the clip region first imitates a repaint of that
    // area alone.
    auto paint = [&panel] (juce::Rectangle<int> clip) {
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        panel.paintEntireComponent (g, false);
        return image;
    };
    const auto whole = paint (panel.getLocalBounds());
    // The middle of this part is x 275, the panel's is 200, so centred text would move if the
    // layout were taken from the clip.
    const juce::Rectangle<int> part (150, 0, 250, 120);
    const auto partial = paint (part);
    int differing = 0;
    // Only the part is compared, since the partial image stays transparent outside it.
    for (int y = part.getY(); y < part.getBottom(); ++y)
        for (int x = part.getX(); x < part.getRight(); ++x)
            differing += whole.getPixelAt (x, y) != partial.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "pixels of the repainted part that differ from the whole panel";
}

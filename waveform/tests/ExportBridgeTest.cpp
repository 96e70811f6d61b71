// The drag-out over the application's real export controller.
#include "ExportControllerBridge.h"
#include "MarlSoundLoader.h"
#include "Options.h"
#include "TemporaryFolder.h"
#include "WaveformDragDropOverlay.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Joins the real loader, controller and bridge to the overlay, and replaces only the user-facing
// hooks and the platform drag. The constructor returns once the test sound has a valid clip, so a
// press can export at once.
struct BridgeFixture
{
    BridgeFixture()
    {
        // The default export folder lies below the home folder.
        setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        // Dialogs, the file manager and event logging are cut off here; a dialog waiting for a
        // user would hold up the run.
        controller.presentDialog = [] (MessageDialog&, int, int) {};
        controller.revealFile = [] (const juce::File&) { return true; };
        controller.logEvent = nullptr;
        window.setSize (800, 600);
        window.addAndMakeVisible (overlay);
        overlay.setBounds (100, 100, 200, 120);
        // Reports the drag as started and keeps it open until the test calls finishDrag.
        overlay.externalDrag = [this] (const juce::StringArray& files, juce::Component*, std::function<void()> done) {
            dragged = files;
            finishDrag = std::move (done);
            return true;
        };

        auto file = folder.getChildFile ("src/Door.wav");
        file.getParentDirectory().createDirectory();
        wftest::writeWav (file, { 0.5f, 0.5f }, 2 * 48000);
        loader.loadFile (wftest::soundFor (file, 2.0, 2), true);
        // The clip becomes valid while the message loop runs, so the constructor has to pump.
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow; a failed load therefore does not stop the test.
        EXPECT_TRUE (wftest::pumpUntil ([this] { return loader.getClip() != nullptr && loader.getClip()->isValid(); }));
    }

    juce::MouseEvent handleEvent() const
    {
        const juce::Point<float> p { 50.0f, 10.0f };
        auto* handle = const_cast<juce::Component*> (&overlay.dragHandle);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, handle, handle, juce::Time::getCurrentTime(), p,
                                 juce::Time::getCurrentTime(), 1, false);
    }

    harkwell::test::TemporaryFolder folder;
    MarlSoundLoader loader;
    ExportController controller { &loader, nullptr, nullptr, nullptr, nullptr };
    // Loader, controller, bridge and overlay refer to the one before them, so the order of these
    // members matters: they are destroyed in reverse, the overlay first.
    ExportControllerBridge bridge { controller };
    juce::Component window;
    WaveformDragDropOverlay overlay { &bridge, &window };
    juce::StringArray dragged;
    std::function<void()> finishDrag;
};
} // namespace

TEST (ExportControllerBridge, AnswersForTheControllerAndForwardsItsChanges)
{
    BridgeFixture fx;
    EXPECT_EQ (fx.bridge.getLocation (ExportLocations::FromWaveform), ExportLocations::DragNDrop);
    // "Large" has to give 3 despite its capital letter. The last row leaves the shared option at
    // "normal".
    for (const auto& [stored, size] : { std::pair<const char*, int> { "small", 1 }, { "Large", 3 }, { "normal", 2 } })
    {
        Options::getInstance()->writeStringOption (Options::optionDragActivationSize, stored);
        EXPECT_EQ ((int) fx.bridge.dragActivationSize(), size) << stored;
    }
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } changes;
    fx.bridge.addChangeListener (&changes);
    // JUCE delivers change messages later, from the message loop, and may merge several into one.
    // Hence the wait, and a check for more than 0 instead of an exact count.
    fx.controller.sendChangeMessage();
    EXPECT_TRUE (wftest::pumpUntil ([&] { return changes.count > 0; }));
    // The counter is declared after the fixture and goes first, so it must be taken off before the
    // bridge could call it again.
    fx.bridge.removeChangeListener (&changes);
}

TEST (ExportControllerBridge, ADragOutRendersTheSelectionAndHandsTheFileToThePlatform)
{
    BridgeFixture fx;
    fx.overlay.mouseDown (fx.handleEvent());
    EXPECT_TRUE (fx.bridge.hasListener (&fx.overlay));
    // The button counts as held during this wait, since no mouse-up is sent; a release now would
    // cancel the render.
    ASSERT_TRUE (wftest::pumpUntil ([&] { return ! fx.dragged.isEmpty(); }, 30000));
    const juce::File exported (fx.dragged[0]);
    EXPECT_TRUE (exported.existsAsFile());
    // 2 s at 48000 frames are 96000 frames; two bytes for each give 192000. A file with only a
    // header stays far below that.
    EXPECT_GT (exported.getSize(), 2 * 48000 * 2);
    EXPECT_FALSE (fx.bridge.hasListener (&fx.overlay));

    fx.overlay.mouseUp (fx.handleEvent()); // belongs to the platform drag
    ASSERT_TRUE (fx.finishDrag != nullptr);
    fx.finishDrag();
    EXPECT_EQ (fx.overlay.progressWindow.displayState, WaveformDragProgressWindow::completed);
    EXPECT_TRUE (exported.existsAsFile()) << "a dropped file stays";
}

TEST (ExportControllerBridge, AReleaseBeforeTheRenderEndsCancelsIt)
{
    BridgeFixture fx;
    // Held back by a download's lock file, the export cannot finish yet. The
    // fixture's own copy into the preview cache must have ended first: its
    // end takes the lock file away.
    ASSERT_TRUE (wftest::pumpUntil ([] { return ! URLSoundLoader::getLockFile().exists(); }, 30000));
    URLSoundLoader::getLockFile().create();
    fx.overlay.mouseDown (fx.handleEvent());
    // Runs the message loop for 50 ms, so the export gets under way and meets the lock before the
    // release.
    wftest::pumpUntil ([] { return false; }, 50);
    fx.overlay.mouseUp (fx.handleEvent());
    // The lock goes only once the release has cancelled the export; going
    // earlier let a loaded machine finish the render first.
    wftest::pumpUntil ([&] { return ! fx.controller.isExportInProgress() && fx.overlay.progressWindow.displayState == WaveformDragProgressWindow::error; }, 30000);
    URLSoundLoader::getLockFile().deleteFile();
    // With the lock gone, an export that was still alive could now finish. These 100 ms give it
    // time to show up as a drag.
    wftest::pumpUntil ([] { return false; }, 100);
    EXPECT_TRUE (fx.dragged.isEmpty());
    EXPECT_FALSE (fx.bridge.hasListener (&fx.overlay));
    EXPECT_EQ (fx.overlay.progressWindow.displayState, WaveformDragProgressWindow::error);
    EXPECT_FALSE (fx.controller.isExportInProgress());
}

/*
 * Takes the waveform's drag-out overlay from the press on its handle to the end of the platform
 * drag, with a fake exporter and a recorded drag in place of the real ones. A press makes the
 * exporter write a partial file and report its start; completion rewrites the file and reports its
 * path, which the overlay hands to the external drag. The fixture keeps the drag's finish
 * callback, so a test decides when the drop ends. The exporter reports straight into the overlay,
 * while hover and fades need the message loop to run.
 */
#include "Options.h"
#include "TemporaryFolder.h"
#include "WaveformDragDropOverlay.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The window, exporter and overlay share this object's lifetime. The folder comes first among the
// members, so it outlives whatever still refers to the files in it.
struct DragFixture
{
    DragFixture()
    {
        window.setSize (800, 600);
        window.addAndMakeVisible (overlay);
        overlay.setBounds (100, 100, 200, 120);
        exportFile = folder.getChildFile ("Drag & Drop/Door_clip.wav");
        // The folder name has spaces and an ampersand, so comparing the dragged path with this one
        // also shows that such characters come through unchanged.
        exporter.exportFile = exportFile;
        // A started export writes its file and says so.
        exporter.onStart = [this] {
            // The flag and the file are in place before the report, so the overlay finds a running
            // export and a partial file when it hears of the start.
            exporter.inProgress = true;
            exportFile.getParentDirectory().createDirectory();
            exportFile.replaceWithText ("partial audio");
            exporter.report ([] (WaveformExportController::Listener& l) { l.exportStarted (false); });
        };
        // No drag is started here. The files and the finish callback are kept for the test, and
        // dragStarts gives the answer the platform would: false stands for a refused drag.
        overlay.externalDrag = [this] (const juce::StringArray& files, juce::Component*, std::function<void()> onFinished) {
            dragged = files;
            finishDrag = std::move (onFinished);
            return dragStarts;
        };
    }
    // The options object outlives the fixture. Left on, auto-hide would fade the window in
    // whichever test runs next.
    ~DragFixture() { Options::getInstance()->writeBoolOption (Options::optionAutoHideDuringDragDrop, false); }

    // The position is relative to the drag handle, not to the overlay or the window. The casts are
    // needed because the method is const while MouseEvent takes non-const components.
    juce::MouseEvent handleEvent (juce::Point<float> p) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, const_cast<juce::Component*> (&overlay.dragHandle),
                                 const_cast<juce::Component*> (&overlay.dragHandle), juce::Time::getCurrentTime(), p,
                                 juce::Time::getCurrentTime(), 1, false);
    }
    void press() { overlay.mouseDown (handleEvent ({ 50.0f, 10.0f })); }
    void release() { overlay.mouseUp (handleEvent ({ 50.0f, 10.0f })); }
    // The file is final and the flag is down before the report, because the overlay starts the
    // external drag inside exportCompleted: tests read dragged right after this returns, without
    // running the message loop.
    void complete()
    {
        exporter.inProgress = false;
        exportFile.replaceWithText ("finished audio");
        exporter.report ([this] (WaveformExportController::Listener& l) { l.exportCompleted ({ exportFile.getFullPathName() }); });
    }

    harkwell::test::TemporaryFolder folder;
    wftest::FakeExportController exporter;
    juce::Component window;
    // Holds pointers to the exporter and the window, so it is declared after both and destroyed
    // before them.
    WaveformDragDropOverlay overlay { &exporter, &window };
    juce::File exportFile;
    juce::StringArray dragged;
    std::function<void()> finishDrag;
    bool dragStarts = true;
};
} // namespace

TEST (WaveformDragDropOverlay, ReleaseOrEscapeBeforeCompletionCancelsAndDeletesThePartialFile)
{
    // A new fixture for both rounds, so the Escape round starts with no listener, file or message
    // left by the release.
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE (escape ? "Escape" : "release");
        DragFixture fx;
        fx.press();
        EXPECT_EQ (fx.exporter.started, juce::StringArray ({ "Waveform 7 purchase" }));
        EXPECT_TRUE (fx.exporter.hasListener (&fx.overlay));
        EXPECT_TRUE (fx.overlay.downloadIcon.isVisible());
        EXPECT_EQ (fx.overlay.downloadIcon.getParentComponent(), &fx.window);
        // The icon is centred on the press in window coordinates. Across, 100 for the overlay plus
        // 50 for the press give 150; down, 100 for the overlay, 80 for the handle's top inside it
        // and 10 for the press give 190.
        EXPECT_EQ (fx.overlay.downloadIcon.getBounds().getCentre(), juce::Point<int> (150, 100 + 80 + 10));

        if (escape)
            EXPECT_TRUE (fx.overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            fx.release();

        EXPECT_FALSE (fx.exportFile.exists()) << "the partial file is gone";
        EXPECT_FALSE (fx.overlay.downloadIcon.isVisible());
        EXPECT_EQ (fx.overlay.downloadIcon.getParentComponent(), nullptr);
        EXPECT_FALSE (fx.exporter.hasListener (&fx.overlay));
        EXPECT_EQ (fx.overlay.progressWindow.displayState, WaveformDragProgressWindow::error);
        EXPECT_EQ (fx.overlay.progressWindow.label.text, "Download failed.\n Dropped before download was completed.");
    }

    // Escape with nothing running is passed on.
    DragFixture fx;
    // Returning false lets JUCE offer the key to other components; claiming it here would swallow
    // Escape for the rest of the window.
    EXPECT_FALSE (fx.overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST (WaveformDragDropOverlay, AnEarlierExportOfTheSameNameIsNeverDeleted)
{
    DragFixture fx;
    fx.exportFile.getParentDirectory().createDirectory();
    fx.exportFile.replaceWithText ("the user's earlier export");
    // Put back by a minute, so that the file is clearly older than the press and its time cannot
    // be mistaken for that of a partial file from this export.
    fx.exportFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1.0));
    // This export fails before it writes anything.
    fx.exporter.onStart = [&] { fx.exporter.inProgress = true; };
    // The replaced onStart neither writes a file nor reports a start, so the only file at the
    // export path is the earlier one when the failure arrives.
    fx.press();
    fx.exporter.report ([] (WaveformExportController::Listener& l) { l.exportFailedWithError (3, 0); });
    EXPECT_TRUE (fx.exportFile.existsAsFile());
    EXPECT_EQ (fx.exportFile.loadFileAsString(), "the user's earlier export");
    EXPECT_EQ (fx.overlay.progressWindow.displayState, WaveformDragProgressWindow::error);
    EXPECT_FALSE (fx.exporter.hasListener (&fx.overlay));
}

TEST (WaveformDragDropOverlay, ACompletedExportIsDraggedAndKept)
{
    DragFixture fx;
    // Set after the fixture is built and before the press, so the window fade checked below really
    // runs.
    Options::getInstance()->writeBoolOption (Options::optionAutoHideDuringDragDrop, true);
    fx.press();
    fx.complete();
    EXPECT_EQ (fx.dragged, juce::StringArray ({ fx.exportFile.getFullPathName() }));
    EXPECT_TRUE (fx.overlay.externalDragActive);
    // The overlay stops listening once the export is done; from here on only the finish callback
    // can end the drag.
    EXPECT_FALSE (fx.exporter.hasListener (&fx.overlay));
    EXPECT_FALSE (fx.overlay.downloadIcon.isVisible());
    EXPECT_TRUE (fx.overlay.windowFadeAnimation.isAnimationRunning());

    // A release during the platform drag belongs to the drag.
    fx.release();
    EXPECT_EQ (fx.exporter.cancelCalls, 0);

    // The drop ends inside the window's fade: back at full opacity.
    wftest::pumpUntil ([] { return false; }, 100);
    // The predicate above is never true, so that wait simply runs the message loop for 100 ms and
    // leaves the fade partway. Finishing now has to stop the animation as well as restore the
    // alpha, or a later step would fade the window again.
    ASSERT_TRUE (fx.finishDrag != nullptr);
    fx.finishDrag();
    EXPECT_FALSE (fx.overlay.externalDragActive);
    EXPECT_FALSE (fx.overlay.windowFadeAnimation.isAnimationRunning());
    EXPECT_TRUE (fx.window.isVisible());
    EXPECT_EQ (fx.window.getAlpha(), 1.0f);
    EXPECT_EQ (fx.exporter.cancelCalls, 1) << "the controller is reset after the drop";
    EXPECT_EQ (fx.overlay.progressWindow.displayState, WaveformDragProgressWindow::completed);
    EXPECT_EQ (fx.overlay.progressWindow.label.text, "Download successful!");
    EXPECT_TRUE (fx.exportFile.existsAsFile()) << "a dropped file stays";
}

TEST (WaveformDragDropOverlay, ARefusedPlatformDragEndsLikeAFinishedOne)
{
    DragFixture fx;
    // With a refusal nobody calls finishDrag, so the overlay has to restore the window and reset
    // the controller by itself before complete() returns. Only the displayed result differs from a
    // finished drag: error instead of completed.
    fx.dragStarts = false;
    Options::getInstance()->writeBoolOption (Options::optionAutoHideDuringDragDrop, true);
    fx.press();
    fx.complete();
    EXPECT_FALSE (fx.overlay.externalDragActive);
    EXPECT_TRUE (fx.window.isVisible());
    EXPECT_EQ (fx.window.getAlpha(), 1.0f);
    EXPECT_FALSE (fx.overlay.windowFadeAnimation.isAnimationRunning());
    EXPECT_EQ (fx.exporter.cancelCalls, 1);
    EXPECT_EQ (fx.overlay.progressWindow.displayState, WaveformDragProgressWindow::error);
}

TEST (WaveformDragDropOverlay, EveryPressEndsRegisteredOnce)
{
    DragFixture fx;
    fx.press();
    // A second press without a release between them, as when the mouse-up went elsewhere.
    fx.press();
    EXPECT_EQ (fx.exporter.listeners.size(), 1u) << "no double registration";
    fx.release();

    // An export that turned into the purchase flow reports nothing: the
    // release still ends the press.
    fx.exporter.onStart = [] {};
    // With an empty onStart no export runs and no callback comes, so the release is the only event
    // that can remove the listener and the icon.
    fx.press();
    EXPECT_TRUE (fx.exporter.hasListener (&fx.overlay));
    fx.release();
    EXPECT_FALSE (fx.exporter.hasListener (&fx.overlay));
    EXPECT_FALSE (fx.overlay.downloadIcon.isVisible());
}

TEST (WaveformDragDropOverlay, HoverStartsOnlyAfter120Ms)
{
    DragFixture fx;
    bool over = true;
    // Replaces the real pointer query, since the made-up events do not move the system pointer.
    fx.overlay.isMouseOverHandle = [&] { return over; };
    // When the hover starts is measured, not sampled: a loaded machine only
    // delays the check, never brings it forward.
    const auto entered = juce::Time::getMillisecondCounterHiRes();
    fx.overlay.mouseEnter (fx.handleEvent ({ 5.0f, 5.0f }));
    EXPECT_FALSE (fx.overlay.hovering);
    EXPECT_TRUE (wftest::pumpUntil ([&] { return fx.overlay.hovering; }, 2000));
    // The bound lies 5 ms under the 120 ms delay, which leaves room for rounding between the timer
    // and this clock.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - entered, 115.0);
    // The result is not checked here: if the fade does not reach 1 within a second, the next line
    // fails.
    wftest::pumpUntil ([&] { return fx.overlay.hoverAlpha >= 1.0f; }, 1000);
    EXPECT_FLOAT_EQ (fx.overlay.hoverAlpha, 1.0f);
    EXPECT_FLOAT_EQ (fx.overlay.dotSize, 24.0f);

    // Leaving before the check shows nothing.
    DragFixture early;
    bool earlyOver = true;
    early.overlay.isMouseOverHandle = [&] { return earlyOver; };
    early.overlay.mouseEnter (early.handleEvent ({ 5.0f, 5.0f }));
    // Changed before the exit event, so that a check made during or after that event already finds
    // the mouse outside.
    earlyOver = false;
    early.overlay.mouseExit (early.handleEvent ({ 5.0f, 500.0f }));
    // 250 ms is more than twice the delay, so a check still pending after the exit would have run
    // by now.
    wftest::pumpUntil ([] { return false; }, 250);
    EXPECT_FALSE (early.overlay.hovering);
    EXPECT_EQ (early.overlay.hoverAlpha, 0.0f);
}

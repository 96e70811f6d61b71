// The Send bar as a user meets it: a window on the process's own X display
// in the main look, the real engine over a sox-made sound, xdotool's pointer,
// and another application (the XDND peer) taking the dragged clip. What the
// user sees is checked on screenshots, what arrives on disk with soxi.

#include "ExportTestSupport.h"

#include "AudioConstants.h"
#include "ExportComponent.h"
#include "MainLookAndFeel.h"
#include "TemporaryFolder.h"
#include "XdndPeerDriver.h"

#include <cstdlib>

using namespace exporttest;

namespace
{
using xdnd::clickAt;

juce::Image screenshot (const juce::File& folder)
{
    const auto file = folder.getChildFile ("screen.png");
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", "png:" + file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (10000);
    return juce::ImageFileFormat::loadFrom (file);
}

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) < 8 && std::abs (a.getGreen() - b.getGreen()) < 8 && std::abs (a.getBlue() - b.getBlue()) < 8;
}

/** The main window: the Send bar along its bottom edge, 286 by 32. */
class SendBarOnScreen : public ::testing::Test
{
protected:
    SendBarOnScreen()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        content.setSize (700, 400);
        content.addAndMakeVisible (bar);
        bar.setBounds (700 - 286, 400 - 32, 286, 32);
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (60, 60);
        window.setVisible (true);
        window.toFront (true);
        pumpUntil ([this] { return bar.isShowing(); }, 3000);
        // Mapped and placed by the window manager before the pointer goes there.
        EXPECT_TRUE (xdnd::waitForDropWindowAt (bar.getScreenBounds().getCentre()));
        pump (300);
    }
    ~SendBarOnScreen() override
    {
        fx.engine->removeListener (&bar);
        window.clearContentComponent();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Point<int> centreOf (const juce::Component& c) const { return c.getScreenBounds().getCentre(); }

    /** A clip of 1.5 s (0.5 s to 2 s) of a 3 s stereo sound (these targets
        have no handles). */
    void loadClip()
    {
        for (const auto& target : { ExportLocations::DragNDrop, ExportLocations::Folder })
            Options::getInstance()->writeBoolOption (Options::optionWholeFileEnabled.at (target), false);
        fx.load (localSound (makeSource (fx.folder.getChildFile ("src/take.wav"), 3.0, 2, 48000, 24), "Door slam.wav"));
        fx.loader.getClip()->state.setProperty (ids::clip::selectionStart, 0.5, nullptr);
        fx.loader.getClip()->state.setProperty (ids::clip::selectionEnd, 2.0, nullptr);
    }

    static void expectTheClip (const juce::File& file)
    {
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_EQ (soxi (file, "-t"), "wav");
        EXPECT_EQ (soxi (file, "-c"), "2");
        EXPECT_EQ (soxi (file, "-D"), "1.500000");
    }

    juce::ScopedJuceInitialiser_GUI gui;
    MainLookAndFeel look;
    EngineFixture fx;
    ExportComponent bar { fx.engine.get() };
    juce::Component content;
    juce::DocumentWindow window { "Harkwell", juce::Colours::black, 0, true };
};
} // namespace

TEST_F (SendBarOnScreen, TheMenuSetsTheTargetAndTheDraggedClipLandsInAnotherApplication)
{
    fx.setTarget (ExportLocations::Folder);
    pump (50);
    loadClip();
    xdnd::DropTarget otherApplication ({ 900, 300, 240, 180 }, fx.folder);
    ASSERT_TRUE (otherApplication.waitUntilShown());

    // The target button opens the menu; its Drag & Drop row chooses the target.
    clickAt (centreOf (bar.targetButton));
    ASSERT_TRUE (pumpUntil ([this] { return bar.menu.isShowing(); }, 3000));
    clickAt (centreOf (bar.menu.dragDrop));
    ASSERT_TRUE (pumpUntil ([this] { return bar.targetButton.getButtonText() == ExportLocations::DragNDrop; }, 3000));
    bar.menu.presenter.hide();
    pump (300);
    {
        const auto screen = screenshot (fx.folder);
        ASSERT_TRUE (screen.isValid());
        const auto button = bar.targetButton.getScreenBounds();
        EXPECT_TRUE (near (screen.getPixelAt (button.getX() + 4, button.getCentreY()), look.findColour (0x2000134)))
            << "the target button shows the Drag & Drop colour";
    }

    // Send: the clip renders, then the drag dialog offers its handle.
    clickAt (centreOf (bar.sendButton));
    ASSERT_TRUE (pumpUntil ([this] { return bar.dragContent.handle.isShowing(); }, 30000)) << fx.recorder.events.joinIntoString (",");
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Drag & Drop,started,render,completed");
    pump (400);

    // Pressed, held, carried over to the other application and let go there.
    ASSERT_TRUE (xdnd::dragOutWithPointer (
        centreOf (bar.dragContent.handle), otherApplication.area.getCentre(),
        [this] { return bar.dragContent.dragInProgress; }, 3000));

    ASSERT_TRUE (otherApplication.waitForDrops (1));
    const auto dropped = otherApplication.lastDroppedFiles();
    EXPECT_EQ (dropped, fx.engine->getExportedFiles());
    ASSERT_EQ (dropped.size(), 1);
    expectTheClip (juce::File (dropped[0]));
    EXPECT_TRUE (pumpUntil ([this] { return ! bar.dragContent.dragInProgress; }, 5000))
        << "the drag ends once the other application has the clip";
    EXPECT_TRUE (fx.watching());
}

TEST_F (SendBarOnScreen, SendToAFolderShowsProgressAndCompletion)
{
    fx.engine->setLocation (ExportLocations::Folder);
    loadClip();
    ASSERT_TRUE (pumpUntil ([this] { return bar.targetButton.getButtonText() == ExportLocations::Folder; }, 3000));
    pump (200);
    {
        const auto screen = screenshot (fx.folder);
        ASSERT_TRUE (screen.isValid());
        const auto button = bar.targetButton.getScreenBounds();
        EXPECT_TRUE (near (screen.getPixelAt (button.getX() + 4, button.getCentreY()), look.findColour (0x2000133)))
            << "the target button shows the Folder on Disk colour";
    }

    clickAt (centreOf (bar.sendButton));
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,started,render,completed");
    ASSERT_EQ (fx.recorder.completedFiles.size(), 1);
    expectTheClip (juce::File (fx.recorder.completedFiles[0]));
    EXPECT_EQ (juce::File (fx.recorder.completedFiles[0]).getParentDirectory(), fx.exports);

    // The clip-prepare dialog says so, then fades away.
    ASSERT_TRUE (pumpUntil ([this] { return bar.clipPrepareDialog.isShowing(); }, 3000));
    EXPECT_EQ (bar.percentage, "100%");
    ASSERT_NE (bar.clipPrepareDialog.progressMessageLabel, nullptr);
    EXPECT_EQ (bar.clipPrepareDialog.progressMessageLabel->getText(), "Send complete!");
    EXPECT_TRUE (pumpUntil ([this] { return ! bar.clipPrepareDialog.isShowing(); }, 6000));
    EXPECT_FALSE (fx.engine->isExportInProgress());
}

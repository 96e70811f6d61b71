// The XDND peer on a private X display: against itself (both roles speak
// the protocol), dragging files onto a window of ours, and taking a drag
// that one of our components starts (the pointer driven by xdotool), also
// when the X events of that drag wait in Xlib's queue.

#include "ExternalFileDrag.h"
#include "TemporaryFolder.h"
#include "XdndPeerDriver.h"
#include "XlibQueue.h"

#include <gtest/gtest.h>

namespace
{
juce::File makeFile (const juce::File& folder, const juce::String& name)
{
    auto f = folder.getChildFile (name);
    f.replaceWithText ("audio");
    return f;
}

/** A drop zone of ours that records what the platform hands it. */
struct DropZone : juce::Component, juce::FileDragAndDropTarget
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgreen); }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override { ++enters; }
    void filesDropped (const juce::StringArray& f, int x, int y) override
    {
        files = f;
        at = { x, y };
        ++drops;
    }
    juce::StringArray files;
    juce::Point<int> at;
    int enters = 0, drops = 0;
};

/** A handle of ours that drags files out from its mouse-down, as the Send
    bar's drag handle does. */
struct DragHandle : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
    void mouseDown (const juce::MouseEvent&) override
    {
        started = filedrag::startExternalFileDrag (files, false, this, [this] { ++ended; });
    }
    juce::StringArray files;
    bool started = false;
    int ended = 0;
};

struct Content : juce::Component
{
    Content()
    {
        addAndMakeVisible (zone);
        addAndMakeVisible (handle);
        zone.setBounds (20, 20, 200, 150);
        handle.setBounds (260, 20, 80, 80);
    }
    DropZone zone;
    DragHandle handle;
};

class XdndPeerTest : public ::testing::Test
{
protected:
    XdndPeerTest()
    {
        content.setSize (400, 200);
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (100, 100);
        window.setVisible (true);
        window.toFront (true);
        EXPECT_TRUE (xdnd::waitUntil ([this] { return content.isShowing(); }, 10000)) << "our window never showed";
        // Mapped and placed by the window manager: the X server has it there.
        EXPECT_TRUE (xdnd::waitForDropWindowAt (content.getScreenBounds().getCentre()))
            << "no drop window over our window at " << content.getScreenBounds().toString();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }
    ~XdndPeerTest() override { window.clearContentComponent(); }

    /** Presses on our handle, carries the pointer to `to` and releases it there. */
    void dragOut (juce::Point<int> to)
    {
        content.handle.started = false;
        EXPECT_TRUE (xdnd::dragOutWithPointer (
            content.handle.getScreenBounds().getCentre(), to, [this] { return content.handle.started; },
            3000, 8));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    harkwell::test::TemporaryFolder folder;
    Content content;
    juce::DocumentWindow window { "xdnd", juce::Colours::black, 0, true };
};
} // namespace

TEST_F (XdndPeerTest, PeerSourceAndPeerTargetSpeakTheProtocol)
{
    // Names that need escaping in a URI: a space, a hash, a percent sign and
    // letters outside ASCII.
    const auto one = makeFile (folder.get(), "Door slam #2.wav");
    const auto two = makeFile (folder.get(), juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f 100%.aiff"));

    xdnd::DropTarget accepting ({ 600, 400, 200, 150 }, folder.get());
    xdnd::DropTarget refusing ({ 900, 400, 200, 150 }, folder.get(), true);
    ASSERT_TRUE (accepting.waitUntilShown());
    ASSERT_TRUE (refusing.waitUntilShown());

    struct Case
    {
        const char* name;
        juce::Point<int> to;
        const char* outcome;
    };
    for (const auto& c : { Case { "onto the accepting window", { 700, 470 }, "dropped" },
                           Case { "onto the refusing window", { 1000, 470 }, "refused" },
                           Case { "onto the bare screen", { 1400, 900 }, "no-target" } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (xdnd::dragFiles ({ one.getFullPathName(), two.getFullPathName() }, { 500, 800 }, c.to), c.outcome);
    }

    ASSERT_EQ (accepting.drops().size(), 1u);
    EXPECT_EQ (accepting.drops()[0], (juce::StringArray { xdnd::fileUri (one), xdnd::fileUri (two) }));
    EXPECT_EQ (accepting.lastDroppedFiles(), (juce::StringArray { one.getFullPathName(), two.getFullPathName() }));
    EXPECT_TRUE (refusing.drops().empty());
}

TEST_F (XdndPeerTest, FilesDraggedFromThePeerReachOurDropZone)
{
    const auto one = makeFile (folder.get(), "Rain on tin roof.wav");
    const auto two = makeFile (folder.get(), juce::CharPointer_UTF8 ("Caf\xc3\xa9 #3+crowd.flac"));

    const auto zone = content.zone.getScreenBounds();
    const auto to = zone.getPosition() + juce::Point<int> (50, 40);
    // The window manager may still be framing the window on a busy machine:
    // the drop point must lie over it on the server before the drag starts.
    ASSERT_TRUE (xdnd::waitForDropWindowAt (to)) << "no drop window at " << to.toString() << " (our window at " << window.getScreenBounds().toString() << ")";
    EXPECT_EQ (xdnd::dragFiles ({ one.getFullPathName(), two.getFullPathName() }, { 900, 700 }, to), "dropped");

    EXPECT_TRUE (xdnd::waitUntil ([this] { return content.zone.drops > 0; }, 3000));
    EXPECT_EQ (content.zone.files, (juce::StringArray { one.getFullPathName(), two.getFullPathName() }));
    EXPECT_EQ (content.zone.at, juce::Point<int> (50, 40)) << "the drop lands where the pointer was let go";
    EXPECT_EQ (content.zone.drops, 1);
    EXPECT_GE (content.zone.enters, 1);
}

TEST_F (XdndPeerTest, OurDragLandsInThePeerOrIsRefused)
{
    const auto file = makeFile (folder.get(), "Glass break.wav");
    content.handle.files = { file.getFullPathName() };

    xdnd::DropTarget accepting ({ 700, 500, 200, 150 }, folder.get());
    xdnd::DropTarget refusing ({ 1000, 500, 200, 150 }, folder.get(), true);
    ASSERT_TRUE (accepting.waitUntilShown());
    ASSERT_TRUE (refusing.waitUntilShown());

    dragOut (accepting.area.getCentre());
    ASSERT_TRUE (accepting.waitForDrops (1));
    EXPECT_EQ (accepting.lastDroppedFiles(), juce::StringArray { file.getFullPathName() });
    EXPECT_TRUE (xdnd::waitUntil ([this] { return content.handle.ended == 1; }, 5000)) << "the drag ends once the peer finished";

    dragOut (refusing.area.getCentre());
    EXPECT_TRUE (xdnd::waitUntil ([this] { return content.handle.ended == 2; }, 5000)) << "a refused drag ends too";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (content.handle.ended, 2) << "each drag ends once";
    EXPECT_TRUE (refusing.drops().empty());
    EXPECT_EQ (accepting.drops().size(), 1u);
}

TEST_F (XdndPeerTest, OurDragEndsWhenItsEventsWaitInXlibsQueue)
{
    // Round trips to the X server made outside JUCE's dispatch of X events
    // (a repaint's wait, a pointer query) move events that have arrived into
    // Xlib's queue, where JUCE does not look until the socket wakes again.
    // Here the button release that drops our drag is caught so, and nothing
    // comes after it: the drag still drops and ends.
    const auto file = makeFile (folder.get(), "Thunder far.wav");
    content.handle.files = { file.getFullPathName() };
    xdnd::DropTarget accepting ({ 700, 500, 200, 150 }, folder.get());
    ASSERT_TRUE (accepting.waitUntilShown());

    // xdotool without running the message loop meanwhile.
    auto xdotool = [] (const juce::StringArray& args) {
        juce::StringArray command { "xdotool" };
        command.addArray (args);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command));
        process.waitForProcessToFinish (5000);
    };

    const auto from = content.handle.getScreenBounds().getCentre();
    const auto to = accepting.area.getCentre();
    xdnd::movePointerTo (from);
    xdotool ({ "mousedown", "1" });
    ASSERT_TRUE (xdnd::waitUntil ([this] { return content.handle.started; }, 3000));
    for (int i = 1; i <= 8; ++i)
        xdnd::movePointerTo (from + (to - from) * i / 8);
    // The peer has answered our last position and takes the drop.
    xdnd::waitUntil ([] { return false; }, 300);

    xdotool ({ "mouseup", "1" });
    juce::Thread::sleep (100);
    ASSERT_GT (xlibqueue::roundTripOutsideDispatch(), 0) << "the release waits in Xlib's queue";

    EXPECT_TRUE (accepting.waitForDrops (1, 5000));
    EXPECT_EQ (accepting.lastDroppedFiles(), juce::StringArray { file.getFullPathName() });
    EXPECT_TRUE (xdnd::waitUntil ([this] { return content.handle.ended == 1; }, 5000)) << "the drag ends";
}

// Drags over the collection tree on a private X display, driven by real
// pointer input (xdotool): a row onto another row, sounds from a results
// stand-in, and files dragged from another application (the XDND peer).

#include "CollectionTestTree.h"
#include "TemporaryFolder.h"
#include "XdndPeerDriver.h"

#include <CollectionDnDTarget.h>
#include <SharedCollectionTreeComponent.h>

using namespace harkwell::test;

namespace
{
/** Starts a drag with the description the results table gives its sounds. */
struct ResultsStandIn : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkblue); }
    void mouseDrag (const juce::MouseEvent&) override
    {
        // mouseDrag arrives for every movement with the button down, so a new drag starts only if
        // none is running. The tree recognises sounds by the description "ResultsComponent".
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this); container != nullptr && ! container->isDragAndDropActive())
            container->startDragging ("ResultsComponent", this, juce::ScaledImage (juce::Image (juce::Image::ARGB, 20, 20, true)));
    }
};

struct Content : juce::Component, juce::DragAndDropContainer
{
    Content (TestTree& data)
    {
        view.setRootTree (CollectionInfo (data.root));
        addAndMakeVisible (view);
        addAndMakeVisible (results);
        view.setBounds (0, 0, 300, 500);
        results.setBounds (320, 20, 100, 60);
    }
    // The view does not own its root item in JUCE, so the item is detached while the view still
    // exists.
    ~Content() override { view.setRootItem (nullptr); }
    CollectionTree view { nullptr };
    ResultsStandIn results;
};

class TreeDragTest : public ::testing::Test
{
protected:
    TreeDragTest()
    {
        for (auto id : { "k", "l", "m" })
            TestTree::add (data.mine, id);
        TestTree::add (data.mine, "target");
        // The lambda calls itself, so it needs a named std::function that it can capture by
        // reference.
        std::function<void (juce::ValueTree)> open = [&] (juce::ValueTree t) {
            t.setProperty (F::expandedProperty, true, nullptr);
            for (auto c : t)
                open (c);
        };
        open (data.root);
        content = std::make_unique<Content> (data);
        content->setSize (450, 500);
        // The window only refers to the content, which the fixture owns; the true makes the window
        // take the content's size.
        window.setContentNonOwned (content.get(), true);
        window.setTopLeftPosition (100, 100);
        window.setVisible (true);
        window.toFront (true);
        // Gives the window time to appear on the display, since the tests aim the pointer by
        // screen position.
        pump (300);
    }
    ~TreeDragTest() override
    {
        // The window must let go of the content before the content is deleted.
        window.clearContentComponent();
        content.reset();
    }

    // The tests run on the message thread, so input and repaints are handled only while this runs
    // the loop.
    void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    void xdotool (juce::StringArray args)
    {
        args.insert (0, "xdotool");
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (args));
        process.waitForProcessToFinish (5000);
        // No messages were handled while waiting for the process, so the input it caused is taken
        // in here.
        pump (60);
    }
    void moveTo (juce::Point<int> p) { xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }); }

    /** Presses at from, moves there in steps and releases at to. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        xdotool ({ "mousedown", "1" });
        // Multiplying before dividing keeps the whole-number steps even and makes the eighth land
        // exactly on the end point: over 100 pixels the first step is 12 and the last 100.
        for (int i = 1; i <= 8; ++i)
            moveTo (from + (to - from) * i / 8);
        pump (200);
        moveTo (to);
        pump (100);
        xdotool ({ "mouseup", "1" });
        pump (300);
    }

    // Returns screen coordinates, as xdotool needs. The id must belong to a row in view, because
    // neither pointer is checked.
    juce::Point<int> middleOf (const juce::String& id)
    {
        auto* item = content->view.getRootCollectionItem()->getItemById (id);
        auto* row = CollectionDnDTarget::getCollectionTreeItemComponentFor (*item, content->view);
        return row->getScreenBounds().getCentre();
    }

    // Declared first so that JUCE is running before the other members are built and shuts down
    // after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    TestTree data;
    std::unique_ptr<Content> content;
    juce::DocumentWindow window { "collections", juce::Colours::black, 0, true };
};
} // namespace

TEST_F (TreeDragTest, ARowDroppedOntoAnotherMovesItThere)
{
    juce::StringArray moves;
    // The callback passes unique ids, which are turned back into collection ids for a readable
    // comparison.
    content->view.onCollectionMoved = [&] (juce::int64 item, juce::int64 parent, int index) {
        moves.add (content->view.getValueTreeByUniqueId (item).getProperty (F::id).toString() + " -> "
                   + content->view.getValueTreeByUniqueId (parent).getProperty (F::id).toString() + " @" + juce::String (index));
    };
    // The middle of a row means onto it rather than beside it, and target has no children, so the
    // index is 0.
    drag (middleOf ("k"), middleOf ("target"));
    EXPECT_EQ (moves, (juce::StringArray { "k -> target @0" }));
}

TEST_F (TreeDragTest, SoundsFromTheResultsGoToTheRowUnderThePointer)
{
    juce::StringArray targets;
    content->view.onSoundsDropped = [&] (CollectionInfo target) { targets.add (target.collectionId()); };
    drag (content->results.getScreenBounds().getCentre(), middleOf ("l"));
    EXPECT_EQ (targets, (juce::StringArray { "l" }));

    // released outside the tree: nothing
    drag (content->results.getScreenBounds().getCentre(), content->results.getScreenBounds().getCentre() + juce::Point<int> (0, 200));
    EXPECT_EQ (targets.size(), 1);
}

TEST_F (TreeDragTest, FilesFromAnotherApplicationGoToTheRowUnderThePointer)
{
    TemporaryFolder temp;
    // The space and the ampersand check that a file name comes through the transfer between
    // applications unchanged.
    const auto one = temp.getChildFile ("one.wav"), two = temp.getChildFile ("two words & more.wav");
    one.replaceWithText ("x");
    two.replaceWithText ("y");
    std::vector<std::pair<juce::String, juce::StringArray>> drops;
    content->view.onFilesDropped = [&] (CollectionInfo target, const juce::StringArray& files) {
        drops.emplace_back (target.collectionId(), files);
    };

    // Well clear of the window, which starts at 100, 100 with content of 450 by 500, so the drag
    // enters from outside.
    const juce::Point<int> outside { 900, 700 };
    ASSERT_TRUE (xdnd::waitForDropWindowAt (middleOf ("m")));
    EXPECT_EQ (xdnd::dragFiles ({ one.getFullPathName(), two.getFullPathName() }, outside, middleOf ("m")), "dropped");
    // The drop reaches the callback through the message loop, so the test waits for it, for up to
    // five seconds.
    ASSERT_TRUE (xdnd::waitUntil ([&] { return ! drops.empty(); }, 5000));
    ASSERT_EQ (drops.size(), 1u);
    EXPECT_EQ (drops[0].first, "m");
    EXPECT_EQ (drops[0].second, (juce::StringArray { one.getFullPathName(), two.getFullPathName() }));

    // Onto the results stand-in beside the tree: the tree takes nothing.
    xdnd::dragFiles ({ one.getFullPathName() }, outside, content->results.getScreenBounds().getCentre());
    // Nothing signals a drop that was not taken, so the test allows a fixed time in which a wrong
    // one would arrive.
    pump (300);
    EXPECT_EQ (drops.size(), 1u);
}

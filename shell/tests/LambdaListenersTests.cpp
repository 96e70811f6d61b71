/*
 * Checks listeners built from plain functions, which stay attached to their source for as long as
 * the returned object lives. The callbacks raise counters, so a test can tell a missing call from
 * a repeated one. Changes and button clicks are triggered in code, while mouse and hover listeners
 * get real pointer input through an external tool. Messages and hover delays need the message
 * loop, so a test must pump before it reads a counter that depends on them.
 */
#include "GuiTestFixture.h"
#include "LambdaListeners.h"

TEST_F (GuiTest, ChangeListenerFollowsItsSourceUntilDestroyed)
{
    juce::ChangeBroadcaster source;
    int withSource = 0, plain = 0;
    auto a = LambdaListeners::createChangeListener (source, [&] (juce::ChangeBroadcaster& b) {
        EXPECT_EQ (&b, &source);
        ++withSource;
    });
    // The explicit std::function type selects the form whose callback takes no source.
    auto b = LambdaListeners::createChangeListener (source, std::function<void()> ([&] { ++plain; }));
    source.sendSynchronousChangeMessage();
    EXPECT_EQ (withSource, 1);
    EXPECT_EQ (plain, 1);

    a.reset();
    // This one is sent asynchronously and arrives during the pump; the destroyed listener must
    // miss it while the other still gets it.
    source.sendChangeMessage();
    pump();
    EXPECT_EQ (withSource, 1);
    EXPECT_EQ (plain, 2);

    auto empty = LambdaListeners::createChangeListener (source, std::function<void()>());
    source.sendSynchronousChangeMessage(); // an empty callback is ignored
    EXPECT_EQ (plain, 3);
}

TEST_F (GuiTest, ButtonListenerCallsOnlyTheFunctionsGiven)
{
    juce::TextButton button;
    int clicks = 0, states = 0;
    auto full = LambdaListeners::createButtonListener (
        button, [&] (juce::Button& b) { EXPECT_EQ (&b, &button); ++clicks; }, [&] (juce::Button&) { ++states; });
    // Adds 10 where the other listener adds 1, so a total of 11 shows that each ran exactly once.
    // Its state function is empty, and the state change below must pass over it.
    auto clickOnly = LambdaListeners::createButtonListener (button, std::function<void()> ([&] { clicks += 10; }),
                                                            std::function<void()>());
    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (states, 1);
    button.triggerClick();
    pump();
    EXPECT_EQ (clicks, 11);

    full.reset();
    clickOnly.reset();
    button.triggerClick();
    pump();
    EXPECT_EQ (clicks, 11);
}

namespace
{
/** A visible window with a target component (and a child of it) at a known
    place on the private display; the pointer is moved with the desktop. */
class PointerTest : public GuiTest
{
protected:
    PointerTest()
    {
        window.setBounds (200, 200, 400, 300);
        window.setContentNonOwned (&area, false);
        area.setSize (400, 300);
        area.addAndMakeVisible (target);
        target.setBounds (50, 50, 200, 100);
        target.addAndMakeVisible (child);
        child.setBounds (10, 10, 50, 50);
        window.setVisible (true);
        window.toFront (true);
        // Starts the pointer off the window, so that a test's first move inside is a real entry.
        moveTo (outside());
        pump (200);
    }

    // At x = 150 this is clear of the child, which covers x and y from 10 to 60 in the target.
    juce::Point<int> inside() const { return target.localPointToGlobal (juce::Point<int> (150, 50)); }
    juce::Point<int> inChild() const { return child.localPointToGlobal (juce::Point<int> (20, 20)); }
    juce::Point<int> outside() const { return window.getScreenBounds().getBottomRight() + juce::Point<int> (50, 50); }

    /** Real pointer input through the X server's test extension, so the
        crossing and button events come back as they would from a user. */
    void xdotool (juce::StringArray args)
    {
        args.insert (0, "xdotool");
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (args));
        // The tool ends once its input is sent; the pump then lets the resulting events reach the
        // components, so every move or click takes at least 60 ms.
        process.waitForProcessToFinish (5000);
        pump (60);
    }

    void click() { xdotool ({ "click", "1" }); }
    void moveTo (juce::Point<int> p) { xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }); }

    juce::DocumentWindow window { "w", juce::Colours::grey, 0, true };
    juce::Component area, target, child;
};
} // namespace

TEST_F (PointerTest, MouseUpArrivesFromTheComponentAndItsChildren)
{
    int ups = 0;
    auto listener = LambdaListeners::createMouseUpListener (target, [&] (const juce::MouseEvent&) { ++ups; });
    moveTo (inside());
    click();
    moveTo (inChild());
    click();
    moveTo (outside());
    click();
    // The third click fell outside the window and must not count.
    EXPECT_EQ (ups, 2);

    listener.reset();
    moveTo (inside());
    click();
    EXPECT_EQ (ups, 2);
}

TEST_F (PointerTest, LingeringHoverFiresOnceAfterTheDelayAndEndsWhenLeft)
{
    int hovers = 0, ends = 0;
    auto listener = LambdaListeners::createLingeringHoverListener (
        target, 250, [&] { ++hovers; }, [&] { ++ends; }, nullptr);

    // A short visit ends silently.
    moveTo (inside());
    // With the 60 ms pumped by the move, the visit is meant to stay below the 250 ms delay. The
    // longer pump after leaving would reveal a hover that fires late.
    pump (100);
    moveTo (outside());
    pump (400);
    EXPECT_EQ (hovers, 0);
    EXPECT_EQ (ends, 0);

    // Resting fires once; moving into a child keeps the hover alive.
    const auto entered = juce::Time::getMillisecondCounter();
    // The clock is read before the move, so the measured time covers the whole wait and cannot
    // come out shorter than the delay.
    moveTo (inside());
    while (hovers == 0 && juce::Time::getMillisecondCounter() - entered < 3000)
        pump (10);
    EXPECT_EQ (hovers, 1);
    EXPECT_GE (juce::Time::getMillisecondCounter() - entered, 250u);
    moveTo (inChild());
    // Longer than the delay, so a wait restarted by entering the child would show up as a second
    // hover.
    pump (300);
    EXPECT_EQ (hovers, 1);
    EXPECT_EQ (ends, 0);

    // Leaving ends it once.
    moveTo (outside());
    pump (300);
    EXPECT_EQ (ends, 1);

    // Re-entering starts a new wait; a click then ends the hover.
    moveTo (inside());
    pump (700);
    EXPECT_EQ (hovers, 2);
    click();
    EXPECT_EQ (ends, 2);
}

TEST_F (PointerTest, KeepHoveringHoldsTheHoverThroughClicks)
{
    int hovers = 0, ends = 0;
    bool keep = true;
    auto listener = LambdaListeners::createLingeringHoverListener (
        target, 250, [&] { ++hovers; }, [&] { ++ends; }, [&] { return keep; });
    moveTo (inside());
    pump (700);
    ASSERT_EQ (hovers, 1);
    click();
    moveTo (outside());
    pump (300);
    // While the condition is true, neither the click nor leaving the target ends the hover.
    EXPECT_EQ (ends, 0);
    keep = false;
    // The pointer does not move again, so the end has to come from the condition being asked anew
    // as time passes.
    pump (300);
    EXPECT_EQ (ends, 1);
}

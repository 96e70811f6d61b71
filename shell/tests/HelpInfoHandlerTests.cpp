#include "GuiTestFixture.h"
#include "HelpInfoHandler.h"
#include "HelpInfoText.h"
#include "SettableHelpInfoClient.h"

namespace
{
struct Carrier : juce::Component, SettableHelpInfoClient
{
    Carrier (const juce::String& id, const juce::String& t)
    {
        helpId = id;
        title = t;
        description = t + " description";
    }
};

/** A window-like tree: root (no help) holding A (id 1), B (id 2), A2 (id 1
    again), a plain child of A, and E (a carrier with an empty id). */
class HelpInfoHandlerTest : public GuiTest, private juce::ChangeListener
{
protected:
    HelpInfoHandlerTest()
    {
        for (auto* c : { (juce::Component*) &a, (juce::Component*) &b, (juce::Component*) &a2, (juce::Component*) &e,
                         &plain })
            root.addAndMakeVisible (c);
        a.addAndMakeVisible (childOfA);
        handler.componentUnderPointer = [this] { return under; };
        handler.addChangeListener (this);
    }

    ~HelpInfoHandlerTest() override { handler.removeChangeListener (this); }

    juce::MouseEvent eventOn (juce::Component& c)
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false };
    }

    void enter (juce::Component& c)
    {
        under = &c;
        handler.mouseEnter (eventOn (c));
    }

    void leave (juce::Component& c)
    {
        under = nullptr;
        handler.mouseExit (eventOn (c));
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { shown.add (handler.currentHelpInfo.id); }

    juce::Component root, plain, childOfA;
    Carrier a { "1", "A" }, b { "2", "B" }, a2 { "1", "A again" }, e { "", "" };
    juce::Component* under = nullptr;
    HelpInfoHandler handler;
    juce::StringArray shown; // ids, one per change message, in order
};
} // namespace

TEST_F (HelpInfoHandlerTest, StartsEmptyAndFindsTheNearestCarrier)
{
    EXPECT_TRUE (handler.currentHelpInfo.id.isEmpty());
    EXPECT_FALSE (handler.isTimerRunning());
    EXPECT_EQ (HelpInfoHandler::findHelpCarrier (&childOfA), &a);
    EXPECT_EQ (HelpInfoHandler::findHelpCarrier (&plain), nullptr);
    EXPECT_EQ (HelpInfoHandler::findHelpCarrier (nullptr), nullptr);
}

TEST_F (HelpInfoHandlerTest, EnteringShowsTheTextsAtOnce)
{
    enter (a);
    EXPECT_EQ (shown, juce::StringArray ("1"));
    EXPECT_EQ (handler.currentHelpInfo.title, "A");
    EXPECT_EQ (handler.currentHelpInfo.description, "A description");

    // Straight from A to B: B at once, and the pending return is cancelled.
    leave (a);
    EXPECT_TRUE (handler.isTimerRunning());
    enter (b);
    EXPECT_FALSE (handler.isTimerRunning());
    EXPECT_EQ (shown, juce::StringArray ({ "1", "2" }));
}

TEST_F (HelpInfoHandlerTest, MovesThatKeepTheSameHelpSendNothing)
{
    enter (a);
    shown.clear();

    // Into a child without help of its own: the exit starts the timer, the
    // enter finds the same carrier and stops it.
    leave (a);
    enter (childOfA);
    EXPECT_FALSE (handler.isTimerRunning());

    // Back within the delay, and between two elements sharing one id.
    leave (childOfA);
    enter (a);
    leave (a);
    enter (a2);
    EXPECT_FALSE (handler.isTimerRunning());
    EXPECT_TRUE (shown.isEmpty());
}

TEST_F (HelpInfoHandlerTest, LeavingReturnsToTheDefaultAfterHalfASecond)
{
    enter (a);
    leave (a);
    enter (plain); // no carrier: the pending return stays pending
    ASSERT_TRUE (handler.isTimerRunning());

    const auto left = juce::Time::getMillisecondCounter();
    while (handler.currentHelpInfo.id == "1" && juce::Time::getMillisecondCounter() - left < 5000)
        pump (10);
    EXPECT_GE (juce::Time::getMillisecondCounter() - left, (juce::uint32) HelpInfoHandler::returnDelayMs);
    EXPECT_EQ (handler.currentHelpInfo.id, HelpInfoText::HelpPanel::HelpPanelId);
    EXPECT_EQ (handler.currentHelpInfo.title, "");
    EXPECT_EQ (handler.currentHelpInfo.description,
               "Hover over elements in the UI to learn about their functionality here.");
    EXPECT_EQ (shown[shown.size() - 1], "08000");
}

TEST_F (HelpInfoHandlerTest, AnEmptyIdCancelsAReturnAndOnlyEndsEmptyHelp)
{
    // Before any help was shown, leaving an empty-id carrier returns to the default.
    enter (e);
    EXPECT_TRUE (shown.isEmpty());
    leave (e);
    handler.timerCallback();
    EXPECT_EQ (shown, juce::StringArray ("08000"));

    // With A shown: entering E cancels the return and keeps A; leaving E
    // starts the timer, which leaves A alone since the shown id is not empty.
    enter (a);
    leave (a);
    enter (e);
    EXPECT_FALSE (handler.isTimerRunning());
    leave (e);
    handler.timerCallback();
    EXPECT_EQ (handler.currentHelpInfo.id, "1");
}

TEST_F (HelpInfoHandlerTest, TheHelpButtonsTimerKeepsResettingTheDefault)
{
    Carrier helpButton { HelpInfoText::HelpPanel::HelpPanelId, "" };
    root.addAndMakeVisible (helpButton);
    enter (helpButton);
    leave (helpButton);
    shown.clear();
    handler.timerCallback();
    handler.timerCallback();
    EXPECT_EQ (shown, juce::StringArray ({ "08000", "08000" }));
    EXPECT_TRUE (handler.isTimerRunning());
    enter (b);
    EXPECT_FALSE (handler.isTimerRunning());
}
